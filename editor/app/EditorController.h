// The family editor's controller: start-up, the conversations with the project and the end.
#pragma once
#include "EditorApplication.h"
#include "EditorOptions.h"
#include "EditorScript.h"

#include "qolt/NdbObject.h"
#include "qolt/RpcTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace qolt {
class EditFamilySharedLoadAnswer;
class LoadFamilyToProjectSharedContent;
class ProcessServer;
}

namespace cv {

class EditorActions;
class EditorMainWindow;
class FamilyEditConversation;
class FamilyRecovery;
class FamilySession;
class InplaceEditConversation;

// The family editor's side of the project: start-up (singleton hand-over, listening, the ready
// report), the control of the application (function type 4), the window, and the routing of
// every message to the conversation of its function type: the family edit (3) and the in-place
// edit (2). The conversations and the scripted actions reach the channel, the window and the
// script through it, as their EditorApplication. Everything runs on the GUI thread.
class EditorController : public QObject, public EditorApplication {
    Q_OBJECT
public:
    EditorController(EditorOptions options, EditorScript script, bool scripted, QObject* parent = nullptr);
    ~EditorController() override;

    // Hands the work to a running editor, or listens, shows the window and reports ready.
    // -1 when the editor goes on running (enter the event loop), else the exit code.
    int Start();
    // Stops listening (the port record goes) and drops the message handlers.
    void Shutdown();

    // Every message of every function type, as the process server delivers it.
    void OnMessage(std::int32_t functionType, qolt::OperationType operation, qolt::OwnerPtr<qolt::NdbObject> message);

    // Sends one message, logs it and records it in the event file (fields added to the event).
    bool Send(std::uint16_t port, std::int32_t functionType, std::int32_t operation, const qolt::NdbObject* content,
              QJsonObject fields = QJsonObject()) override;
    // The scripted fault of that step, if the script asks for one there: abort() or exit 3.
    void Fault(const QString& step) override;
    // Ends the editor with that code once the event loop runs again; nothing is saved.
    void Quit(int code) override;
    bool Quitting() const override { return m_quitting; }

    // Queues the script's next rule for the event; it runs after the current handler returned.
    void RunRule(const QString& event) override;
    // The same for the event that follows the handled message.
    void RunRuleAfter(std::int32_t functionType, qolt::OperationType operation) override;

    // Before the family is replaced or the editor ends: asks about unsaved changes (save /
    // discard / cancel, scripted answers), saves when told to. True to go on; false keeps the
    // family and says so in the log and on the window. what names the replacement.
    bool MayDropChanges(const QString& what) override;
    // Saves the family and hands it to its project, as the window's button does; a delivered
    // load is told on the window ("已交给 <project>，等待项目载入"), and what the project made of
    // it once it answers (TellLoadAnswer). done hears whether it went.
    void LoadIntoProject(std::function<void(bool)> done) override;

    void BringToFront() override;
    void CloseWindow() override;
    void ReportWindowState() override;
    // A message box of the editor (recorded and answered by default in scripted mode).
    void ShowBox(const QString& title, const QString& text) override;

    // The project's answer to the last load: told on the window ("已载入到 <project>", or why
    // not) and in the log.
    void TellLoadAnswer(const qolt::EditFamilySharedLoadAnswer& answer) override;

    FamilySession* Session() const override { return m_session; }
    EditorMainWindow* Window() const override;
    EditorScript& Script() { return m_script; }
    bool TakeProjectChoice(QString& choice) override { return m_script.TakeProjectChoice(choice); }
    int SlowSaveMs() const override { return m_script.SlowSaveMs(); }
    bool Scripted() const override { return m_scripted; }
    const EditorOptions& Options() const override { return m_options; }
    // Our own port, 0 when not listening.
    std::uint16_t Port() const override { return m_port; }
    // Where Ready went last: the command line's receiver, or the one a later start handed over.
    std::uint16_t ReadyPort() const override { return m_readyPort; }
    std::int32_t ReadyFunctionType() const { return m_readyFunctionType; }
    FamilyEditConversation& FamilyEdit() override { return *m_familyEdit; }
    InplaceEditConversation& InplaceEdit() override { return *m_inplaceEdit; }

private:
    // The start's first lines in the log and the event file: the arguments, what was ignored of
    // them and of the script; every message box recorded from now on.
    void LogStart();
    bool HandOverToRunningEditor();
    // Listens for the project's messages of every function type the editor handles (unless the
    // script says never to register). False when the editor cannot be reached.
    bool Register();
    void CreateWindow();
    void ReportReady();
    bool SendReady(std::uint16_t port, std::int32_t functionType);
    // A project of this user that runs has a record with that port.
    static bool ProjectListensOn(std::uint16_t port);
    bool OnEditorAppMessage(qolt::OperationType operation, const QString& name, qolt::OwnerPtr<qolt::NdbObject> message);
    void OnHandOver(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnCloseRequested();
    // Tells on the window that the family went to the project of that main document path, by
    // the project's file name (asked for when not known yet).
    void TellLoaded(const QString& mainDocumentPath);
    // Records the project names of an answer to RequestProjectDocument, and tells the one the
    // window waits for.
    void RememberProjectNames(const qolt::LoadFamilyToProjectSharedContent& list);

    EditorOptions m_options;
    EditorScript m_script;
    bool m_scripted;
    qolt::ProcessServer* m_pServer = nullptr;
    std::uint16_t m_port = 0;
    std::uint16_t m_readyPort = 0;
    std::int32_t m_readyFunctionType = 0;
    bool m_backgroundRun = false;
    bool m_quitting = false;

    FamilySession* m_session;
    QPointer<EditorMainWindow> m_window;
    int m_boxObserver = -1;

    // Main document path -> project name, from the projects' answers; where the last load went.
    QHash<QString, QString> m_projectNames;
    QString m_lastLoadTarget;
    // The main document path whose project name the window still waits for, and the project
    // (by its service GUID) asked for its names and not answered yet: a later load into that
    // project waits for the same answer instead of asking again.
    QString m_nameAwaitedFor;
    QString m_namesAskedOf;
    // The project has answered the last load (its name, arriving later, then changes nothing);
    // a load went out whose answer has not come; an end waits for that answer, with its code.
    bool m_loadAnswered = false;
    bool m_loadAnswerPending = false;
    bool m_quitAfterAnswer = false;
    int m_quitCode = 0;

    std::unique_ptr<EditorActions> m_actions;
    std::unique_ptr<FamilyEditConversation> m_familyEdit;
    std::unique_ptr<InplaceEditConversation> m_inplaceEdit;
    std::unique_ptr<FamilyRecovery> m_recovery;
};

} // namespace cv
