// Starting an in-place edit, and the project's views for the family editor.
#include "UiInplaceEditModeProjectUtil.h"

#include "CrossProcessChannelState.h"

#include "ComponentEditProjectState.h"
#include "CvFamilyEditorAppPaths.h"
#include "CvUiInplaceEditModule.h"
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
#include "qolt/IUiManager.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiInplaceEditModeUtil.h"
#include "qolt/Win32Api.h"

#include <QWidget>

#include <cstring>
#include <vector>

namespace {

// Smaller views cost little more the first time than later.
const std::uint64_t kViewBytesWorthPreparing = 1u << 20;
// The most either side makes ready ahead: a larger view is not counted to its end.
const std::uint64_t kViewBytesPreparedAtMost = 256u << 20;

// The family editor's command line for an in-place edit: the quoted program, then the ready
// receiver's port and function type 2, with no blank between an option and its value; then the
// size of the first view it will ask for, when there is one to speak of.
bool BuildInplaceCommandLine(unsigned short port, std::uint64_t viewBytes, std::wstring& commandLine)
{
    commandLine = L"\"" + cv::CvFamilyEditorAppPaths::GetFamilyEditorDirectory() +
        UiInplaceEditModeUtil::GetFamilyEditorAppName() + L".exe\"" + L" -ReadyRecieverPort" + std::to_wstring(port) +
        L" -ReadyRecieverFunctionType" + std::to_wstring(int(qolt::FunctionType::InplaceEdit));
    if (viewBytes >= kViewBytesWorthPreparing)
        commandLine += L" -InplaceViewBytes" + std::to_wstring(viewBytes);
    if (!qolt::JournalUtils::IsInReplay())
        return true;
    std::wstring logFolderName;
    if (!cv::CvFamilyEditorAppPaths::GetReplayLogFolderName(logFolderName))
        return false;
    commandLine += L" -IsNotSingleton -InReplay";
    commandLine += L" /LogFolderName:" + logFolderName;
    return true;
}

// A heartbeat is answered within its own bound by every editor whose GUI thread runs; one that
// misses three in a row is stuck or stopped, not slow for a moment.
bool FamilyEditorAnswers(unsigned short port)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (qolt::CommunicationProtocolUtils::SendHeartBeat(port))
            return true;
    return false;
}

// Whether the registry still names that editor: same process, same port, still running.
bool IsRecordLive(const qolt::SocketPortConfigRecord& record)
{
    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(UiInplaceEditModeUtil::GetFamilyEditorAppName(), records))
        return false;
    for (const qolt::SocketPortConfigRecord& r : records)
        if (r.GetProcessId() == record.GetProcessId() && r.GetPort() == record.GetPort())
            return true;
    return false;
}

void SetStatusMessage(const std::wstring& text)
{
    if (qolt::IMainWindow* pMainWindow = qolt::IUiManager::Get() ? qolt::IUiManager::Get()->GetMainWindow() : nullptr)
        pMainWindow->SetStatusMessage(text);
}

// Ends the process of an editor that does not answer; true once it has gone.
bool EndFamilyEditorProcess(const qolt::SocketPortConfigRecord& record)
{
    HANDLE hProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(record.GetProcessId()));
    if (!hProcess)
        return !IsRecordLive(record);
    // Opened first, checked second: the handle names that one process, so a process id given to
    // another process since the lookup is never ended.
    bool ended = !IsRecordLive(record);
    if (!ended)
        ended = TerminateProcess(hProcess, 1) && WaitForSingleObject(hProcess, 10000) == WAIT_OBJECT_0;
    CloseHandle(hProcess);
    return ended;
}

// A family editor that does not answer is never given an edit: the user may end it (a new one
// is started then) or leave it and start no edit. True when it has gone.
bool EndUnresponsiveFamilyEditor(const qolt::SocketPortConfigRecord& record)
{
    const qolt::UiCommonDialog::ButtonType answer = qolt::UiCommonDialog::ShowMessageBox(
        CvUiInplaceEditTr(L"在位编辑"),
        CvUiInplaceEditTr(L"族编辑器没有响应，不能用于在位编辑。是否结束它并启动新的族编辑器？它未保存的修改将丢失。"),
        CV_YES_CANCEL_BUTTONS);
    if (answer != qolt::UiCommonDialog::ButtonType::Yes) {
        SetStatusMessage(CvUiInplaceEditTr(L"族编辑器没有响应，在位编辑未开始"));
        return false;
    }
    if (!EndFamilyEditorProcess(record)) {
        SetStatusMessage(CvUiInplaceEditTr(L"族编辑器没有响应，在位编辑未开始"));
        qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"在位编辑"),
                                             CvUiInplaceEditTr(L"没有响应的族编辑器未能结束，在位编辑未开始。"), CV_OK_BUTTON);
        return false;
    }
    return true;
}

