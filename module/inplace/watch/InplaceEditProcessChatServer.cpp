// The project window's mask and the heartbeat while an in-place edit runs.
#include "InplaceEditProcessChatServer.h"

#include "ComponentEditProjectState.h"
#include "CvUiInplaceEditModule.h"

#include "cv/WrenUiUtils.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/IApplication.h"
#include "qolt/IJournalClient.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiManager.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiInplaceEditModeUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace cv {

namespace {

// Watches a family editor from the project's side. Start hands over the process record, and the
// watch rests on that process until SetFamilyPort supplies a non-zero port; from then on
// heartbeats decide. A failed timer tick and a cancel from the project both go through Stop, which
// resets what the methods share: process record, port, timer, mask and event filter. Callers that
// still need the port or the record must therefore read them before Stop.
const int HEARTBEAT_INTERVAL_MS = 500;
const char MASK_STYLE_SHEET[] = "background-color: rgba(0, 0, 0, 128)";

// A null record and a failed exit code query both count as not running, so the caller treats the
// editor as ended.
bool IsProcessRunning(const PROCESS_INFORMATION* process)
{
    QOLT_CHECK(process, L"pProcess为空", return false);
    DWORD exitCode = 0;
    return GetExitCodeProcess(process->hProcess, &exitCode) && exitCode == STILL_ACTIVE;
}

void MaximiseMainWindow()
{
    QWidget* pWidget = WrenUiUtils::GetWrenMainWindow();
    QOLT_CHECK(pWidget, L"pWidget为空", return);
    pWidget->setWindowState(Qt::WindowMaximized);
}

} // namespace

namespace {
// Set at the end of the constructor and cleared first in the destructor, so GetIfCreated can
// answer without running the construction that Get would trigger.
InplaceEditProcessChatServer* g_pChatServer = nullptr;
} // namespace

InplaceEditProcessChatServer* InplaceEditProcessChatServer::Get()
{
    static InplaceEditProcessChatServer server;
    return &server;
}

InplaceEditProcessChatServer* InplaceEditProcessChatServer::GetIfCreated()
{
    return g_pChatServer;
}

InplaceEditProcessChatServer::InplaceEditProcessChatServer()
    : QObject(nullptr), m_familyPort(0), m_pTimer(nullptr), m_changingWindowState(false), m_tellingGiveUp(false)
{
    m_pMaskWidget = new QWidget();
    AttachMainWindow();
    g_pChatServer = this;
}

InplaceEditProcessChatServer::~InplaceEditProcessChatServer()
{
    g_pChatServer = nullptr;
    CloseProcessInfo();
    // A mask that never found its window has no parent to delete it; once the application
    // object is gone (process exit) widgets can no longer be destroyed.
    if (m_pMaskWidget && !m_pMaskWidget->parent() && QCoreApplication::instance())
        delete m_pMaskWidget.data();
}

void InplaceEditProcessChatServer::AttachMainWindow()
{
    QOLT_CHECK(qolt::IApplication::Get(), L"pApp为空", return);
    m_pMainWindow = WrenUiUtils::GetWrenMainWindow();
    QOLT_CHECK(m_pMainWindow, L"mainWindow为空", return);
    // The mask of an earlier main window went with it.
    if (!m_pMaskWidget)
        m_pMaskWidget = new QWidget();
    QOLT_CHECK(m_pMaskWidget, L"m_pMaskWidget为空", return);
    m_pMaskWidget->setParent(m_pMainWindow);
    m_pMaskWidget->hide();
    // The timer outlives main windows. Attaching to a second window keeps the first timer; a new
    // one would add another connection and tick twice per interval.
    if (m_pTimer)
        return;
    m_pTimer = new QTimer(this);
    QOLT_CHECK(m_pTimer, L"m_pTimer为空", return);
    m_pTimer->setInterval(HEARTBEAT_INTERVAL_MS);
    connect(m_pTimer, &QTimer::timeout, this, &InplaceEditProcessChatServer::TimeOutSlot);
}

void InplaceEditProcessChatServer::CloseProcessInfo()
{
    if (!m_opProcessInfo)
        return;
    // An unclosed handle of an ended child is a zombie on this platform.
    if (m_opProcessInfo->hThread)
        CloseHandle(m_opProcessInfo->hThread);
    if (m_opProcessInfo->hProcess)
        CloseHandle(m_opProcessInfo->hProcess);
    // Dropping the record with its handles keeps a later call from closing them twice; Start and
    // Stop both come through here.
    m_opProcessInfo.reset();
}

