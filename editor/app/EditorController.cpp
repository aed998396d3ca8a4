// The family editor's start-up, its conversations with the project and its end.
#include "EditorController.h"

#include "EditorActions.h"
#include "EditorHandOverContent.h"
#include "EditorLog.h"
#include "EditorMainWindow.h"
#include "EditorMessages.h"
#include "EditorStartLock.h"
#include "EditorText.h"
#include "FamilyEditConversation.h"
#include "FamilySession.h"
#include "InplaceEditConversation.h"
#include "RecoveryCopy.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/EditFamilySharedLoadAnswer.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/ChannelTrace.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"

#include <QApplication>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace cv {

namespace {
// How long an ending editor waits for the project's answer to its last load.
constexpr int kLoadAnswerWaitMs = 2000;
} // namespace

namespace {

const std::wstring kEditorAppName = L"AppComponentEditor";
// Exit code of "fault exit-at".
constexpr int kFaultExitCode = 3;

// Standard output is the launcher's readiness signal: one line, written once, unbuffered.
void WriteStdoutLine(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    const ssize_t written = ::write(STDOUT_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
}

// Hands every message of one function type to the controller, as long as it lives.
class ControllerEventHandle : public qolt::IProcessServerEventHandle {
public:
    ControllerEventHandle(EditorController* controller, std::int32_t functionType)
        : m_controller(controller), m_functionType(functionType)
    {
    }
    void On(qolt::OperationType operation, qolt::OwnerPtr<qolt::NdbObject> message) override
    {
        if (m_controller)
            m_controller->OnMessage(m_functionType, operation, std::move(message));
    }

private:
    QPointer<EditorController> m_controller;
    std::int32_t m_functionType;
};

} // namespace

EditorController::EditorController(EditorOptions options, EditorScript script, bool scripted, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_script(std::move(script)), m_scripted(scripted),
      m_session(new FamilySession(this))
{
    m_readyPort = m_options.readyReceiverPort;
    m_readyFunctionType = m_options.readyReceiverFunctionType;
    m_actions = std::make_unique<EditorActions>(*this);
    m_familyEdit = std::make_unique<FamilyEditConversation>(*this);
    m_inplaceEdit = std::make_unique<InplaceEditConversation>(*this);
    m_recovery = std::make_unique<FamilyRecovery>(*this);
}

EditorController::~EditorController()
{
    Shutdown();
    if (m_boxObserver >= 0)
        qolt::UiCommonDialog::RemoveObserver(m_boxObserver);
    delete m_window;
}

int EditorController::Start()
{
    LogStart();

    Fault(QStringLiteral("start"));

    // The check for a running editor and this editor's registration, as one step among the
    // editors of this user.
    std::unique_ptr<EditorStartLock> startLock;
    if (m_options.WantsSingleton()) {
        startLock = std::make_unique<EditorStartLock>();
        if (!startLock->Held())
            EditorLog::Warn(QStringLiteral("starting without the start lock: %1").arg(startLock->Problem()));
        if (HandOverToRunningEditor())
            return 0;
    }

    if (!Register())
        return 2;
    // Registered: an editor that starts now finds this one.
    startLock.reset();

    CreateWindow();
    ReportWindowState();
    m_recovery->Start();

    Fault(QStringLiteral("ready"));
    if (m_script.SlowReadyMs() > 0) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("slow-ready")},
                                                   {QStringLiteral("ms"), m_script.SlowReadyMs()}});
        QTimer::singleShot(m_script.SlowReadyMs(), this, &EditorController::ReportReady);
    } else {
        ReportReady();
    }
    // The work an ended editor left is offered once this editor runs, by the window a person
    // works in: not by a background start, nor by one started for an in-place edit, whose
    // family comes from the project at once (the copy waits for the next start).
    if (!m_options.hide && m_readyFunctionType != kInplaceEditFunction)
        QTimer::singleShot(0, this, [this] {
            if (!m_quitting)
                m_recovery->OfferOrphan();
        });
    return -1;
}

void EditorController::LogStart()
{
    QJsonArray arguments;
    for (const QString& a : QCoreApplication::arguments().mid(1))
        arguments.append(a);
    EditorLog::Event(QStringLiteral("start"), {{QStringLiteral("arguments"), arguments}});
    for (const QString& line : m_options.ignored)
        EditorLog::Warn(QStringLiteral("argument ignored: %1").arg(line));
    for (const QString& line : m_script.Errors())
        EditorLog::Warn(QStringLiteral("script: %1").arg(line));
    m_boxObserver = qolt::UiCommonDialog::AddObserver([](const qolt::UiCommonDialog::Record& r) {
        EditorLog::Event(QStringLiteral("message-box"), {{QStringLiteral("title"), Q(r.title)},
                                                         {QStringLiteral("text"), Q(r.text)},
                                                         {QStringLiteral("answer"), int(r.answer)}});
    });
}

