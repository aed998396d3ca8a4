// The command that asks the family editor to open a family file.
#include "CmdOpenFamilyCrossProcess.h"

#include "CrossProcessChannelState.h"
#include "CvFamilyEditorAppUtils.h"
#include "CvUiInplaceEditModule.h"
#include "FamilyEditorLaunch.h"

#include "cv/StructureFamilyUtils.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiDocumentViewUtils.h"

#include <vector>

namespace {

// Sends StartEdit with the file to open to the editor's port; no project is named, so the
// editor asks for the open projects when the family is to be loaded.
void SendOpenFamily(std::uint16_t editorPort, const std::wstring& familyPath)
{
    qolt::OwnerPtr<qolt::EditFamilySharedContent> opEditFamilySharedContent = cv::CreateEditFamilySharedContent();
    if (!opEditFamilySharedContent)
        return;
    opEditFamilySharedContent->SetEditFamilyFilePath(familyPath);
    qolt::CommunicationProtocolUtils::SendIpcMessage(editorPort, qolt::FunctionType::EditFamily,
                                                     qolt::OperationType::StartEdit, opEditFamilySharedContent.get());
}

} // namespace

CmdOpenFamilyCrossProcess::CmdOpenFamilyCrossProcess() : ProjectEnvironmentCommand(L"cvOpenFamilyProcess", false)
{
}

qolt::OwnerPtr<qolt::IAction> CmdOpenFamilyCrossProcess::ExecuteCommand(const qolt::CommandParameters& parameters)
{
    if (!cv::CrossProcessChannelState::CheckForCommand())
        return nullptr;
    const auto itPath = parameters.find(L"FamilyPath");
    // A missing parameter leaves a warning, while an empty path below ends the command silently.
    if (itPath == parameters.end()) {
        QOLT_DEBUG_WARN(L"所需参数FamilyPath不存在");
        return nullptr;
    }
    const std::wstring familyPath = itPath->second.AsWString();
    if (familyPath.empty())
        return nullptr;

    std::wstring message;
    if (!cv::StructureFamilyUtils::ValidateFamilyFileExist(qolt::UiDocumentViewUtils::GetCurrentDocument(),
                                                           familyPath, message)) {
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"族文件已丢失"), message, CV_OK_BUTTON);
        return nullptr;
    }

    const std::wstring appName = cv::CvFamilyEditorAppUtils::GetFamilyEditorAppName();
    std::vector<qolt::SocketPortConfigRecord> records;
    // A failed lookup counts as no editor: one is started.
    qolt::SocketPortConfig::GetAppRecords(appName, records);

    if (records.empty()) {
        // The launch supplies only the port, so the lambda adds the path. It holds familyPath by
        // reference and must not be called after this method returns.
        cv::LaunchFamilyEditorAndSend({}, appName,
                                      [&familyPath](std::uint16_t editorPort) { SendOpenFamily(editorPort, familyPath); });
        return nullptr;
    }

    // The first record is used when there are several.
    SendOpenFamily(records.front().GetPort(), familyPath);
    return nullptr;
}