// No editor runs for the edit: a new one starts in in-place mode and reports Ready to this
// project, which then sends it the content the state holds.
// About how large the view the editor asks for first (the start content's current view) will be.
std::uint64_t FirstViewBytes(qolt::IDocument* document, const qolt::InplaceEditSharedContent& content)
{
    for (const auto& opViewInfo : content.GetViewInfos())
        if (opViewInfo && opViewInfo->GetViewName() == content.GetCurrentViewName())
            return UiInplaceEditModeProjectUtil::EstimateSharedViewContentBytes(document, *opViewInfo,
                                                                                kViewBytesPreparedAtMost);
    return 0;
}

bool LaunchInplaceEditor(qolt::IDocument* document, qolt::OwnerPtr<qolt::InplaceEditSharedContent> content,
                         bool isCreating, unsigned short port)
{
    // The first view is asked for as soon as the editor's window is up. Its pages are made
    // ready meanwhile on both sides: here for the shared memory it goes out in, in the editor
    // (told its size) for the heap it is decoded into.
    const std::uint64_t viewBytes = FirstViewBytes(document, *content);
    std::wstring commandLine;
    if (!BuildInplaceCommandLine(port, viewBytes, commandLine))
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
    if (viewBytes >= kViewBytesWorthPreparing)
        qolt::CommunicationProtocolUtils::PrepareSharedMemory(viewBytes);
    // The new editor's port is known only from its own Ready: until then it is watched
    // through its process. A port left from an earlier editor (whose Ready came after its
    // edit had ended) would be heartbeaten instead and end this edit at the first tick.
    cv::InplaceEditProcessChatServer* pChatServer = cv::InplaceEditProcessChatServer::Get();
    pChatServer->SetFamilyPort(0);
    pChatServer->Start(std::move(opProcessInfo));
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    pState->SetInplaceEditSharedContent(std::move(content));
    pState->SetIsCreating(isCreating);
    pState->BeginInplaceEdit(document->GetRuntimeId());
    return true;
}

// An editor runs and answers: it gets the content at once.
bool ReuseInplaceEditor(qolt::IDocument* document, qolt::OwnerPtr<qolt::InplaceEditSharedContent> content,
                        bool isCreating, unsigned short familyPort)
{
    cv::InplaceEditProcessChatServer* pChatServer = cv::InplaceEditProcessChatServer::Get();
    pChatServer->SetFamilyPort(familyPort);
    pChatServer->Start(nullptr);
    ComponentEditProjectState* pState = ComponentEditProjectState::Get();
    pState->SetInplaceEditSharedContent(std::move(content));
    pState->SetIsCreating(isCreating);
    pState->SetFamilyPort(familyPort);
    pState->BeginInplaceEdit(document->GetRuntimeId());
    qolt::CommunicationProtocolUtils::SendIpcMessage(pState->GetFamilyPort(), qolt::FunctionType::InplaceEdit,
                                                     qolt::OperationType::StartEdit,
                                                     pState->GetInplaceEditSharedContent());
    qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get();
    QOLT_CHECK(pJournalClient, L"pJournalClient为空", return false);
    pJournalClient->SetChildMessageSender(qolt::OwnerPtr<qolt::IJournalMessageSender>(
        new cv::InplaceEditProjectJournalMessageSender(pState->GetFamilyPort())));
    pJournalClient->OnChildProcessReady();
    return true;
}

// Waits for the editor's port record; the user data go out once it is found.
void WaitForInplaceEditor()
{
    cv::InplaceEditProcessChatServer* pChatServer = cv::InplaceEditProcessChatServer::Get();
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
}

} // namespace

bool UiInplaceEditModeProjectUtil::StartInplaceEditProject(qolt::IDocument* document,
                                                           qolt::OwnerPtr<qolt::InplaceEditSharedContent> content,
                                                           bool isCreating)
{
    QOLT_CHECK(document, L"文档参数为空", return false);
    QOLT_CHECK(content, L"opInplaceEditSharedContent为空", return false);
    qolt::ProcessServer* pProcessServer = qolt::ProcessServer::GetInstance();
    QOLT_CHECK(pProcessServer, L"pProcessServer为空", return false);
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
    QOLT_CHECK(qolt::SocketPortConfig::GetAppRecords(UiInplaceEditModeUtil::GetFamilyEditorAppName(), records), L"获取族端口记录失败", return false);
    // An editor that does not answer would take the edit and never show it: it is ended first,
    // or no edit starts.
    if (!records.empty() && !FamilyEditorAnswers(records.front().GetPort())) {
        if (!EndUnresponsiveFamilyEditor(records.front()))
            return false;
        records.clear();
    }
    const bool started = records.empty()
                             ? LaunchInplaceEditor(document, std::move(content), isCreating, port)
                             : ReuseInplaceEditor(document, std::move(content), isCreating, records.front().GetPort());
    if (!started)
        return false;
    WaitForInplaceEditor();
    return true;
}

std::wstring UiInplaceEditModeProjectUtil::CreateUniqueInPlaceFamDocName(const qolt::IDocument* document,
                                                                          const std::wstring& baseName)
{
    QOLT_CHECK(document, L"pDoc指针为空", return std::wstring());
    for (unsigned long long n = 1;; ++n) {
        const std::wstring candidate = baseName + std::to_wstring(n);
        if (!qolt::IFamilyConfigElement::GetFamilyConfigElementByName(document, candidate))
            return candidate;
    }
}
