#pragma once
#include "EditorOptions.h"
#include "EditorScript.h"

#include "qolt/NdbObject.h"
#include "qolt/RpcTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>

namespace qolt {
class LoadFamilyToProjectSharedContent;
class ProcessServer;
}

namespace cv {

class EditorMainWindow;
class FamilySession;

// The family editor's side of the conversations with the project: start-up (singleton hand-over,
// listening, the ready report), the EditFamily conversation (function type 3), the control of the
// application (function type 4), the window, and the scripted behaviour of tests and the demo.
// Everything runs on the GUI thread.
class EditorController : public QObject {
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

private:
    using ProjectsCallback = std::function<void(const qolt::LoadFamilyToProjectSharedContent* answer, std::uint16_t askedPort)>;
    using DoneCallback = std::function<void(bool ok)>;

    bool HandOverToRunningEditor();
    void ReportReady();
    void SendReady(std::uint16_t port, std::int32_t functionType);
    bool Send(std::uint16_t port, std::int32_t functionType, std::int32_t operation, const qolt::NdbObject* content,
              QJsonObject fields = QJsonObject());
    void Fault(const QString& step);

    void OnStartEdit(const QString& name, qolt::OwnerPtr<qolt::NdbObject> message);
    void OnNewFamily(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnProjectDocument(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnUserData(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnHandOver(qolt::OwnerPtr<qolt::NdbObject> message);
    void OnCloseRequested();
    void Quit(int code);

    void CreateNewFamily(const QString& mainServiceGuid, const QString& mainDocumentPath);
    bool SaveFamily(QString* savedPath, QString* errorText);
    void LoadIntoProject(DoneCallback done);
    void RequestProjects(ProjectsCallback callback);
    int ChooseProject(const QStringList& names, const QStringList& paths);
    bool SendEndEdit(const QString& savedPath, const QString& mainDocumentPath, const QString& mainServiceGuid,
                     std::uint16_t port);
    // The port of the project whose server has that GUID, else the ready receiver's; 0 if none.
    std::uint16_t ProjectPort(const QString& mainServiceGuid) const;
    QString WorkFolder() const;

    void RunRule(const QString& event);
    void ProcessQueue();
    bool Execute(const ScriptAction& action, QString* errorText);

    void BringToFront();
    void ReportWindowState();
    void ShowBox(const QString& title, const QString& text);

    EditorOptions m_options;
    EditorScript m_script;
    bool m_scripted;
    qolt::ProcessServer* m_pServer = nullptr;
    std::uint16_t m_port = 0;
    // Where Ready went last: the command line's receiver, or the one a later start handed over.
    std::uint16_t m_readyPort = 0;
    std::int32_t m_readyFunctionType = 0;
    bool m_backgroundRun = false;
    bool m_quitting = false;

    FamilySession* m_session;
    QPointer<EditorMainWindow> m_window;
    int m_boxObserver = -1;

    struct UserData {
        QString globalId, userId, deviceId, cloudTextureLibToken, cloudTextureLibId, cloudTextureLibProductCode;
    } m_userData;

    ProjectsCallback m_pendingProjects;
    std::uint16_t m_pendingProjectsPort = 0;
    QTimer m_projectAnswerTimer;
    bool m_loading = false;

    std::deque<ScriptAction> m_queue;
    bool m_queueBusy = false;
};

} // namespace cv
