/*
 * Runs the family editor as a process that other processes steer by messages. Start tries to hand
 * over to an editor that already runs, else listens on a port, makes the window and reports ready.
 * After that OnMessage receives what the server delivers, logs it and passes it to the handler for
 * its function type and operation, and the handlers change the one FamilySession that window,
 * script and messages share. Loading into a project saves the family to a file and sends the
 * project an EndEdit that names it, after asking which projects are open if the session knows
 * none. Script rules hang on the same events: RunRule queues their actions and ProcessQueue runs
 * them one by one from the event loop. Quit sets m_quitting, after which messages are still logged
 * but no longer acted on.
 */
#include "EditorController.h"

#include "EditorHandOverContent.h"
#include "EditorLog.h"
#include "EditorMainWindow.h"
#include "FamilySession.h"
#include "ProjectChooserDialog.h"

#include "qolt/ChannelTrace.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/Guid.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/TranslatorManager.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UserDataSharedContent.h"

#include <QApplication>
#include <QJsonArray>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace cv {

namespace {

// One name with three uses: the server registers under it, HandOverToRunningEditor looks up
// running editors by it, and Translate passes it with each text. Registration and lookup must
// agree, or a second editor would not find the first.
const std::wstring kEditorAppName = L"AppComponentEditor";
// ProjectPort looks up the port records of running projects under this name.
const std::wstring kProjectAppName = L"AppCorvid";
constexpr std::int32_t kEditFamily = static_cast<std::int32_t>(qolt::FunctionType::EditFamily);
constexpr std::int32_t kEditorApp = static_cast<std::int32_t>(qolt::FunctionType::FamilyEditorApp);
constexpr std::int32_t kInplaceEdit = static_cast<std::int32_t>(qolt::FunctionType::InplaceEdit);
// How long the project may take to list its open projects.
constexpr int kProjectAnswerMs = 15000;
// Exit code of "fault exit-at".
constexpr int kFaultExitCode = 3;

QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// The names are more than log text: OnMessage passes them to Fault and on to RunRule, so they are
// the words a script uses for its steps and events. Changing one here silently disconnects the
// scripts that use it. A number without a name gives, for 99, "operation 99".
QString OperationName(std::int32_t functionType, std::int32_t operation)
{
    // Tested before the switch because the hand-over number belongs to EditorHandOverContent and
    // counts as such only under the editor's own function type.
    if (functionType == kEditorApp && operation == EditorHandOverContent::HandOverOperation)
        return QStringLiteral("HandOver");
    switch (static_cast<qolt::OperationType>(operation)) {
    case qolt::OperationType::StartEdit: return QStringLiteral("StartEdit");
    case qolt::OperationType::EndEdit: return QStringLiteral("EndEdit");
    case qolt::OperationType::ViewData: return QStringLiteral("ViewData");
    case qolt::OperationType::RequestViewData: return QStringLiteral("RequestViewData");
    case qolt::OperationType::Ready: return QStringLiteral("Ready");
    case qolt::OperationType::FinishEdit: return QStringLiteral("FinishEdit");
    case qolt::OperationType::CancelEdit: return QStringLiteral("CancelEdit");
    case qolt::OperationType::ProjectWindowActivated: return QStringLiteral("ProjectWindowActivated");
    case qolt::OperationType::RequestProjectDocument: return QStringLiteral("RequestProjectDocument");
    case qolt::OperationType::ProjectDocument: return QStringLiteral("ProjectDocument");
    case qolt::OperationType::UserData: return QStringLiteral("UserData");
    case qolt::OperationType::NewFamily: return QStringLiteral("NewFamily");
    case qolt::OperationType::Journal: return QStringLiteral("Journal");
    case qolt::OperationType::CloseApp: return QStringLiteral("CloseApp");
    case qolt::OperationType::BackGroundRunStrategy: return QStringLiteral("BackGroundRunStrategy");
    case qolt::OperationType::StartEditAfterLaunch: return QStringLiteral("StartEditAfterLaunch");
    default: break;
    }
    return QStringLiteral("operation %1").arg(operation);
}

// The source text doubles as the lookup text, and it is shown unchanged when there is no
// translator.
QString Translate(const QString& text)
{
    qolt::TranslatorManager* pTranslator = qolt::TranslatorManager::Get();
    return pTranslator ? Q(pTranslator->Translate(kEditorAppName, text.toStdWString())) : text;
}

// Standard output is the launcher's readiness signal: one line, written once, unbuffered.
void WriteStdoutLine(const QString& text)
{
    // Text and newline go out in one write call past the stdio buffers, so a launcher reading a
    // pipe gets the whole line while the editor keeps running.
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
    // The server owns this handle, so it can outlive the controller. QPointer becomes null when
    // the controller is destroyed, and On then drops the message instead of calling into a dead
    // object.
    QPointer<EditorController> m_controller;
    std::int32_t m_functionType;
};

} // namespace

