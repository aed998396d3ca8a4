// Starting an in-place edit, and the project's views for the family editor.
#include "UiInplaceEditModeProjectUtil.h"

#include "CrossProcessChannelState.h"

#include "ComponentEditProjectState.h"
#include "CvFamilyEditorAppPaths.h"
#include "CvUserDataSharedContentSender.h"
#include "FamilyEditorPortWait.h"
#include "InplaceEditProcessChatServer.h"
#include "InplaceEditProjectJournalMessageSender.h"

#include "cv/WrenUiUtils.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IJournalClient.h"
#include "qolt/JournalUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiInplaceEditModeUtil.h"
#include "qolt/Win32Api.h"

#include <QWidget>

#include <cstring>
#include <vector>

namespace {

// The family editor's command line for an in-place edit: the quoted program, then the ready
// receiver's port and function type 2, with no blank between an option and its value.
bool BuildInplaceCommandLine(unsigned short port, std::wstring& commandLine)
{
    commandLine = L"\"" + cv::CvFamilyEditorAppPaths::GetFamilyEditorDirectory() +
        UiInplaceEditModeUtil::GetFamilyEditorAppName() + L".exe\"" + L" -ReadyRecieverPort" + std::to_wstring(port) +
        L" -ReadyRecieverFunctionType" + std::to_wstring(int(qolt::FunctionType::InplaceEdit));
    if (!qolt::JournalUtils::IsInReplay())
        return true;
    std::wstring logFolderName;
    if (!cv::CvFamilyEditorAppPaths::GetReplayLogFolderName(logFolderName))
        return false;
    commandLine += L" -IsNotSingleton -InReplay";
    commandLine += L" /LogFolderName:" + logFolderName;
    return true;
}

} // namespace

bool UiInplaceEditModeProjectUtil::StartInplaceEditProject(qolt::IDocument* document,
                                                           qolt::OwnerPtr<qolt::InplaceEditSharedContent> content,
                                                           bool isCreating)
{
    if (!document) {
        QOLT_DEBUG_WARN(L"文档参数为空");
        return false;
    }
    if (!content) {
        QOLT_DEBUG_WARN(L"opInplaceEditSharedContent为空");
        return false;
    }
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    if (!pProcessServer) {
        QOLT_DEBUG_WARN(L"pProcessServer为空");
        return false;
    }
    // An editor started without a listening project could never report back: the project would
    // stay masked for an edit that cannot begin.
    if (!cv::CrossProcessChannelState::CheckForCommand())
        return false;
    const unsigned short port = pProcessServer->GetPort();
    content->SetProjectAppPort(port);

    if (qolt::JournalUtils::IsInReplay())
        qolt::SocketPortConfig::CreateJournalReplayEnvironment(
            qolt::SocketPortConfigRecord(pProcessServer->GetServerGuid(), port, UiInplaceEditModeUtil::GetAppName()));

    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(UiInplaceEditModeUtil::GetFamilyEditorAppName(), records)) {
        QOLT_DEBUG_WARN(L"获取族端口记录失败");
        return false;
    }

    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    cv::InplaceEditProcessChatServer* pChatServer = cv::InplaceEditProcessChatServer::Get();
    if (records.empty()) {
        std::wstring commandLine;
        if (!BuildInplaceCommandLine(port, commandLine))
            return false;
        std::vector<wchar_t> commandLineBuffer(commandLine.begin(), commandLine.end());
        commandLineBuffer.push_back(L'\0');

        STARTUPINFOW startupInfo;
        std::memset(&startupInfo, 0, sizeof(startupInfo));
        startupInfo.cb = sizeof(STARTUPINFOW);
        qolt::OwnerPtr<PROCESS_INFORMATION> opProcessInfo = qolt::NewOwner<PROCESS_INFORMATION>();
        std::memset(opProcessInfo.get(), 0, sizeof(PROCESS_INFORMATION));
        if (!CreateProcessW(nullptr, commandLineBuffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startupInfo, opProcessInfo.get())) {
            QOLT_DEBUG_WARN(L"进程启动失败");
            return false;
        }
        // The new editor's port is known only from its own Ready: until then it is watched
        // through its process. A port left from an earlier editor (whose Ready came after its
        // edit had ended) would be heartbeaten instead and end this edit at the first tick.
        pChatServer->SetFamilyPort(0);
        pChatServer->Start(std::move(opProcessInfo));
        pState->SetInplaceEditSharedContent(std::move(content));
        pState->SetIsCreating(isCreating);
        pState->BeginInplaceEdit(document->GetRuntimeId());
    } else {
        const unsigned short familyPort = records.front().GetPort();
        pChatServer->SetFamilyPort(familyPort);
        pChatServer->Start(nullptr);
        pState->SetInplaceEditSharedContent(std::move(content));
        pState->SetIsCreating(isCreating);
        pState->SetFamilyPort(familyPort);
        pState->BeginInplaceEdit(document->GetRuntimeId());
        qolt::CommunicationProtocolUtils::SendIpcMessage(pState->GetFamilyPort(), qolt::FunctionType::InplaceEdit,
                                                         qolt::OperationType::StartEdit,
                                                         pState->GetInplaceEditSharedContent());
        qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get();
        if (!pJournalClient) {
            QOLT_DEBUG_WARN(L"pJournalClient为空");
            return false;
        }
        pJournalClient->SetChildMessageSender(qolt::OwnerPtr<qolt::IJournalMessageSender>(
            new cv::InplaceEditProjectJournalMessageSender(pState->GetFamilyPort())));
        pJournalClient->OnChildProcessReady();
    }

    // An editor may finish (or cancel) the edit and end before the first lookup: the watch has
    // stopped then, and there is no port left to find nor anything to report.
    const bool found = cv::WaitForFamilyEditorPort([] { return UiInplaceEditModeUtil::GetFamilyEditorAppName(); },
                                                   [](std::uint16_t) {
                                                       cv::UserDataSharedContentSender::SendUserDataToFamilyProcess();
                                                   },
                                                   [pChatServer] { return !pChatServer->IsRunning(); });
    // A child that never registers must not keep the project masked and unclosable.
    if (!found && pChatServer->IsRunning()) {
        pChatServer->Stop();
        if (QWidget* pWidget = cv::WrenUiUtils::GetWrenMainWindow())
            pWidget->setWindowState(Qt::WindowMaximized);
        else
            QOLT_DEBUG_WARN(L"pWidget为空");
    }
    return true;
}

std::wstring UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(const qolt::IDocument* document,
                                                                          const std::wstring& baseName)
{
    if (!document) {
        QOLT_DEBUG_WARN(L"pDoc指针为空");
        return std::wstring();
    }
    for (unsigned long long n = 1;; ++n) {
        const std::wstring candidate = baseName + std::to_wstring(n);
        if (!qolt::IFamilyConfigElement::GetFamilyConfigElementByName(document, candidate))
            return candidate;
    }
}
