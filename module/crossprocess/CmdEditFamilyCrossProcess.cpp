// The command that sends the selected instance's family to the family editor.
#include "CmdEditFamilyCrossProcess.h"

#include "CrossProcessChannelState.h"
#include "CvFamilyEditorAppUtils.h"
#include "ProjectCommandSupport.h"
#include "CvUiInplaceEditModule.h"
#include "FamilyEditorLaunch.h"

#include "cv/CmdStatusUtils.h"
#include "cv/CvEditFamilyUtils.h"
#include "cv/StructureFamilyUtils.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/ISelection.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiDocumentViewUtils.h"

#include <vector>

namespace cv {

namespace {

// The content that starts an edit: this server, the project, the family file and its name; null
// without a process server.
qolt::OwnerPtr<qolt::EditFamilySharedContent> CreateEditContent(const std::wstring& mainDocumentPath,
                                                                 const std::wstring& familyFilePath,
                                                                 const std::wstring& familyName)
{
    qolt::OwnerPtr<qolt::EditFamilySharedContent> opContent = CreateEditFamilySharedContent();
    if (!opContent)
        return nullptr;
    // Both ways of reaching the editor, running or newly started, fill the content here, so a new
    // field needs adding only once.
    opContent->SetMainDocumentPath(mainDocumentPath);
    opContent->SetEditFamilyFilePath(familyFilePath);
    opContent->SetFamilyName(familyName);
    return opContent;
}

} // namespace

CmdEditFamilyCrossProcess::CmdEditFamilyCrossProcess() : YarvCommandBase(L"cvEditFamilyCrossProcess", false)
{
}

// Lets a derived command reuse the whole sequence under its own command id.
CmdEditFamilyCrossProcess::CmdEditFamilyCrossProcess(const std::wstring& commandId, bool flag)
    : YarvCommandBase(commandId, flag)
{
}

bool CmdEditFamilyCrossProcess::IsEnabled() const
{
    return YarvCommandBase::IsEnabled() && CmdStatusUtils::IsInProjectEnvironment();
}

bool CmdEditFamilyCrossProcess::IsVisible() const
{
    return YarvCommandBase::IsVisible() && CmdStatusUtils::IsInProjectEnvironment();
}

bool CmdEditFamilyCrossProcess::OnExecuteCommand()
{
    return true;
}

// Being virtual, an override also changes which family GetSelectedFamilyName reads.
qolt::IInstance* CmdEditFamilyCrossProcess::GetSelectedInstance() const
{
    return GetSingleSelectedInstance();
}

// Walks from the instance to its type, from the type to the family, and takes the family's name. A
// broken link at any point gives an empty string, which ExecuteCommand treats as nothing to do.
std::wstring CmdEditFamilyCrossProcess::GetSelectedFamilyName() const
{
    qolt::IDocument* pDoc = qolt::UiDocumentViewUtils::GetCurrentDocument();
    QOLT_CHECK(pDoc, L"pDoc为空", return std::wstring());
    qolt::IInstance* pInstance = GetSelectedInstance();
    // An unsuitable selection ends quietly; from the element lookup on, a missing link gives a
    // debug warning.
    if (!pInstance)
        return std::wstring();
    const qolt::ElementId instanceId = pInstance->GetElementId();
    if (!instanceId.IsValid())
        return std::wstring();
    qolt::IElement* pSelectedElement = pDoc->GetElement(instanceId);
    QOLT_CHECK(pSelectedElement, L"pSelectedElement为空", return std::wstring());
    const qolt::IElementBasicInformation* pSelectedElementBasicInfo = pSelectedElement->GetBasicInformation();
    QOLT_CHECK(pSelectedElementBasicInfo, L"pSelectedElementBasicInfo为空", return std::wstring());
    const qolt::ElementId instanceTypeId = pSelectedElementBasicInfo->GetInstanceTypeId();
    QOLT_CHECK(instanceTypeId.IsValid(), L"instanceTypeId无效", return std::wstring());
    // The cast gives null both for a missing element and for one that is not an instance type, so
    // one check covers both.
    auto* pInstanceType = dynamic_cast<qolt::IInstanceType*>(pDoc->GetElement(instanceTypeId));
    QOLT_CHECK(pInstanceType, L"pInstanceType为空", return std::wstring());
    qolt::IFamily* pFamily = pInstanceType->GetFamily();
    QOLT_CHECK(pFamily, L"pFamily为空", return std::wstring());
    const qolt::IElementBasicInformation* pFamilyBasicInfo = pFamily->GetBasicInformation();
    QOLT_CHECK(pFamilyBasicInfo, L"pFamilyBasicInfo为空", return std::wstring());
    return pFamilyBasicInfo->GetName();
}

// Settles everything that can stop the command (hook, channel, family name, document, file, port
// records, server) before it contacts or starts an editor. The null result is the same for success
// and failure, so a caller cannot tell them apart by it.
qolt::OwnerPtr<qolt::IAction> CmdEditFamilyCrossProcess::ExecuteCommand(const qolt::CommandParameters& parameters)
{
    if (!OnExecuteCommand())
        return nullptr;
    if (!cv::CrossProcessChannelState::CheckForCommand())
        return nullptr;

    std::wstring familyName;
    const auto itName = parameters.find(L"FamilyName");
    // The parameter counts only when exactly two parameters came in. With FamilyName alone the
    // size is 1, and the family is taken from the selection instead.
    if (parameters.size() == 2 && itName != parameters.end())
        familyName = itName->second.AsWString();
    else
        familyName = GetSelectedFamilyName();
    // Covers an empty FamilyName parameter as well as a selection that yields no family.
    if (familyName.empty())
        return nullptr;

    qolt::IDocument* pDoc = qolt::UiDocumentViewUtils::GetCurrentDocument();
    QOLT_CHECK(pDoc, L"无效的pDoc指针", return nullptr);

    std::wstring familyFilePath;
    // Any message has already been given by GetFamilyFileForEdit, so the command just stops.
    if (!GetFamilyFileForEdit(pDoc, familyName, familyFilePath))
        return nullptr;
    // The path names the project for as long as it is open; a wait for a new editor keeps the
    // text, not the document, since the user may close the project meanwhile.
    const std::wstring mainDocumentPath = qolt::DocumentPathUtils::GetTempDirectoryPath(pDoc);

    const std::wstring appName = CvFamilyEditorAppUtils::GetFamilyEditorAppName();
    std::vector<qolt::SocketPortConfigRecord> records;
    // A failed lookup ends the command, whereas a successful one with no records means that no
    // editor is running and one is started below.
    QOLT_CHECK(qolt::SocketPortConfig::GetAppRecords(appName, records), L"获取族端口记录失败", return nullptr);

    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    // Checked before the two ways part, because the launch arguments below need the server's port.
    QOLT_CHECK(pProcessServer, L"pProcessServer为空", return nullptr);

    if (!records.empty()) {
        // A running editor gets the edit at once; it has the user's data already.
        auto opContent = CreateEditContent(mainDocumentPath, familyFilePath, familyName);
        // With several records the first one gets the edit. The content stays owned by opContent
        // and is freed when this block ends.
        qolt::CommunicationProtocolUtils::SendIpcMessage(records.front().GetPort(), qolt::FunctionType::EditFamily,
                                                         qolt::OperationType::StartEdit, opContent.get());
        return nullptr;
    }

    const unsigned short port = pProcessServer->GetPort();
    // Each argument starts with a space and carries its number directly after the name: port 5000
    // gives " -ReadyRecieverPort5000". The function type is passed as the number of its enum
    // value.
    std::vector<std::wstring> arguments{L" -ReadyRecieverPort" + std::to_wstring(port),
                                        L" -ReadyRecieverFunctionType" + std::to_wstring(int(qolt::FunctionType::EditFamily))};
    // The callback holds the local strings by reference, so it has to run before ExecuteCommand
    // returns; a launch that kept it for later would need copies. The content is built only once
    // the editor's port is known.
    LaunchFamilyEditorAndSend(arguments, appName, [&](std::uint16_t editorPort) {
        auto opContent = CreateEditContent(mainDocumentPath, familyFilePath, familyName);
        // A freshly started editor gets StartEditAfterLaunch, a running one StartEdit, so the two
        // cases stay distinguishable to the receiver.
        qolt::CommunicationProtocolUtils::SendIpcMessage(editorPort, qolt::FunctionType::EditFamily,
                                                         qolt::OperationType::StartEditAfterLaunch, opContent.get());
    });
    return nullptr;
}

CvCmdEditFamilyCrossProcess::CvCmdEditFamilyCrossProcess()
    : CmdEditFamilyCrossProcess(L"cvEditFamilyCrossProcessNew", false)
{
}

bool CvCmdEditFamilyCrossProcess::IsEnabled() const
{
    return CmdEditFamilyCrossProcess::IsEnabled() && CmdStatusUtils::IsInProjectEnvironment();
}

// Decided by the selection alone: the base class's visibility and environment tests are not asked
// here, while IsEnabled still applies them.
bool CvCmdEditFamilyCrossProcess::IsVisible() const
{
    qolt::IInstance* pInstance = GetSelectedInstance();
    // Without a single selected instance the test stops before the family is read.
    return pInstance && CvEditFamilyUtils::IsVisibleEditFamily(pInstance->GetFamily());
}

bool CvCmdEditFamilyCrossProcess::OnExecuteCommand()
{
    return true;
}

} // namespace cv