// The ready receiver from the command line is copied into members because OnHandOver may replace
// it later, while m_options keeps what this process was started with. ProjectPort falls back on
// the copy.
EditorController::EditorController(EditorOptions options, EditorScript script, bool scripted, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_script(std::move(script)), m_scripted(scripted),
      m_session(new FamilySession(this))
{
    m_readyPort = m_options.readyReceiverPort;
    m_readyFunctionType = m_options.readyReceiverFunctionType;
    m_projectAnswerTimer.setSingleShot(true);
    connect(&m_projectAnswerTimer, &QTimer::timeout, this, [this] {
        // The timer can fire with nothing pending: RequestProjects gives up an earlier question
        // without stopping the timer, and if the new request then cannot be sent, the old timeout
        // still arrives.
        if (!m_pendingProjects)
            return;
        EditorLog::Warn(QStringLiteral("the project on port %1 did not list its projects within %2 ms")
                            .arg(m_pendingProjectsPort)
                            .arg(kProjectAnswerMs));
        EditorLog::Event(QStringLiteral("projects-timeout"), {{QStringLiteral("port"), m_pendingProjectsPort}});
        // The callback leaves the member before it is called, because it may itself ask again
        // through RequestProjects, which would otherwise find the finished question still pending.
        ProjectsCallback callback = std::move(m_pendingProjects);
        m_pendingProjects = nullptr;
        callback(nullptr, m_pendingProjectsPort);
    });
}

// The server stops first, so that no message is handled while the window is being taken down.
// Shutdown does nothing when Quit has already run it.
EditorController::~EditorController()
{
    Shutdown();
    if (m_boxObserver >= 0)
        qolt::UiCommonDialog::RemoveObserver(m_boxObserver);
    delete m_window;
}

// Returns -1 when the editor is up and the caller should run the event loop, otherwise the exit
// code: 0 after a hand-over, 2 when there is no server or it cannot listen.
int EditorController::Start()
{
    QJsonArray arguments;
    for (const QString& a : QCoreApplication::arguments().mid(1))
        arguments.append(a);
    EditorLog::Event(QStringLiteral("start"), {{QStringLiteral("arguments"), arguments}});
    for (const QString& line : m_options.ignored)
        EditorLog::Info(QStringLiteral("argument ignored: %1").arg(line));
    for (const QString& line : m_script.Errors())
        EditorLog::Warn(QStringLiteral("script: %1").arg(line));
    // Each message box also becomes an event with its answer, so a run can be followed from the
    // log alone. The observer is registered with the dialog class and not with this object, hence
    // the removal in the destructor.
    m_boxObserver = qolt::UiCommonDialog::AddObserver([](const qolt::UiCommonDialog::Record& r) {
        EditorLog::Event(QStringLiteral("message-box"), {{QStringLiteral("title"), Q(r.title)},
                                                         {QStringLiteral("text"), Q(r.text)},
                                                         {QStringLiteral("answer"), int(r.answer)}});
    });

    // This step comes before the hand-over and before listening, so a fault here ends an editor
    // that no other process has heard of yet.
    Fault(QStringLiteral("start"));

    // The lookup comes before this process registers its own name and listens, so the records it
    // finds are those of other editors.
    if (m_options.WantsSingleton() && HandOverToRunningEditor())
        return 0;

    // Without a server m_port is not set. ReportReady then sends no Ready message and
    // RequestProjects refuses to ask, since no answer could come back.
    if (m_script.NeverRegister()) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("never-register")}});
    } else {
        m_pServer = qolt::ProcessServer::GetInstance();
        if (!m_pServer) {
            EditorLog::Warn(QStringLiteral("no process server: the editor cannot be reached"));
            return 2;
        }
        // Name, handles and the heartbeat setting are all in place before Listen, because a
        // message may arrive as soon as the port is open and must find its handler.
        m_pServer->SetApplicationName(kEditorAppName);
        for (std::int32_t functionType : {kInplaceEdit, kEditFamily, kEditorApp})
            m_pServer->RegisterProcessServerEventHandle(
                functionType,
                qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new ControllerEventHandle(this, functionType)));
        if (m_script.NoHeartbeat()) {
            m_pServer->SetAnswerHeartbeats(false);
            EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("no-heartbeat")}});
        }
        if (!m_pServer->Listen(0, 1)) {
            EditorLog::Warn(QStringLiteral("cannot listen for the project's messages"));
            // The handles point at this controller and are taken back at once. With m_pServer
            // null, a later Shutdown has nothing left to do.
            m_pServer->UnregisterAllEventHandles();
            m_pServer = nullptr;
            return 2;
        }
        m_port = m_pServer->GetPort();
        EditorLog::Info(QStringLiteral("listening on port %1 as %2").arg(m_port).arg(Q(kEditorAppName)));
    }

    m_window = new EditorMainWindow(m_session);
    connect(m_window, &EditorMainWindow::CloseRequested, this, &EditorController::OnCloseRequested);
    // SaveFamily shows no box itself, so each caller decides how to report a failure: the window
    // shows one, while a script action gets the text back as its error.
    connect(m_window, &EditorMainWindow::SaveRequested, this, [this] {
        QString saved, error;
        if (!SaveFamily(&saved, &error))
            ShowBox(QStringLiteral("保存族"), error);
    });
    // The result is ignored here because LoadIntoProject shows its own boxes for the failures a
    // user needs to see.
    connect(m_window, &EditorMainWindow::LoadIntoProjectRequested, this, [this] { LoadIntoProject([](bool) {}); });
    // hide is tested before minimize, so it wins when both are set. HandOverToRunningEditor keeps
    // the same precedence for its window request.
    if (m_options.hide) {
        // A background start: the window comes up with the first family.
    } else if (m_options.minimize) {
        m_window->showMinimized();
    } else {
        m_window->show();
    }
    ReportWindowState();

    // The port is open and the window exists, but nobody has been told yet. A fault here is an
    // editor that can be reached and never reports ready.
    Fault(QStringLiteral("ready"));
    // The delay is a timer and not a sleep: with 2000 ms Start still returns -1 at once, and
    // messages are handled during the two seconds before ReportReady runs.
    if (m_script.SlowReadyMs() > 0) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("slow-ready")},
                                                   {QStringLiteral("ms"), m_script.SlowReadyMs()}});
        QTimer::singleShot(m_script.SlowReadyMs(), this, &EditorController::ReportReady);
    } else {
        ReportReady();
    }
    return -1;
}

