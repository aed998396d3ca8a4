// The command that asks the family editor for a new family.
#include "CmdNewFamilyCrossProcess.h"

#include "CrossProcessChannelState.h"
#include "CvFamilyEditorAppUtils.h"
#include "FamilyEditorLaunch.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiDocumentViewUtils.h"

#include <vector>

namespace {

// Sends NewFamily to the editor's port: this server, the current project if there is one, and
// an empty family file path.
void SendNewFamily(std::uint16_t editorPort)
{
    qolt::OwnerPtr<qolt::EditFamilySharedContent> opEditFamilySharedContent = cv::CreateEditFamilySharedContent();
    if (!opEditFamilySharedContent)
        return;
    // The project is looked up when the message is sent. After a launch that is the project
    // current once the editor's port is known, not the one current when the command began.
    if (qolt::IDocument* pDoc = qolt::UiDocumentViewUtils::GetCurrentDocument())
        opEditFamilySharedContent->SetMainDocumentPath(qolt::DocumentPathUtils::GetTempDirectoryPath(pDoc));
    opEditFamilySharedContent->SetEditFamilyFilePath(std::wstring());
    qolt::CommunicationProtocolUtils::SendIpcMessage(editorPort, qolt::FunctionType::EditFamily,
                                                     qolt::OperationType::NewFamily, opEditFamilySharedContent.get());
}

} // namespace

CmdNewFamilyCrossProcess::CmdNewFamilyCrossProcess() : ProjectEnvironmentCommand(L"cvNewFamilyProcess", false)
{
}

// Works without selection or parameters; whatever is passed in is ignored.
qolt::OwnerPtr<qolt::IAction> CmdNewFamilyCrossProcess::ExecuteCommand(const qolt::CommandParameters&)
{
    // Tested first, so a refused channel stops the command before any editor is started.
    if (!cv::CrossProcessChannelState::CheckForCommand())
        return nullptr;
    const std::wstring appName = cv::CvFamilyEditorAppUtils::GetFamilyEditorAppName();
    std::vector<qolt::SocketPortConfigRecord> records;
    // Only a successful lookup with no records leads to a launch; a failed one ends the command.
    QOLT_CHECK(qolt::SocketPortConfig::GetAppRecords(appName, records), L"获取族端口记录失败", return nullptr);

    if (records.empty()) {
        // SendNewFamily is handed over as the callback that receives the new editor's port. No
        // extra launch arguments are passed, unlike in the edit command.
        cv::LaunchFamilyEditorAndSend({}, appName, SendNewFamily);
        return nullptr;
    }

    // When several editors are recorded, the first one gets the request.
    SendNewFamily(records.front().GetPort());
    return nullptr;
}