bool EditorController::Register()
{
    if (m_script.NeverRegister()) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("never-register")}});
        return true;
    }
    m_pServer = qolt::ProcessServer::GetInstance();
    if (!m_pServer) {
        EditorLog::Warn(QStringLiteral("no process server: the editor cannot be reached"));
        return false;
    }
    m_pServer->SetApplicationName(kEditorAppName);
    for (std::int32_t functionType : {kInplaceEditFunction, kEditFamilyFunction, kEditorAppFunction})
        m_pServer->RegisterProcessServerEventHandle(
            functionType,
            qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new ControllerEventHandle(this, functionType)));
    if (m_script.NoHeartbeat()) {
        m_pServer->SetAnswerHeartbeats(false);
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("no-heartbeat")}});
    }
    if (!m_pServer->Listen(0, 1)) {
        EditorLog::Warn(QStringLiteral("cannot listen for the project's messages"));
        m_pServer->UnregisterAllEventHandles();
        m_pServer = nullptr;
        return false;
    }
    m_port = m_pServer->GetPort();
    EditorLog::Info(QStringLiteral("listening on port %1 as %2").arg(m_port).arg(Q(kEditorAppName)));
    // The project's first view is asked for as soon as the window is up: room for it is
    // made on the channel's decoding thread meanwhile. (This holds up the window a little,
    // since both need the process's memory map, but the view comes in far sooner.)
    if (m_options.readyReceiverFunctionType == kInplaceEditFunction)
        m_pServer->PrepareForContentsOf(m_options.inplaceViewBytes);
    return true;
}

void EditorController::Shutdown()
{
    if (!m_pServer)
        return;
    m_pServer->Stop();
    m_pServer->UnregisterAllEventHandles();
    m_pServer = nullptr;
}

bool EditorController::HandOverToRunningEditor()
{
    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(kEditorAppName, records) || records.empty())
        return false;
    EditorHandOverContent content;
    content.SetReadyReceiverPort(m_options.HasReadyReceiver() ? m_options.readyReceiverPort : 0);
    content.SetReadyReceiverFunctionType(m_options.HasReadyReceiver() ? m_options.readyReceiverFunctionType : 0);
    content.SetWindowRequest(m_options.hide       ? EditorHandOverContent::WindowRequest::Hide
                             : m_options.minimize ? EditorHandOverContent::WindowRequest::Minimize
                                                  : EditorHandOverContent::WindowRequest::Show);
    for (const qolt::SocketPortConfigRecord& record : records) {
        if (Send(record.GetPort(), kEditorAppFunction, EditorHandOverContent::HandOverOperation, &content,
                 {{QStringLiteral("readyPort"), content.GetReadyReceiverPort()},
                  {QStringLiteral("readyFunctionType"), content.GetReadyReceiverFunctionType()}})) {
            // A launcher that waits for our first output counts the hand-over as a start.
            WriteStdoutLine(QStringLiteral("AppComponentEditor handed over port=%1").arg(record.GetPort()));
            EditorLog::Info(QStringLiteral("handed over to the editor on port %1").arg(record.GetPort()));
            return true;
        }
    }
    EditorLog::Warn(QStringLiteral("no running editor took the hand-over; starting on our own"));
    return false;
}

bool EditorController::ProjectListensOn(std::uint16_t port)
{
    // The registry keeps the records of running projects only: a send that failed for a moment
    // to a project that still runs does not end the editor.
    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(L"AppCorvid", records))
        return true;
    for (const qolt::SocketPortConfigRecord& record : records)
        if (record.GetPort() == port)
            return true;
    return false;
}

void EditorController::ReportReady()
{
    if (!m_script.NeverRegister() || m_script.ReadyLineWithoutRegister())
        WriteStdoutLine(QStringLiteral("AppComponentEditor ready port=%1").arg(m_port));
    const bool told = m_port != 0 && m_options.HasReadyReceiver() &&
                      SendReady(m_options.readyReceiverPort, m_options.readyReceiverFunctionType);
    // Last, so that whoever sees it knows the Ready message went out before.
    EditorLog::Event(QStringLiteral("ready"), {{QStringLiteral("port"), m_port}});
    // Started for an in-place edit by a project that is gone already (it quit, or closed the
    // project, before this editor could report): no edit will come, and no one would end it.
    if (m_port != 0 && !told && m_options.readyReceiverFunctionType == kInplaceEditFunction &&
        m_options.HasReadyReceiver() && !ProjectListensOn(m_options.readyReceiverPort)) {
        EditorLog::Warn(QStringLiteral("the project on port %1 that started this editor for an in-place edit is gone: "
                                       "the editor ends")
                            .arg(m_options.readyReceiverPort));
        EditorLog::Event(QStringLiteral("project-gone"), {{QStringLiteral("port"), m_options.readyReceiverPort}});
        QTimer::singleShot(0, this, [this] { Quit(0); });
        return;
    }
    Fault(QStringLiteral("after-ready"));
    RunRule(EditorEvent::Ready());
}