void InplaceEditProcessChatServer::MinimiseMainWindow()
{
    // Qt delivers the WindowStateChange during setWindowState, straight into eventFilter. The flag
    // makes the filter swallow it there instead of minimising again and messaging the editor.
    // Callers make sure that the main window exists.
    m_changingWindowState = true;
    m_pMainWindow->setWindowState(Qt::WindowMinimized);
    m_changingWindowState = false;
}

void InplaceEditProcessChatServer::Start(qolt::OwnerPtr<PROCESS_INFORMATION> process)
{
    CloseProcessInfo();
    m_opProcessInfo = std::move(process);
    // The QPointer is also null when an earlier main window has been destroyed, so this looks for
    // its successor.
    if (!m_pMainWindow)
        AttachMainWindow();
    if (!m_pMainWindow) {
        QOLT_DEBUG_WARN(L"m_pMainWindow为空");
    } else {
        // The filter must be in place before the window is minimised and masked, so that no
        // activation slips through in between. Installing it again on the same window does not
        // make it run twice.
        m_pMainWindow->installEventFilter(this);
        MinimiseMainWindow();
        ShowMask();
        StartTimer();
    }
    if (qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get())
        pJournalClient->OnChildProcessStarted();
    else
        QOLT_DEBUG_WARN(L"pJournalClient为空");
}

void InplaceEditProcessChatServer::SetFamilyPort(unsigned short port)
{
    m_familyPort = port;
}

void InplaceEditProcessChatServer::ShowMask()
{
    QOLT_CHECK(m_pMaskWidget, L"m_pMaskWidget为空", return);
    if (m_pMaskWidget->isVisible())
        return;
    QOLT_CHECK(m_pMainWindow, L"m_pMainWindow为空", return);
    m_pMaskWidget->setGeometry(m_pMainWindow->geometry());
    m_pMaskWidget->setStyleSheet(QString::fromLatin1(MASK_STYLE_SHEET));
    m_pMaskWidget->show();
}

void InplaceEditProcessChatServer::HideMask()
{
    QOLT_CHECK(m_pMaskWidget, L"m_pMaskWidget为空", return);
    m_pMaskWidget->hide();
}

void InplaceEditProcessChatServer::StartTimer()
{
    QOLT_CHECK(m_pTimer, L"m_pTimer为空", return);
    m_pTimer->start();
}

bool InplaceEditProcessChatServer::IsRunning() const
{
    return m_pTimer && m_pTimer->isActive();
}

void InplaceEditProcessChatServer::Stop()
{
    if (m_pMainWindow)
        m_pMainWindow->removeEventFilter(this);
    HideMask();
    QOLT_CHECK(m_pTimer, L"m_pTimer为空", return);
    // From here IsRunning is false, so CancelEditFromProject and CheckEditProjectOpen return at
    // once.
    m_pTimer->stop();
    CloseProcessInfo();
    m_familyPort = 0;
    if (qolt::IJournalClient* pJournalClient = qolt::IJournalClient::Get())
        pJournalClient->OnChildProcessStopped();
    else
        QOLT_DEBUG_WARN(L"pJournalClient为空");
}

// A known port takes precedence over the process record. With port 0 and no record, as for an
// attached editor that has not reported yet, there is nothing to judge and the watch goes on.
void InplaceEditProcessChatServer::TimeOutSlot()
{
    if (m_familyPort != 0) {
        if (qolt::CommunicationProtocolUtils::SendHeartBeat(m_familyPort))
            return;
    } else {
        if (!m_opProcessInfo || IsProcessRunning(m_opProcessInfo.get()))
            return;
    }
    // The family editor is gone or does not answer: the project comes back, and says why.
    const bool editorRuns = EditorStillRuns();
    const unsigned short familyPort = m_familyPort;
    // Stop comes before the window is maximised because the filter would otherwise catch the state
    // change and minimise it again. It also ends the ticks before the message box opens, so no
    // second give-up can start behind it.
    Stop();
    QOLT_CHECK(qolt::IApplication::Get(), L"pApp为空", return);
    MaximiseMainWindow();
    TellGiveUp(editorRuns, familyPort);
}

