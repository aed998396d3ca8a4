// The family edit conversation (function type 3) on the family editor's side.
#include "FamilyEditConversation.h"

#include "EditorApplication.h"
#include "EditorLog.h"
#include "EditorMainWindow.h"
#include "EditorMessages.h"
#include "EditorText.h"
#include "FamilySession.h"
#include "ProjectChooserDialog.h"

#include "core/AtomicFile.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/EditFamilySharedLoadAnswer.h"
#include "qolt/Guid.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UserDataSharedContent.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

namespace cv {

namespace {

// Handles the project's messages about editing a family and brings the edited family back to it.
// OnMessage hands each operation to a handler that checks the content, acts on the shared session
// and records an event. The way back is LoadIntoProject: it saves the file, then sends EndEdit at
// once if the session knows its project document, or first asks which projects are open. That
// question waits in a single callback slot, which is emptied by the project's list, by the timer
// or by a newer question.
const std::wstring kProjectAppName = L"AppCorvid";
// How long the project may take to list its open projects.
constexpr int kProjectAnswerMs = 15000;

} // namespace

// The session is fetched once and kept, so the application must have it ready before this object
// is built and must not exchange it afterwards.
FamilyEditConversation::FamilyEditConversation(EditorApplication& editor)
    : m_editor(editor), m_session(editor.Session())
{
    m_projectAnswerTimer.setSingleShot(true);
    connect(&m_projectAnswerTimer, &QTimer::timeout, this, [this] {
        // The timer can run out with nothing waiting: when RequestProjects gives up an earlier
        // question and the new one cannot be sent, the slot is empty but the timer still runs.
        if (!m_pendingProjects)
            return;
        EditorLog::Warn(QStringLiteral("the project on port %1 did not list its projects within %2 ms")
                            .arg(m_pendingProjectsPort)
                            .arg(kProjectAnswerMs));
        EditorLog::Event(QStringLiteral("projects-timeout"), {{QStringLiteral("port"), m_pendingProjectsPort}});
        // The slot is emptied before the call because the callback may ask again and fill it. The
        // explicit null is needed, as a moved-from std::function has no specified content.
        ProjectsCallback callback = std::move(m_pendingProjects);
        m_pendingProjects = nullptr;
        callback(nullptr, m_pendingProjectsPort);
    });
}

// True means that the operation belongs to this conversation, even if its handler dropped the
// message for lack of content. False leaves an operation not listed here to the caller.
bool FamilyEditConversation::OnMessage(qolt::OperationType operation, const QString& name,
                                       qolt::OwnerPtr<qolt::NdbObject> message)
{
    switch (operation) {
    case qolt::OperationType::StartEdit:
    case qolt::OperationType::StartEditAfterLaunch:
        OnStartEdit(operation, name, std::move(message));
        return true;
    case qolt::OperationType::NewFamily:
        OnNewFamily(std::move(message));
        return true;
    case qolt::OperationType::ProjectDocument:
        OnProjectDocument(std::move(message));
        return true;
    case qolt::OperationType::UserData:
        OnUserData(std::move(message));
        return true;
    case qolt::OperationType::EndEditAnswer:
        OnEndEditAnswer(std::move(message));
        return true;
    default:
        return false;
    }
}

void FamilyEditConversation::OnStartEdit(qolt::OperationType operation, const QString& name,
                                         qolt::OwnerPtr<qolt::NdbObject> message)
{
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
    // Asked before the session is touched, so a refusal leaves the open family and its project as
    // they were.
    if (!m_editor.MayDropChanges(EditorText("打开“%1”").arg(QFileInfo(path).fileName()))) {
        EditorLog::Event(QStringLiteral("start-edit-ignored"), {{QStringLiteral("name"), name},
                                                                {QStringLiteral("reason"), QStringLiteral("unsaved changes")}});
        return;
    }
    QString error;
    if (!m_session->Open(path, &error)) {
        EditorLog::Warn(QStringLiteral("cannot open the family file %1: %2").arg(path, error));
        EditorLog::Event(QStringLiteral("open-failed"), {{QStringLiteral("path"), path}, {QStringLiteral("error"), error}});
        m_editor.ShowBox(QStringLiteral("打开族"), error);
        return;
    }
    // Set only after the file has opened, so a failed open does not tie the session to the project
    // that sent the message.
    m_session->SetProject(Q(content->GetMainServiceGuid()), Q(content->GetMainDocumentPath()));
    EditorLog::Info(QStringLiteral("editing family %1 (%2) for project %3")
                        .arg(m_session->Name(), path, m_session->MainDocumentPath()));
    EditorLog::Event(QStringLiteral("opened"), {{QStringLiteral("family"), m_session->Name()},
                                                {QStringLiteral("path"), m_session->FilePath()},
                                                {QStringLiteral("mainDocumentPath"), m_session->MainDocumentPath()},
                                                {QStringLiteral("mainServiceGuid"), m_session->MainServiceGuid()}});
    m_editor.BringToFront();
    // Reached only with the family open: an ignored or failed start does not set off the script's
    // rule. The operation is passed on because StartEdit and StartEditAfterLaunch are separate
    // rule events.
    m_editor.RunRuleAfter(kEditFamilyFunction, operation);
}

void FamilyEditConversation::OnNewFamily(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = message ? message->QueryObject(qolt::EditFamilySharedContent::ClassType()) : nullptr;
    if (!content)
        EditorLog::Warn(QStringLiteral("NewFamily without an edit content: the new family belongs to no project"));
    // Without content both strings are empty. The family is still created, and LoadIntoProject
    // later asks for the open projects because the document path is empty.
    CreateNewFamily(content ? Q(content->GetMainServiceGuid()) : QString(),
                    content ? Q(content->GetMainDocumentPath()) : QString());
    m_editor.RunRuleAfter(kEditFamilyFunction, qolt::OperationType::NewFamily);
}

void FamilyEditConversation::CreateNewFamily(const QString& mainServiceGuid, const QString& mainDocumentPath)
{
    if (!m_editor.MayDropChanges(EditorText("新建族")))
        return;
    // A new family that was never saved still holds its name.
    QSet<QString> taken;
    if (m_session->HasFamily() && m_session->FilePath().isEmpty())
        taken.insert(m_session->Name());
    const QString name = NextFreeFamilyName(WorkFolder(), taken);
    m_session->CreateNew(name);
    m_session->SetProject(mainServiceGuid, mainDocumentPath);
    EditorLog::Info(QStringLiteral("new family %1 for project %2").arg(name, mainDocumentPath));
    EditorLog::Event(QStringLiteral("new-family"), {{QStringLiteral("family"), name},
                                                    {QStringLiteral("mainDocumentPath"), mainDocumentPath},
                                                    {QStringLiteral("mainServiceGuid"), mainServiceGuid}});
    m_editor.BringToFront();
}

void FamilyEditConversation::OnUserData(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = ContentOrWarn<qolt::UserDataSharedContent>(
        message, QStringLiteral("UserData without user data dropped"));
    if (!content)
        return;
    // The values are matched to the fields by position and are all strings, so a swapped pair
    // would compile without complaint; keep the order in step with the struct.
    m_userData = {Q(content->GetGlobalId()),          Q(content->GetUserId()),
                  Q(content->GetDeviceId()),          Q(content->GetCloudTextureLibToken()),
                  Q(content->GetCloudTextureLibId()), Q(content->GetCloudTextureLibProductCode())};
    if (m_editor.Window())
        m_editor.Window()->SetUserAccount(m_userData.userId);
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
    m_editor.RunRuleAfter(kEditFamilyFunction, qolt::OperationType::UserData);
}

// Both pointers must be set, since they are used here without a check. A failure is only logged;
// showing it to the user is left to the caller, which gets the reason in *errorText.
bool FamilyEditConversation::SaveFamily(QString* savedPath, QString* errorText)
{
    // Only a family that has no file yet goes into the work folder.
    if (!m_session->Save(m_session->FilePath().isEmpty() ? WorkFolder() : QString(), savedPath, errorText)) {
        EditorLog::Warn(QStringLiteral("cannot save family %1: %2").arg(m_session->Name(), *errorText));
        return false;
    }
    EditorLog::Info(QStringLiteral("saved family %1 to %2").arg(m_session->Name(), *savedPath));
    EditorLog::Event(QStringLiteral("saved"), {{QStringLiteral("family"), m_session->Name()},
                                               {QStringLiteral("path"), *savedPath}});
    return true;
}

void FamilyEditConversation::Cancel()
{
    // Recorded before Close, while the session still has the family's name.
    EditorLog::Event(QStringLiteral("cancelled"), {{QStringLiteral("family"), m_session->Name()}});
    m_session->Close();
}

// Calls done once on each path: before returning when the project document is known or something
// fails early, otherwise only after the project has listed its projects or the wait has run out.
// Its value tells about sending, not about the project having accepted the family; that comes
// later as EndEditAnswer.
void FamilyEditConversation::LoadIntoProject(DoneCallback done)
{
    if (!m_session->HasFamily()) {
        m_editor.ShowBox(QStringLiteral("载至项目"), QStringLiteral("没有打开的族。"));
        done(false);
        return;
    }
    // Set only while the list of projects is awaited. A second load in that time would push the
    // first one's question out of the single slot in RequestProjects.
    if (m_loading) {
        EditorLog::Warn(QStringLiteral("a load into the project is under way already"));
        done(false);
        return;
    }
    // The project reads the saved file as soon as EndEdit reaches it; the file's content is on
    // disk before it is sent. What can wait follows the send: the sync of its folder (its name),
    // then the window and the tools catching up with the save.
    m_changesUntilSent.emplace(*m_session);
    // Ends the hold on every way out, also when the list of projects is still awaited. Without it
    // the held changes would stay back until the answer or the timeout. Where SendEndEdit has
    // ended the hold already, the second reset does nothing.
    struct Release {
        std::optional<FamilySession::HeldChanges>& held;
        ~Release() { held.reset(); }
    } release{m_changesUntilSent};
    // Must exist before the save and live until the function returns, so that it spans the save
    // and, when the project is known, the send as well.
    qolt::DeferredFolderSync folderSync;
    QString saved, error;
    if (!SaveFamily(&saved, &error)) {
        // Ended before the box, so that the window has caught up by the time the user reads the
        // message.
        m_changesUntilSent.reset();
        m_editor.ShowBox(QStringLiteral("保存族"), error);
        done(false);
        return;
    }
    if (!m_session->MainDocumentPath().isEmpty()) {
        const QString guid = m_session->MainServiceGuid();
        // The port may be 0 when the project is not found; SendEndEdit reports that to the user
        // and returns false.
        done(SendEndEdit(saved, m_session->MainDocumentPath(), guid, ProjectPort(guid)));
        return;
    }
    // Opened without a project (the open command): ask which projects are open.
    m_loading = true;
    // The path and done are captured by value because the callback can run long after this
    // function has returned. It can also run before RequestProjects returns, when there is nobody
    // to ask or the send fails, so m_loading has to be set beforehand.
    RequestProjects([this, saved, done](const qolt::LoadFamilyToProjectSharedContent* answer, std::uint16_t askedPort) {
        // Cleared first, so that each return below leaves the next load possible.
        m_loading = false;
        if (!answer) {
            m_editor.ShowBox(QStringLiteral("载至项目"), QStringLiteral("项目没有应答，族未能载入。"));
            done(false);
            return;
        }
        // Filled in step, so one index names the same project in both lists; ChooseProject returns
        // such an index.
        QStringList names, paths;
        for (const auto& kv : answer->GetMainDocumentPathToNameMap()) {
            paths << Q(kv.first);
            names << Q(kv.second);
        }
        if (paths.isEmpty()) {
            m_editor.ShowBox(QStringLiteral("载至项目"), QStringLiteral("没有打开的项目，不能载入族。"));
            done(false);
            return;
        }
        // A single open project is taken without asking: no dialog, no project-chosen event, and
        // no scripted answer used up.
        const int index = paths.size() == 1 ? 0 : ChooseProject(names, paths);
        if (index < 0) {
            EditorLog::Info(QStringLiteral("load into project cancelled"));
            EditorLog::Event(QStringLiteral("load-cancelled"));
            done(true);
            return;
        }
        // The answer's guid goes before the session's, which may be empty for a family opened
        // without a project.
        const QString guid = answer->GetMainServiceGuid().empty() ? m_session->MainServiceGuid()
                                                                  : Q(answer->GetMainServiceGuid());
        std::uint16_t port = ProjectPort(guid);
        // No record and no Ready port: the port that was asked is used, as a list has just come
        // back for the question sent there.
        if (port == 0)
            port = askedPort;
        done(SendEndEdit(saved, paths.at(index), guid, port));
    });
}

// The callback gets null when there is no answer, and in the early failures it runs before this
// function returns. The list it gets otherwise belongs to the message being handled, so it must be
// read during the call and not kept.
void FamilyEditConversation::RequestProjects(ProjectsCallback callback)
{
    const std::uint16_t port = ProjectPort(m_session->MainServiceGuid());
    const std::uint16_t ownPort = m_editor.Port();
    if (port == 0 || ownPort == 0) {
        EditorLog::Warn(port == 0 ? QStringLiteral("no project to ask for its open projects")
                                  : QStringLiteral("not listening: the project's answer could not reach us"));
        callback(nullptr, port);
        return;
    }
    if (m_pendingProjects) {
        // One question at a time; the earlier one is given up.
        ProjectsCallback earlier = std::move(m_pendingProjects);
        // Emptied before the call, as in the timeout. m_pendingProjectsPort still holds the
        // earlier question's port here and is overwritten only once the new question has gone out.
        m_pendingProjects = nullptr;
        earlier(nullptr, m_pendingProjectsPort);
    }
    qolt::LoadFamilyToProjectSharedContent request;
    // Tells the project where to send its list, which is why a port of our own is required above.
    request.SetRequestPort(ownPort);
    request.SetMainServiceGuid(m_session->MainServiceGuid().toStdWString());
    if (!m_editor.Send(port, kEditFamilyFunction, static_cast<std::int32_t>(qolt::OperationType::RequestProjectDocument),
                       &request, {{QStringLiteral("requestPort"), ownPort}})) {
        callback(nullptr, port);
        return;
    }
    // Only a question that was really sent is left waiting. Starting the timer again restarts it,
    // so a new question gets its full 15 seconds even if an earlier one's time was still running.
    m_pendingProjects = std::move(callback);
    m_pendingProjectsPort = port;
    m_projectAnswerTimer.start(kProjectAnswerMs);
}

void FamilyEditConversation::OnProjectDocument(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = ContentOrWarn<qolt::LoadFamilyToProjectSharedContent>(
        message, QStringLiteral("ProjectDocument without a project list dropped"));
    if (!content)
        return;
    QJsonArray projects;
    for (const auto& kv : content->GetMainDocumentPathToNameMap())
        projects.append(QJsonObject{{QStringLiteral("path"), Q(kv.first)}, {QStringLiteral("name"), Q(kv.second)}});
    EditorLog::Event(QStringLiteral("projects"), {{QStringLiteral("projects"), projects},
                                                  {QStringLiteral("mainServiceGuid"), Q(content->GetMainServiceGuid())}});
    // A list that arrives after the timeout ends here: its callback has already been told that
    // there was no answer, and the load must not go ahead after that. The event above is recorded
    // all the same.
    if (!m_pendingProjects) {
        EditorLog::Info(QStringLiteral("a project list nobody asked for is ignored"));
        return;
    }
    // Stopped before the callback runs; stopping it afterwards would also stop the timer of a new
    // question asked by the callback.
    m_projectAnswerTimer.stop();
    ProjectsCallback callback = std::move(m_pendingProjects);
    m_pendingProjects = nullptr;
    callback(content, m_pendingProjectsPort);
    // Comes after the callback, so a rule for ProjectDocument follows the load that the list made
    // possible.
    m_editor.RunRuleAfter(kEditFamilyFunction, qolt::OperationType::ProjectDocument);
}

void FamilyEditConversation::OnEndEditAnswer(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* answer = ContentOrWarn<qolt::EditFamilySharedLoadAnswer>(
        message, QStringLiteral("EndEditAnswer without its content dropped"));
    if (!answer)
        return;
    // The user is told first; the script's rule for the answer is queued after that.
    m_editor.TellLoadAnswer(*answer);
    m_editor.RunRuleAfter(kEditFamilyFunction, qolt::OperationType::EndEditAnswer);
}

// Returns an index into both lists, or -1 for no choice, whether the user or the script cancelled,
// the script gave no answer or its answer matched nothing.
int FamilyEditConversation::ChooseProject(const QStringList& names, const QStringList& paths)
{
    int index = -1;
    if (m_editor.Scripted()) {
        QString choice;
        if (!m_editor.TakeProjectChoice(choice)) {
            EditorLog::Warn(QStringLiteral("the script does not choose among %1 projects: cancelled").arg(names.size()));
        } else {
            index = ResolveProjectChoice(choice, names, paths);
            // "cancel" also resolves to -1 but is a deliberate answer, so only other texts are
            // warned about.
            if (index < 0 && choice.trimmed() != QLatin1String("cancel"))
                EditorLog::Warn(QStringLiteral("the scripted choice \"%1\" names none of the projects: cancelled").arg(choice));
        }
    } else {
        index = ProjectChooserDialog::Choose(names, m_editor.Window());
    }
    // Recorded for a cancelled choice too, with index -1 and an empty name; the test keeps
    // names.at from being called with -1.
    EditorLog::Event(QStringLiteral("project-chosen"),
                     {{QStringLiteral("index"), index}, {QStringLiteral("name"), index >= 0 ? names.at(index) : QString()}});
    return index;
}

// Tells the project to read the file at savedPath, so the save must be complete before this is
// called. Both failures, no port and a send that did not go through, show the same box and return
// false.
bool FamilyEditConversation::SendEndEdit(const QString& savedPath, const QString& mainDocumentPath,
                                         const QString& mainServiceGuid, std::uint16_t port)
{
    if (port == 0) {
        EditorLog::Warn(QStringLiteral("no project port for %1").arg(mainServiceGuid));
        m_changesUntilSent.reset();
        m_editor.ShowBox(QStringLiteral("载至项目"), QStringLiteral("找不到要载入族的项目。"));
        return false;
    }
    // A script can end the process at this point, with the family saved but the project not yet
    // told.
    m_editor.Fault(QStringLiteral("before-EndEdit"));
    qolt::EditFamilySharedContent content;
    content.SetEditFamilyFilePath(savedPath.toStdWString());
    content.SetMainDocumentPath(mainDocumentPath.toStdWString());
    content.SetMainServiceGuid(mainServiceGuid.toStdWString());
    content.SetFamilyName(m_session->Name().toStdWString());
    const bool ok = m_editor.Send(port, kEditFamilyFunction, static_cast<std::int32_t>(qolt::OperationType::EndEdit),
                                  &content,
                                  {{QStringLiteral("file"), savedPath},
                                   {QStringLiteral("mainDocumentPath"), mainDocumentPath},
                                   {QStringLiteral("mainServiceGuid"), mainServiceGuid}});
    // The send succeeds only once the listener has proven to hold the channel key: a project
    // that is gone (its port taken by someone else) is a project not found.
    m_changesUntilSent.reset();
    if (!ok)
        m_editor.ShowBox(QStringLiteral("载至项目"), QStringLiteral("找不到要载入族的项目。"));
    return ok;
}

// Looks for the running project with that guid among the recorded ports; the first match wins. An
// empty or malformed guid, unreadable records or no match lead to the port Ready went to, which
// may itself be 0, so callers must allow for 0.
std::uint16_t FamilyEditConversation::ProjectPort(const QString& mainServiceGuid) const
{
    qolt::Guid guid;
    std::vector<qolt::SocketPortConfigRecord> records;
    if (qolt::GuidUtils::FromString(mainServiceGuid.toStdWString(), guid) &&
        qolt::SocketPortConfig::GetAppRecords(kProjectAppName, records)) {
        for (const auto& r : records)
            if (r.GetGuid() == guid)
                return r.GetPort();
    }
    return m_editor.ReadyPort();
}

// Turns a scripted answer into an index by trying names, then paths, then a position counted from
// 1. With the projects "2" and "House", the choice "2" gives index 0 through the name, "House"
// gives 1, "1" gives 0 as a position, and "3" gives -1.
int FamilyEditConversation::ResolveProjectChoice(const QString& choice, const QStringList& names, const QStringList& paths)
{
    const QString c = choice.trimmed();
    if (c == QLatin1String("cancel"))
        return -1;
    // A name or path first: a project may well be called "2".
    int index = names.indexOf(c);
    if (index < 0)
        index = paths.indexOf(c);
    if (index >= 0)
        return index;
    bool ok = false;
    const int position = c.toInt(&ok);
    // ok is tested first because toInt returns 0 for text that is no number. The bounds refuse 0
    // and anything past the last project before 1 is taken off.
    return ok && position >= 1 && position <= names.size() ? position - 1 : -1;
}

// Returns an empty string when the folder cannot be provided; the reason is then only in the log,
// so callers pass the empty path on.
QString FamilyEditConversation::WorkFolder()
{
    QString error;
    const QString folder = qolt::RuntimeFolder::PrivateSubfolder(QStringLiteral("editor-families"), &error);
    if (folder.isEmpty())
        EditorLog::Warn(QStringLiteral("no folder for new families: %1").arg(error));
    return folder;
}

} // namespace cv