bool EditorController::SendReady(std::uint16_t port, std::int32_t functionType)
{
    const qolt::RpcServerInfo info(m_port);
    return Send(port, functionType, static_cast<std::int32_t>(qolt::OperationType::Ready), &info,
         {{QStringLiteral("serverPort"), m_port}});
}

bool EditorController::Send(std::uint16_t port, std::int32_t functionType, std::int32_t operation,
                            const qolt::NdbObject* content, QJsonObject fields)
{
    // The event carries the moment the send began.
    fields.insert(QStringLiteral("steadyNs"), double(qolt::ChannelTrace::Now()));
    const bool ok = qolt::CommunicationProtocolUtils::SendIpcMessage(port, functionType, operation, content);
    const QString name = OperationName(functionType, operation);
    if (operation == static_cast<std::int32_t>(qolt::OperationType::EndEdit) && content)
        if (const auto* edit = content->QueryObject(qolt::EditFamilySharedContent::ClassType()))
            m_lastLoadTarget = Q(edit->GetMainDocumentPath());
    EditorLog::Info(QStringLiteral("send function type %1 operation %2 (%3) to port %4: %5")
                        .arg(functionType)
                        .arg(operation)
                        .arg(name)
                        .arg(port)
                        .arg(ok ? QStringLiteral("written") : QStringLiteral("FAILED")));
    fields.insert(QStringLiteral("functionType"), functionType);
    fields.insert(QStringLiteral("operation"), operation);
    fields.insert(QStringLiteral("name"), name);
    fields.insert(QStringLiteral("port"), port);
    fields.insert(QStringLiteral("ok"), ok);
    if (content)
        fields.insert(QStringLiteral("class"), Q(content->GetClassType().GetName()));
    EditorLog::Event(QStringLiteral("send"), fields);
    if (ok && m_script.SendTwice() == name) {
        // A peer that repeats itself: the same message once more, as if it had been retried.
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("send-twice")},
                                                   {QStringLiteral("step"), name}});
        const bool again = qolt::CommunicationProtocolUtils::SendIpcMessage(port, functionType, operation, content);
        fields.insert(QStringLiteral("ok"), again);
        EditorLog::Event(QStringLiteral("send"), fields);
    }
    return ok;
}

void EditorController::Fault(const QString& step)
{
    if (m_script.CrashAt() == step) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("crash-at")},
                                                   {QStringLiteral("step"), step}});
        EditorLog::Flush();
        std::abort();
    }
    if (m_script.ExitAt() == step) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("exit-at")},
                                                   {QStringLiteral("step"), step}});
        // An orderly end in the middle of things: the port record goes, nothing else is done.
        Shutdown();
        EditorLog::Flush();
        std::_Exit(kFaultExitCode);
    }
    if (m_script.HangAt() == step) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("hang-at")},
                                                   {QStringLiteral("step"), step}});
        // Stuck for good with everything open: nothing is answered any more, heartbeats
        // included, until the process is killed.
        for (;;)
            ::pause();
    }
}

void EditorController::OnMessage(std::int32_t functionType, qolt::OperationType operation,
                                 qolt::OwnerPtr<qolt::NdbObject> message)
{
    // The moment the message reached us, before any logging.
    const double receivedNs = double(qolt::ChannelTrace::Now());
    const std::int32_t op = static_cast<std::int32_t>(operation);
    const QString name = OperationName(functionType, op);
    const QString className = message ? Q(message->GetClassType().GetName()) : QString();
    // The projects' names, to tell a person where a family went.
    if (operation == qolt::OperationType::ProjectDocument && message)
        if (const auto* list = message->QueryObject(qolt::LoadFamilyToProjectSharedContent::ClassType()))
            RememberProjectNames(*list);
    EditorLog::Info(QStringLiteral("received function type %1 operation %2 (%3), content %4")
                        .arg(functionType)
                        .arg(op)
                        .arg(name)
                        .arg(className.isEmpty() ? QStringLiteral("none") : className));
    EditorLog::Event(QStringLiteral("recv"), {{QStringLiteral("functionType"), functionType},
                                              {QStringLiteral("steadyNs"), receivedNs},
                                              {QStringLiteral("operation"), op},
                                              {QStringLiteral("name"), name},
                                              {QStringLiteral("class"), className}});
    if (m_quitting)
        return;
    Fault(name);

    bool handled = false;
    if (functionType == kEditFamilyFunction)
        handled = m_familyEdit->OnMessage(operation, name, std::move(message));
    else if (functionType == kInplaceEditFunction)
        handled = m_inplaceEdit->OnMessage(operation, name, std::move(message));
    else if (functionType == kEditorAppFunction)
        handled = OnEditorAppMessage(operation, name, std::move(message));
    if (handled)
        return;
    EditorLog::Warn(QStringLiteral("unrecognised operation %1 of function type %2 dropped").arg(op).arg(functionType));
}