// The process record is the first source, the port registry the second. With no record and family
// port 5001, a registry entry for 5001 gives true; entries for other ports only, or a failed
// lookup, give false.
bool InplaceEditProcessChatServer::EditorStillRuns() const
{
    if (m_opProcessInfo)
        return IsProcessRunning(m_opProcessInfo.get());
    if (m_familyPort == 0)
        return false;
    // An editor this application did not start: the registry lists only editors that still run.
    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(UiInplaceEditModeUtil::GetFamilyEditorAppName(), records))
        return false;
    for (const qolt::SocketPortConfigRecord& record : records)
        if (record.GetPort() == m_familyPort)
            return true;
    return false;
}

// Both facts come as arguments because Stop has already reset the members. An editor that hangs on
// port 5001 is sent EditGivenUp and the user reads that it did not respond; one that has exited is
// sent nothing and the user reads that it quit.
void InplaceEditProcessChatServer::TellGiveUp(bool editorRuns, unsigned short familyPort)
{
    // A hung editor reads this when it runs again: it then knows that its finish is no longer
    // awaited, though the project still takes it.
    if (editorRuns && familyPort != 0)
        qolt::CommunicationProtocolUtils::SendIpcMessage(familyPort, qolt::FunctionType::InplaceEdit,
                                                         qolt::OperationType::EditGivenUp, nullptr);
    const std::wstring status = editorRuns ? CvUiInplaceEditTr(L"族编辑器没有响应，已返回项目")
                                           : CvUiInplaceEditTr(L"族编辑器已退出，已返回项目");
    if (qolt::IMainWindow* pMainWindow = qolt::IUiManager::Get() ? qolt::IUiManager::Get()->GetMainWindow() : nullptr)
        pMainWindow->SetStatusMessage(status);
    const std::wstring text =
        editorRuns ? CvUiInplaceEditTr(L"族编辑器没有响应，在位编辑已中止，项目保持不变。若族编辑器恢复后完成编辑，族仍会载入项目。")
                   : CvUiInplaceEditTr(L"族编辑器已意外退出，在位编辑已结束，项目保持不变。");
    m_tellingGiveUp = true;
    qolt::UiCommonDialog::ShowMessageBox(CvUiInplaceEditTr(L"在位编辑"), text, CV_OK_BUTTON);
    m_tellingGiveUp = false;
}

bool InplaceEditProcessChatServer::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched || watched != m_pMainWindow.data())
        return QObject::eventFilter(watched, event);
    QOLT_CHECK(event, L"pEvent为空", return false);
    const QEvent::Type type = event->type();
    if (type != QEvent::WindowActivate && type != QEvent::WindowStateChange && type != QEvent::Close)
        return false;
    if (type == QEvent::WindowStateChange && m_changingWindowState)
        return true;
    QOLT_CHECK(m_pMainWindow, L"m_pMainWindow为空", return false);
    // An ignored close event leaves the window open, and returning true below keeps the window
    // from handling the event itself. Activation, state change and close thus all end with the
    // project minimised again, even while port 0 means that no editor can be told.
    event->ignore();
    MinimiseMainWindow();
    if (m_familyPort != 0)
        qolt::CommunicationProtocolUtils::SendIpcMessage(m_familyPort, qolt::FunctionType::InplaceEdit,
                                                         qolt::OperationType::ProjectWindowActivated, nullptr);
    return true;
}

void InplaceEditProcessChatServer::CancelEditFromProject()
{
    if (!IsRunning())
        return;
    // The port is forgotten by Stop; an editor that has not reported ready yet has no port and
    // no work either, and finds this project gone when it does.
    const unsigned short familyPort = m_familyPort;
    if (familyPort != 0)
        qolt::CommunicationProtocolUtils::SendIpcMessage(familyPort, qolt::FunctionType::InplaceEdit,
                                                         qolt::OperationType::CancelEdit, nullptr);
    // As in TimeOutSlot, the filter has to be gone before the window is maximised.
    Stop();
    if (QWidget* pWidget = WrenUiUtils::GetWrenMainWindow())
        pWidget->setWindowState(Qt::WindowMaximized);
}

void InplaceEditProcessChatServer::CheckEditProjectOpen()
{
    if (!IsRunning())
        return;
    const std::wstring documentId = ComponentEditProjectState::Get()->GetInplaceEditDocumentId();
    qolt::IUiDocumentViewManager* pUiDocManager = qolt::IUiDocumentViewManager::Get();
    // Without a document id or a view manager nothing can be concluded, so the edit continues.
    // Only a known id that no longer finds a UI document leads to the cancel.
    if (documentId.empty() || !pUiDocManager || pUiDocManager->GetUiDocumentByRuntimeId(documentId))
        return;
    CancelEditFromProject();
}

} // namespace cv