// May be called repeatedly: Quit, the exit-at fault and the destructor all come here, and the null
// pointer turns the later calls into no-ops.
void EditorController::Shutdown()
{
    if (!m_pServer)
        return;
    // The server stops before its handles go, so no message can come in and find its handler
    // missing.
    m_pServer->Stop();
    m_pServer->UnregisterAllEventHandles();
    m_pServer = nullptr;
}

// Returns true when a running editor was given this start's wishes, in which case this process has
// to end. On false the caller carries on as an editor of its own.
bool EditorController::HandOverToRunningEditor()
{
    std::vector<qolt::SocketPortConfigRecord> records;
    if (!qolt::SocketPortConfig::GetAppRecords(kEditorAppName, records) || records.empty())
        return false;
    EditorHandOverContent content;
    // Port 0 tells the running editor that nobody waits for a Ready message; OnHandOver tests for
    // exactly that.
    content.SetReadyReceiverPort(m_options.HasReadyReceiver() ? m_options.readyReceiverPort : 0);
    content.SetReadyReceiverFunctionType(m_options.HasReadyReceiver() ? m_options.readyReceiverFunctionType : 0);
    content.SetWindowRequest(m_options.hide       ? EditorHandOverContent::WindowRequest::Hide
                             : m_options.minimize ? EditorHandOverContent::WindowRequest::Minimize
                                                  : EditorHandOverContent::WindowRequest::Show);
    // The records are tried in order until one send succeeds. With two records and a dead first
    // process, the first Send fails and the second editor gets the content. A written message
    // counts as taken; no reply is awaited.
    for (const qolt::SocketPortConfigRecord& record : records) {
        if (Send(record.GetPort(), kEditorApp, EditorHandOverContent::HandOverOperation, &content,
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

// The order is the contract: the line on standard output, the Ready message, the event, and the
// script's "ready" rule last, so that no scripted action runs before the editor has announced
// itself.
void EditorController::ReportReady()
{
    // An editor that registered always writes the line. One told never to register writes it only
    // if the script asks for that as well, and m_port is then the value it had without a server.
    if (!m_script.NeverRegister() || m_script.ReadyLineWithoutRegister())
        WriteStdoutLine(QStringLiteral("AppComponentEditor ready port=%1").arg(m_port));
    if (m_port != 0 && m_options.HasReadyReceiver())
        SendReady(m_options.readyReceiverPort, m_options.readyReceiverFunctionType);
    // Last, so that whoever sees it knows the Ready message went out before.
    EditorLog::Event(QStringLiteral("ready"), {{QStringLiteral("port"), m_port}});
    RunRule(QStringLiteral("ready"));
}

void EditorController::SendReady(std::uint16_t port, std::int32_t functionType)
{
    // The content carries our own port, which is how the receiver learns where to send its next
    // message.
    const qolt::RpcServerInfo info(m_port);
    Send(port, functionType, static_cast<std::int32_t>(qolt::OperationType::Ready), &info,
         {{QStringLiteral("serverPort"), m_port}});
}

// The controller's messages to other processes all leave through here, so each one shows up in the
// log and as a "send" event whether it was written or not. The caller's fields add details to that
// event only; they are not part of the message.
bool EditorController::Send(std::uint16_t port, std::int32_t functionType, std::int32_t operation,
                            const qolt::NdbObject* content, QJsonObject fields)
{
    // The event carries the moment the send began.
    fields.insert(QStringLiteral("steadyNs"), double(qolt::ChannelTrace::Now()));
    const bool ok = qolt::CommunicationProtocolUtils::SendIpcMessage(port, functionType, operation, content);
    const QString name = OperationName(functionType, operation);
    EditorLog::Info(QStringLiteral("send function type %1 operation %2 (%3) to port %4: %5")
                        .arg(functionType)
                        .arg(operation)
                        .arg(name)
                        .arg(port)
                        .arg(ok ? QStringLiteral("written") : QStringLiteral("FAILED")));
    // insert replaces an existing key, so these values win over a field of the same name from the
    // caller. That is why callers use names such as "requestPort" and "readyPort" rather than
    // "port".
    fields.insert(QStringLiteral("functionType"), functionType);
    fields.insert(QStringLiteral("operation"), operation);
    fields.insert(QStringLiteral("name"), name);
    fields.insert(QStringLiteral("port"), port);
    fields.insert(QStringLiteral("ok"), ok);
    if (content)
        fields.insert(QStringLiteral("class"), Q(content->GetClassType().GetName()));
    EditorLog::Event(QStringLiteral("send"), fields);
    return ok;
}

// Ends the process when the script names this step. The steps are "start", "ready",
// "before-EndEdit" and the operation names OnMessage passes in. If both kinds name the same step,
// the crash comes first.
void EditorController::Fault(const QString& step)
{
    if (m_script.CrashAt() == step) {
        // Logged before the process ends, since nothing can be written afterwards.
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("crash-at")},
                                                   {QStringLiteral("step"), step}});
        // No Shutdown here, unlike exit-at: the server is not stopped and its registration is left
        // behind, as after a real crash.
        std::abort();
    }
    if (m_script.ExitAt() == step) {
        EditorLog::Event(QStringLiteral("fault"), {{QStringLiteral("kind"), QStringLiteral("exit-at")},
                                                   {QStringLiteral("step"), step}});
        // An orderly end in the middle of things: the port record goes, nothing else is done.
        Shutdown();
        std::_Exit(kFaultExitCode);
    }
}

// A handled operation returns from its branch. Whatever falls out of the branches reaches the
// warning at the end, so a new case needs its own return.
void EditorController::OnMessage(std::int32_t functionType, qolt::OperationType operation,
                                 qolt::OwnerPtr<qolt::NdbObject> message)
{
    // The moment the message reached us, before any logging.
    const double receivedNs = double(qolt::ChannelTrace::Now());
    const std::int32_t op = static_cast<std::int32_t>(operation);
    const QString name = OperationName(functionType, op);
    const QString className = message ? Q(message->GetClassType().GetName()) : QString();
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
    // Quit only asks the event loop to end, so messages can still arrive. They are logged above,
    // then dropped.
    if (m_quitting)
        return;
    // Comes after the "recv" event and before the handling: with crash-at StartEdit the log shows
    // the message arriving but no "opened".
    Fault(name);

    if (functionType == kEditFamily) {
        switch (operation) {
        case qolt::OperationType::StartEdit:
        // Both operations open the family in the same way. The name is passed along because a
        // script has separate rules for the two.
        case qolt::OperationType::StartEditAfterLaunch:
            OnStartEdit(name, std::move(message));
            return;
        case qolt::OperationType::NewFamily:
            OnNewFamily(std::move(message));
            return;
        case qolt::OperationType::ProjectDocument:
            OnProjectDocument(std::move(message));
            return;
        case qolt::OperationType::UserData:
            OnUserData(std::move(message));
            return;
        default:
            break;
        }
    } else if (functionType == kEditorApp) {
        if (op == EditorHandOverContent::HandOverOperation) {
            OnHandOver(std::move(message));
            return;
        }
        if (operation == qolt::OperationType::CloseApp) {
            EditorLog::Info(QStringLiteral("the project closes the editor; nothing is saved"));
            Quit(0);
            return;
        }
        // Changes what OnCloseRequested does from now on. Nothing in this code clears the flag
        // again, so CloseApp is what ends such an editor from outside.
        if (operation == qolt::OperationType::BackGroundRunStrategy) {
            m_backgroundRun = true;
            EditorLog::Info(QStringLiteral("closing the last window now keeps the editor running hidden"));
            RunRule(name);
            return;
        }
    } else if (functionType == kInplaceEdit) {
        // The function type is registered all the same, so that such a message is seen and logged
        // here.
        EditorLog::Warn(QStringLiteral("in-place editing is not handled by this editor; %1 dropped").arg(name));
        return;
    }
    EditorLog::Warn(QStringLiteral("unrecognised operation %1 of function type %2 dropped").arg(op).arg(functionType));
}

// Both checks on the content come before the session is touched, so a StartEdit that names nothing
// to edit leaves the open family and its unsaved changes alone.
void EditorController::OnStartEdit(const QString& name, qolt::OwnerPtr<qolt::NdbObject> message)
{
    // QueryObject is asked for the expected class, and a null result is treated just like a
    // message without content.
    const auto* content = message ? message->QueryObject(qolt::EditFamilySharedContent::ClassType()) : nullptr;
    if (!content) {
        // The project's answer to Ready when nobody set up an edit.
        EditorLog::Info(QStringLiteral("%1 without an edit content: nothing changes").arg(name));
        EditorLog::Event(QStringLiteral("start-edit-ignored"), {{QStringLiteral("name"), name},
                                                                {QStringLiteral("reason"), QStringLiteral("no content")}});
        return;
    }
    const QString path = Q(content->GetEditFamilyFilePath());
    if (path.isEmpty()) {
        EditorLog::Warn(QStringLiteral("%1 names no family file: nothing changes").arg(name));
        EditorLog::Event(QStringLiteral("start-edit-ignored"), {{QStringLiteral("name"), name},
                                                                {QStringLiteral("reason"), QStringLiteral("no file")}});
        return;
    }
    if (m_session->HasFamily() && m_session->IsModified())
        EditorLog::Warn(QStringLiteral("unsaved changes of family %1 are dropped for %2").arg(m_session->Name(), path));
    QString error;
    // After a failed open the method returns before SetProject and RunRule, so the project link is
    // not changed and the script's rule for this event is not taken.
    if (!m_session->Open(path, &error)) {
        EditorLog::Warn(QStringLiteral("cannot open the family file %1: %2").arg(path, error));
        EditorLog::Event(QStringLiteral("open-failed"), {{QStringLiteral("path"), path}, {QStringLiteral("error"), error}});
        ShowBox(QStringLiteral("打开族"), error);
        return;
    }
    // This decides how a later load works: with a main document path LoadIntoProject sends EndEdit
    // straight there, with an empty one it first asks for the open projects.
    m_session->SetProject(Q(content->GetMainServiceGuid()), Q(content->GetMainDocumentPath()));
    EditorLog::Info(QStringLiteral("editing family %1 (%2) for project %3")
                        .arg(m_session->Name(), path, m_session->MainDocumentPath()));
    EditorLog::Event(QStringLiteral("opened"), {{QStringLiteral("family"), m_session->Name()},
                                                {QStringLiteral("path"), m_session->FilePath()},
                                                {QStringLiteral("mainDocumentPath"), m_session->MainDocumentPath()},
                                                {QStringLiteral("mainServiceGuid"), m_session->MainServiceGuid()}});
    BringToFront();
    RunRule(name);
}

// Unlike StartEdit, a missing content does not stop this: the family is made with an empty guid
// and path, and LoadIntoProject will ask for a project when the time comes.
void EditorController::OnNewFamily(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = message ? message->QueryObject(qolt::EditFamilySharedContent::ClassType()) : nullptr;
    if (!content)
        EditorLog::Warn(QStringLiteral("NewFamily without an edit content: the new family belongs to no project"));
    CreateNewFamily(content ? Q(content->GetMainServiceGuid()) : QString(),
                    content ? Q(content->GetMainDocumentPath()) : QString());
    RunRule(QStringLiteral("NewFamily"));
}

void EditorController::CreateNewFamily(const QString& mainServiceGuid, const QString& mainDocumentPath)
{
    if (m_session->HasFamily() && m_session->IsModified())
        EditorLog::Warn(QStringLiteral("unsaved changes of family %1 are dropped for a new family").arg(m_session->Name()));
    // A new family that was never saved still holds its name.
    QSet<QString> taken;
    if (m_session->HasFamily() && m_session->FilePath().isEmpty())
        taken.insert(m_session->Name());
    // The name has to be settled before CreateNew, because the set of taken names is read from the
    // family that CreateNew replaces.
    const QString name = NextFreeFamilyName(WorkFolder(), taken);
    m_session->CreateNew(name);
    m_session->SetProject(mainServiceGuid, mainDocumentPath);
    EditorLog::Info(QStringLiteral("new family %1 for project %2").arg(name, mainDocumentPath));
    EditorLog::Event(QStringLiteral("new-family"), {{QStringLiteral("family"), name},
                                                    {QStringLiteral("mainDocumentPath"), mainDocumentPath},
                                                    {QStringLiteral("mainServiceGuid"), mainServiceGuid}});
    BringToFront();
}

void EditorController::OnUserData(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = message ? message->QueryObject(qolt::UserDataSharedContent::ClassType()) : nullptr;
    if (!content) {
        EditorLog::Warn(QStringLiteral("UserData without user data dropped"));
        return;
    }
    // Filled by position, and each value is a QString, so two swapped entries would compile and
    // put, say, the token into a field that is logged. Keep the order in step with the struct's
    // members.
    m_userData = {Q(content->GetGlobalId()),          Q(content->GetUserId()),
                  Q(content->GetDeviceId()),          Q(content->GetCloudTextureLibToken()),
                  Q(content->GetCloudTextureLibId()), Q(content->GetCloudTextureLibProductCode())};
    if (m_window)
        m_window->SetUserAccount(m_userData.userId);
    // The token is a credential: only whether there is one is ever written down.
    const bool hasToken = !m_userData.cloudTextureLibToken.isEmpty();
    EditorLog::Info(QStringLiteral("signed-in user %1 (device %2, texture library %3, product %4, token %5)")
                        .arg(m_userData.userId, m_userData.deviceId, m_userData.cloudTextureLibId,
                             m_userData.cloudTextureLibProductCode,
                             hasToken ? QStringLiteral("present") : QStringLiteral("none")));
    EditorLog::Event(QStringLiteral("user-data"),
                     {{QStringLiteral("userId"), m_userData.userId},
                      {QStringLiteral("globalId"), m_userData.globalId},
                      {QStringLiteral("deviceId"), m_userData.deviceId},
                      {QStringLiteral("cloudTextureLibId"), m_userData.cloudTextureLibId},
                      {QStringLiteral("cloudTextureLibProductCode"), m_userData.cloudTextureLibProductCode},
                      {QStringLiteral("hasToken"), hasToken}});
    RunRule(QStringLiteral("UserData"));
}

// The receiving end of HandOverToRunningEditor, run in the editor that stays. It applies the
// window request first and answers the newcomer's launcher last, so the window is settled when
// Ready goes out.
void EditorController::OnHandOver(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = message ? message->QueryObject(EditorHandOverContent::ClassType()) : nullptr;
    if (!content) {
        EditorLog::Warn(QStringLiteral("hand-over without its content dropped"));
        return;
    }
    EditorLog::Event(QStringLiteral("handover-received"),
                     {{QStringLiteral("readyPort"), content->GetReadyReceiverPort()},
                      {QStringLiteral("readyFunctionType"), content->GetReadyReceiverFunctionType()},
                      {QStringLiteral("window"), static_cast<int>(content->GetWindowRequest())}});
    switch (content->GetWindowRequest()) {
    case EditorHandOverContent::WindowRequest::Show:
        BringToFront();
        break;
    case EditorHandOverContent::WindowRequest::Minimize:
        // Qt counts a minimised window as visible, so this acts on a hidden window only and does
        // not shrink one that is open on the screen.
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
    // Port 0 means there is no receiver. The function type arrives as a plain integer, so only
    // values from kInplaceEdit to kEditorApp are accepted. An accepted receiver also replaces the
    // earlier one as ProjectPort's fallback.
    if (content->GetReadyReceiverPort() != 0 && functionType >= kInplaceEdit && functionType <= kEditorApp) {
        m_readyPort = content->GetReadyReceiverPort();
        m_readyFunctionType = functionType;
        SendReady(m_readyPort, m_readyFunctionType);
    }
}

void EditorController::OnCloseRequested()
{
    // Only the window goes: server and session stay, and a later StartEdit shows it again through
    // BringToFront.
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
    // Set before Shutdown and exit, because both the message handler and the script queue look at
    // it to stop working. The test above makes a second Quit harmless and keeps the first exit
    // code.
    m_quitting = true;
    EditorLog::Event(QStringLiteral("quit"), {{QStringLiteral("code"), code}});
    Shutdown();
    if (m_window)
        m_window->hide();
    QCoreApplication::exit(code);
}

// Both pointers must be valid, since the log lines read through them. The work folder is passed on
// each save, for a family that has no file of its own yet.
bool EditorController::SaveFamily(QString* savedPath, QString* errorText)
{
    if (!m_session->Save(WorkFolder(), savedPath, errorText)) {
        EditorLog::Warn(QStringLiteral("cannot save family %1: %2").arg(m_session->Name(), *errorText));
        return false;
    }
    EditorLog::Info(QStringLiteral("saved family %1 to %2").arg(m_session->Name(), *savedPath));
    EditorLog::Event(QStringLiteral("saved"), {{QStringLiteral("family"), m_session->Name()},
                                               {QStringLiteral("path"), *savedPath}});
    return true;
}

// Each way out calls done. With a known project that happens before this method returns; when the
// projects have to be asked for, it happens later, from the callback. Callers must be ready for
// both.
void EditorController::LoadIntoProject(DoneCallback done)
{
    if (!m_session->HasFamily()) {
        ShowBox(QStringLiteral("载至项目"), QStringLiteral("没有打开的族。"));
        done(false);
        return;
    }
    // Covers the time between the question and its answer. A second load would replace the pending
    // question and make the first one fail.
    if (m_loading) {
        EditorLog::Warn(QStringLiteral("a load into the project is under way already"));
        done(false);
        return;
    }
    QString saved, error;
    // The project is sent a path and not the family itself, so the file has to be up to date
    // before EndEdit goes out.
    if (!SaveFamily(&saved, &error)) {
        ShowBox(QStringLiteral("保存族"), error);
        done(false);
        return;
    }
    if (!m_session->MainDocumentPath().isEmpty()) {
        const QString guid = m_session->MainServiceGuid();
        done(SendEndEdit(saved, m_session->MainDocumentPath(), guid, ProjectPort(guid)));
        return;
    }
    // Opened without a project (the open command): ask which projects are open.
    m_loading = true;
    // RequestProjects may call back before it returns, for instance when no port is known.
    // m_loading therefore has to be true already: set after this call, it would stay true and
    // block later loads. The path and done are captured by value because the answer usually comes
    // after this method has ended.
    RequestProjects([this, saved, done](const qolt::LoadFamilyToProjectSharedContent* answer, std::uint16_t askedPort) {
        m_loading = false;
        // Null stands for a request that could not be sent, one that timed out, or one displaced
        // by a newer question.
        if (!answer) {
            ShowBox(QStringLiteral("载至项目"), QStringLiteral("项目没有应答，族未能载入。"));
            done(false);
            return;
        }
        // The two lists are filled in step, so the index chosen by name also finds the path.
        QStringList names, paths;
        for (const auto& kv : answer->GetMainDocumentPathToNameMap()) {
            paths << Q(kv.first);
            names << Q(kv.second);
        }
        if (paths.isEmpty()) {
            ShowBox(QStringLiteral("载至项目"), QStringLiteral("没有打开的项目，不能载入族。"));
            done(false);
            return;
        }
        // A single open project is taken without asking. With two or more the choice can be -1,
        // which means cancelled.
        const int index = paths.size() == 1 ? 0 : ChooseProject(names, paths);
        if (index < 0) {
            EditorLog::Info(QStringLiteral("load into project cancelled"));
            EditorLog::Event(QStringLiteral("load-cancelled"));
            // Cancelling is a decision and not a failure: true lets a script go on with its next
            // action, where false would clear the queue.
            done(true);
            return;
        }
        // The project that answered is the better source for the guid; the session's own is used
        // only if the answer carries none.
        const QString guid = answer->GetMainServiceGuid().empty() ? m_session->MainServiceGuid()
                                                                  : Q(answer->GetMainServiceGuid());
        std::uint16_t port = ProjectPort(guid);
        // ProjectPort gives 0 when neither a record nor the ready receiver helps. The port that
        // was asked is known to have a project behind it, since the answer came.
        if (port == 0)
            port = askedPort;
        done(SendEndEdit(saved, paths.at(index), guid, port));
    });
}

// The callback gets the answer, or null with the port when there is none, and may run before this
// method returns. A caller has to set its own state first.
void EditorController::RequestProjects(ProjectsCallback callback)
{
    const std::uint16_t port = ProjectPort(m_session->MainServiceGuid());
    // Two ports are needed: the project's to ask, and our own, which goes into the request as the
    // address for the answer.
    if (port == 0 || m_port == 0) {
        EditorLog::Warn(port == 0 ? QStringLiteral("no project to ask for its open projects")
                                  : QStringLiteral("not listening: the project's answer could not reach us"));
        callback(nullptr, port);
        return;
    }
    if (m_pendingProjects) {
        // One question at a time; the earlier one is given up.
        ProjectsCallback earlier = std::move(m_pendingProjects);
        m_pendingProjects = nullptr;
        earlier(nullptr, m_pendingProjectsPort);
    }
    qolt::LoadFamilyToProjectSharedContent request;
    request.SetRequestPort(m_port);
    request.SetMainServiceGuid(m_session->MainServiceGuid().toStdWString());
    // The callback is stored only after the request was written. A failed send is reported at once
    // instead of waiting for the timeout.
    if (!Send(port, kEditFamily, static_cast<std::int32_t>(qolt::OperationType::RequestProjectDocument), &request,
              {{QStringLiteral("requestPort"), m_port}})) {
        callback(nullptr, port);
        return;
    }
    m_pendingProjects = std::move(callback);
    m_pendingProjectsPort = port;
    // Starting a running timer restarts it, so a question that displaces another gets its full 15
    // seconds.
    m_projectAnswerTimer.start(kProjectAnswerMs);
}

void EditorController::OnProjectDocument(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = message ? message->QueryObject(qolt::LoadFamilyToProjectSharedContent::ClassType()) : nullptr;
    if (!content) {
        EditorLog::Warn(QStringLiteral("ProjectDocument without a project list dropped"));
        return;
    }
    QJsonArray projects;
    for (const auto& kv : content->GetMainDocumentPathToNameMap())
        projects.append(QJsonObject{{QStringLiteral("path"), Q(kv.first)}, {QStringLiteral("name"), Q(kv.second)}});
    EditorLog::Event(QStringLiteral("projects"), {{QStringLiteral("projects"), projects},
                                                  {QStringLiteral("mainServiceGuid"), Q(content->GetMainServiceGuid())}});
    // Happens when the answer comes after the timeout. The list is logged, but no callback and no
    // rule runs.
    if (!m_pendingProjects) {
        EditorLog::Info(QStringLiteral("a project list nobody asked for is ignored"));
        return;
    }
    m_projectAnswerTimer.stop();
    ProjectsCallback callback = std::move(m_pendingProjects);
    m_pendingProjects = nullptr;
    // content points into the message, which is destroyed when this method returns, so the
    // callback must copy whatever it wants to keep.
    callback(content, m_pendingProjectsPort);
    RunRule(QStringLiteral("ProjectDocument"));
}

// Returns an index into both lists, or -1 for cancelled. A scripted run never opens the dialog,
// where it would wait for a user; without a usable choice in the script it cancels.
int EditorController::ChooseProject(const QStringList& names, const QStringList& paths)
{
    int index = -1;
    if (m_scripted) {
        QString choice;
        if (!m_script.TakeProjectChoice(choice)) {
            EditorLog::Warn(QStringLiteral("the script does not choose among %1 projects: cancelled").arg(names.size()));
        } else {
            index = EditorScript::ResolveProjectChoice(choice, names, paths);
            // The word "cancel" also resolves to no project, but it is meant that way and needs no
            // warning.
            if (index < 0 && choice.trimmed() != QLatin1String("cancel"))
                EditorLog::Warn(QStringLiteral("the scripted choice \"%1\" names none of the projects: cancelled").arg(choice));
        }
    } else {
        index = ProjectChooserDialog::Choose(names, m_window);
    }
    EditorLog::Event(QStringLiteral("project-chosen"),
                     {{QStringLiteral("index"), index}, {QStringLiteral("name"), index >= 0 ? names.at(index) : QString()}});
    return index;
}

// True means that the message was written to the project's port, not that the project has loaded
// the family.
bool EditorController::SendEndEdit(const QString& savedPath, const QString& mainDocumentPath,
                                   const QString& mainServiceGuid, std::uint16_t port)
{
    if (port == 0) {
        EditorLog::Warn(QStringLiteral("no project port for %1").arg(mainServiceGuid));
        ShowBox(QStringLiteral("载至项目"), QStringLiteral("找不到要载入族的项目。"));
        return false;
    }
    // The family is saved by now and the project knows nothing of it yet, which is the gap a fault
    // at this step exposes.
    Fault(QStringLiteral("before-EndEdit"));
    qolt::EditFamilySharedContent content;
    content.SetEditFamilyFilePath(savedPath.toStdWString());
    content.SetMainDocumentPath(mainDocumentPath.toStdWString());
    content.SetMainServiceGuid(mainServiceGuid.toStdWString());
    content.SetFamilyName(m_session->Name().toStdWString());
    const bool ok = Send(port, kEditFamily, static_cast<std::int32_t>(qolt::OperationType::EndEdit), &content,
                         {{QStringLiteral("file"), savedPath},
                          {QStringLiteral("mainDocumentPath"), mainDocumentPath},
                          {QStringLiteral("mainServiceGuid"), mainServiceGuid}});
    if (!ok)
        ShowBox(QStringLiteral("载至项目"), QStringLiteral("不能把族交给项目。"));
    return ok;
}

std::uint16_t EditorController::ProjectPort(const QString& mainServiceGuid) const
{
    qolt::Guid guid;
    std::vector<qolt::SocketPortConfigRecord> records;
    // An empty or malformed guid fails to parse, and the lookup is skipped. That case, a failed
    // lookup and a guid without a matching record all end in the fallback below.
    if (qolt::GuidUtils::FromString(mainServiceGuid.toStdWString(), guid) &&
        qolt::SocketPortConfig::GetAppRecords(kProjectAppName, records)) {
        for (const auto& r : records)
            if (r.GetGuid() == guid)
                return r.GetPort();
    }
    // The process that wanted our Ready message is the best remaining guess for the project. This
    // is 0 when there was no such receiver, and callers treat 0 as no project.
    return m_readyPort;
}

QString EditorController::WorkFolder() const
{
    QString error;
    const QString runtime = qolt::RuntimeFolder::Path(&error);
    if (runtime.isEmpty()) {
        EditorLog::Warn(QStringLiteral("no runtime folder for new families: %1").arg(error));
        return QString();
    }
    return runtime + QStringLiteral("/editor-families");
}

void EditorController::RunRule(const QString& event)
{
    // An event without a rule, which is the usual case outside scripted runs, ends here without
    // starting a timer.
    std::vector<ScriptAction> actions = m_script.TakeRule(event);
    if (actions.empty())
        return;
    for (ScriptAction& a : actions)
        m_queue.push_back(std::move(a));
    // Run after the message handler has returned.
    QTimer::singleShot(0, this, &EditorController::ProcessQueue);
}

void EditorController::ProcessQueue()
{
    // m_queueBusy is set while an action waits for an answer from the project. The loop then stops
    // with the rest still queued, and finishLater starts it again. Quit ends it in the same way
    // through m_quitting.
    while (!m_queueBusy && !m_queue.empty() && !m_quitting) {
        // A copy and not a reference, because the entry is popped before it runs and Execute can
        // clear the whole queue.
        const ScriptAction action = m_queue.front();
        m_queue.pop_front();
        EditorLog::Info(QStringLiteral("script line %1: %2 %3").arg(action.line).arg(action.verb, action.Rest(0)));
        QString error;
        if (!Execute(action, &error)) {
            EditorLog::Warn(QStringLiteral("script line %1: %2 failed (%3); the rest of the rule is dropped")
                                .arg(action.line)
                                .arg(action.verb, error));
            EditorLog::Event(QStringLiteral("script-failed"), {{QStringLiteral("line"), action.line},
                                                               {QStringLiteral("verb"), action.verb},
                                                               {QStringLiteral("error"), error}});
            m_queue.clear();
        }
    }
}

// True means done, or for the two actions that talk to the project, started; their real outcome
// arrives through finishLater. False needs a reason in errorText, which ProcessQueue logs.
bool EditorController::Execute(const ScriptAction& action, QString* errorText)
{
    const QString& verb = action.verb;
    // Ends a waiting action. A timer starts the queue again, because this can run inside Execute,
    // within ProcessQueue's own loop. In that case the loop simply goes on, and the timer later
    // handles whatever is left.
    auto finishLater = [this](bool ok) {
        m_queueBusy = false;
        if (!ok) {
            EditorLog::Warn(QStringLiteral("script: the load into the project failed; the rest of the rule is dropped"));
            m_queue.clear();
        }
        QTimer::singleShot(0, this, &EditorController::ProcessQueue);
    };
    if (verb == QLatin1String("set-parameter")) {
        // The first argument is the parameter's name and the rest is its value, so a value may
        // consist of several words.
        const bool ok = m_session->SetParameter(action.arguments.at(0), action.Rest(1), errorText);
        if (ok)
            EditorLog::Event(QStringLiteral("parameter-set"), {{QStringLiteral("parameter"), action.arguments.at(0)},
                                                               {QStringLiteral("value"), action.Rest(1)}});
        return ok;
    }
    if (verb == QLatin1String("select-type"))
        return m_session->SelectType(action.Rest(0), errorText);
    if (verb == QLatin1String("add-type"))
        return m_session->AddType(action.Rest(0), errorText);
    if (verb == QLatin1String("rename-family"))
        return m_session->Rename(action.Rest(0), errorText);
    if (verb == QLatin1String("new-family")) {
        CreateNewFamily(QString(), QString());
        return true;
    }
    if (verb == QLatin1String("save")) {
        QString saved;
        return SaveFamily(&saved, errorText);
    }
    if (verb == QLatin1String("load-into-project")) {
        // Set before the call, since LoadIntoProject may finish at once and finishLater clears the
        // flag. Set afterwards, it would stop the queue for good.
        m_queueBusy = true;
        LoadIntoProject(finishLater);
        return true;
    }
    if (verb == QLatin1String("request-projects")) {
        m_queueBusy = true;
        RequestProjects([finishLater](const qolt::LoadFamilyToProjectSharedContent* answer, std::uint16_t) {
            // The list itself is not used, only whether one came. OnProjectDocument has already
            // written it as an event.
            finishLater(answer != nullptr);
        });
        return true;
    }
    // Closes the family in the session without sending the project anything.
    if (verb == QLatin1String("cancel")) {
        EditorLog::Event(QStringLiteral("cancelled"), {{QStringLiteral("family"), m_session->Name()}});
        m_session->Close();
        return true;
    }
    if (verb == QLatin1String("close-window")) {
        if (m_window)
            m_window->close();
        return true;
    }
    if (verb == QLatin1String("close-app")) {
        // Quit returns here, but m_quitting then ends ProcessQueue's loop, so actions after
        // close-app do not run.
        Quit(0);
        return true;
    }
    if (verb == QLatin1String("log")) {
        EditorLog::Info(action.Rest(0));
        return true;
    }
    *errorText = QStringLiteral("unknown action");
    return false;
}

void EditorController::BringToFront()
{
    if (!m_window)
        return;
    // showNormal would also undo a maximised window, so it is called only when the window is
    // hidden or minimised.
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
    // Visibility is tested first, because a hidden window may still carry the minimised state and
    // should be reported as hidden.
    const QString state = !m_window->isVisible()    ? QStringLiteral("hidden")
                          : m_window->isMinimized() ? QStringLiteral("minimized")
                                                    : QStringLiteral("normal");
    EditorLog::Event(QStringLiteral("window"), {{QStringLiteral("state"), state}});
}

// Title and text are passed untranslated; the translation happens here. The observer added in
// Start records the box as an event.
void EditorController::ShowBox(const QString& title, const QString& text)
{
    qolt::UiCommonDialog::ShowMessageBox(Translate(title).toStdWString(), Translate(text).toStdWString(), 1);
}

} // namespace cv