bool EditorController::OnEditorAppMessage(qolt::OperationType operation, const QString& name,
                                          qolt::OwnerPtr<qolt::NdbObject> message)
{
    if (static_cast<std::int32_t>(operation) == EditorHandOverContent::HandOverOperation) {
        OnHandOver(std::move(message));
        return true;
    }
    if (operation == qolt::OperationType::CloseApp) {
        // As closing the window: unsaved changes are asked about first (the window comes up
        // to show what the question is about); kept, the editor runs on with them.
        if (m_window && m_session->HasFamily() && m_session->IsModified() && !m_window->isVisible()) {
            m_window->show();
            ReportWindowState();
        }
        if (!MayDropChanges(EditorText(QStringLiteral("关闭构件编辑器"))))
            return true;
        EditorLog::Info(QStringLiteral("the project closes the editor"));
        Quit(0);
        return true;
    }
    if (operation == qolt::OperationType::BackGroundRunStrategy) {
        m_backgroundRun = true;
        EditorLog::Info(QStringLiteral("closing the last window now keeps the editor running hidden"));
        RunRuleAfter(kEditorAppFunction, operation);
        return true;
    }
    return false;
}

void EditorController::OnHandOver(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = ContentOrWarn<EditorHandOverContent>(
        message, QStringLiteral("hand-over without its content dropped"));
    if (!content)
        return;
    EditorLog::Event(QStringLiteral("handover-received"),
                     {{QStringLiteral("readyPort"), content->GetReadyReceiverPort()},
                      {QStringLiteral("readyFunctionType"), content->GetReadyReceiverFunctionType()},
                      {QStringLiteral("window"), static_cast<int>(content->GetWindowRequest())}});
    switch (content->GetWindowRequest()) {
    case EditorHandOverContent::WindowRequest::Show:
        BringToFront();
        break;
    case EditorHandOverContent::WindowRequest::Minimize:
        if (m_window && !m_window->isVisible()) {
            m_window->showMinimized();
            ReportWindowState();
        }
        break;
    case EditorHandOverContent::WindowRequest::Hide:
        // A background start never hides a window the user works in.
        break;
    }
    const std::int32_t functionType = content->GetReadyReceiverFunctionType();
    if (content->GetReadyReceiverPort() != 0 && functionType >= kInplaceEditFunction && functionType <= kEditorAppFunction) {
        m_readyPort = content->GetReadyReceiverPort();
        m_readyFunctionType = functionType;
        SendReady(m_readyPort, m_readyFunctionType);
    }
}

bool EditorController::MayDropChanges(const QString& what)
{
    if (!m_session->HasFamily() || !m_session->IsModified())
        return true;
    const QString name = m_session->Name();
    const EditorMainWindow::UnsavedAnswer answer =
        m_window ? m_window->AskUnsavedChanges(EditorText(QStringLiteral("族“%1”有未保存的修改。是否在%2之前保存？")).arg(name, what))
                 : EditorMainWindow::UnsavedAnswer::Cancel;
    switch (answer) {
    case EditorMainWindow::UnsavedAnswer::Save: {
        QString saved, error;
        if (!m_familyEdit->SaveFamily(&saved, &error)) {
            ShowBox(QStringLiteral("保存族"), error);
            return false;
        }
        return true;
    }
    case EditorMainWindow::UnsavedAnswer::Discard:
        EditorLog::Warn(QStringLiteral("unsaved changes of family %1 are dropped for %2").arg(name, what));
        EditorLog::Event(QStringLiteral("changes-dropped"), {{QStringLiteral("family"), name}, {QStringLiteral("for"), what}});
        return true;
    case EditorMainWindow::UnsavedAnswer::Cancel:
        break;
    }
    EditorLog::Warn(QStringLiteral("%1 refused: family %2 has unsaved changes, which are kept").arg(what, name));
    EditorLog::Event(QStringLiteral("replace-refused"), {{QStringLiteral("family"), name}, {QStringLiteral("for"), what}});
    if (m_window)
        m_window->ShowNotice(EditorText(QStringLiteral("族“%1”有未保存的修改，已保留；未执行：%2")).arg(name, what));
    return false;
}

void EditorController::OnCloseRequested()
{
    if (!m_backgroundRun && !MayDropChanges(EditorText(QStringLiteral("关闭构件编辑器"))))
        return;
    if (m_inplaceEdit->Running()) {
        // Closing the editor gives the in-place edit up: the project comes back at once.
        EditorLog::Info(QStringLiteral("window closed during an in-place edit: the edit is cancelled"));
        QString error;
        m_inplaceEdit->Cancel(&error);
    }
    if (m_backgroundRun) {
        EditorLog::Info(QStringLiteral("window closed: running on hidden until CloseApp"));
        m_window->hide();
        ReportWindowState();
        return;
    }
    EditorLog::Info(QStringLiteral("window closed: the editor ends"));
    Quit(0);
}

void EditorController::Quit(int code)
{
    if (m_quitting)
        return;
    // A load whose answer is on its way: the project tells what became of the family to this
    // editor's port. The end waits for that answer (a bounded while), so that it reaches a
    // listening editor and is logged, instead of finding the port closed.
    if (m_loadAnswerPending) {
        if (!m_quitAfterAnswer) {
            m_quitAfterAnswer = true;
            m_quitCode = code;
            EditorLog::Info(QStringLiteral("the editor ends once the project has answered the load"));
            QTimer::singleShot(kLoadAnswerWaitMs, this, [this] {
                m_loadAnswerPending = false;
                Quit(m_quitCode);
            });
        }
        return;
    }
    m_quitting = true;
    EditorLog::Event(QStringLiteral("quit"), {{QStringLiteral("code"), code}});
    // A clean end: whatever was not saved was given up as asked.
    m_recovery->Stop();
    Shutdown();
    if (m_window)
        m_window->hide();
    QCoreApplication::exit(code);
}

void EditorController::CreateWindow()
{
    m_window = new EditorMainWindow(m_session);
    connect(m_window, &EditorMainWindow::CloseRequested, this, &EditorController::OnCloseRequested);
    connect(m_window, &EditorMainWindow::SaveRequested, this, [this] {
        QString saved, error;
        if (!m_familyEdit->SaveFamily(&saved, &error))
            ShowBox(QStringLiteral("保存族"), error);
    });
    connect(m_window, &EditorMainWindow::LoadIntoProjectRequested, this, [this] { LoadIntoProject([](bool) {}); });
    m_window->SetDropChangesGuard([this](const QString& what) { return MayDropChanges(what); });
    connect(m_window, &EditorMainWindow::FinishInplaceRequested, this, [this] {
        QString error;
        m_inplaceEdit->Finish(&error);
    });
    connect(m_window, &EditorMainWindow::CancelInplaceRequested, this, [this] {
        QString error;
        m_inplaceEdit->Cancel(&error);
    });
    if (m_options.hide) {
        // A background start: the window comes up with the first family.
    } else if (m_options.minimize) {
        m_window->showMinimized();
    } else {
        m_window->show();
    }
}

void EditorController::RunRule(const QString& event)
{
    if (!event.isEmpty())
        m_actions->Queue(m_script.TakeRule(event));
}

void EditorController::RunRuleAfter(std::int32_t functionType, qolt::OperationType operation)
{
    RunRule(RuleEventOf(functionType, static_cast<std::int32_t>(operation)));
}

EditorMainWindow* EditorController::Window() const
{
    return m_window;
}

void EditorController::CloseWindow()
{
    if (m_window)
        m_window->close();
}

void EditorController::BringToFront()
{
    if (!m_window)
        return;
    if (!m_window->isVisible() || m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    ReportWindowState();
}

void EditorController::ReportWindowState()
{
    if (!m_window)
        return;
    const QString state = !m_window->isVisible()    ? QStringLiteral("hidden")
                          : m_window->isMinimized() ? QStringLiteral("minimized")
                                                    : QStringLiteral("normal");
    EditorLog::Event(QStringLiteral("window"), {{QStringLiteral("state"), state}});
}

void EditorController::ShowBox(const QString& title, const QString& text)
{
    qolt::UiCommonDialog::ShowMessageBox(EditorText(title).toStdWString(), EditorText(text).toStdWString(), 1);
}

} // namespace cv
