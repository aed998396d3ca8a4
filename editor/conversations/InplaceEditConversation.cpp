// The in-place edit conversation (function type 2) on the family editor's side.
#include "InplaceEditConversation.h"

#include "EditorApplication.h"
#include "EditorLog.h"
#include "EditorMainWindow.h"
#include "EditorMessages.h"
#include "EditorText.h"
#include "FamilyEditConversation.h"
#include "FamilySession.h"
#include "FamilyShapeView.h"
#include "InplaceContextView.h"
#include "InplaceScene.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/Guid.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedFinishAnswer.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/ProcessServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace cv {

namespace {

// How long the project may take to answer a view request.
constexpr int kViewAnswerMs = 15000;
// After the edit ended, an editor started for it keeps answering this long before it ends, so
// that the project reads the last message before it can see the editor gone.
constexpr int kLingerMs = 5000;
// How long the project may take to answer a finish: it loads the family first.
constexpr int kFinishAnswerMs = 20000;
// The project checks on the editor every 500 ms; this long without a check means it stopped.
constexpr int kWatchCheckMs = 1000;
constexpr qint64 kProjectSilentMs = 3000;

// How the event file names the outcome of a finish.
QString OutcomeName(int outcome)
{
    using Outcome = qolt::InplaceEditSharedFinishAnswer::Outcome;
    switch (outcome) {
    case int(Outcome::Loaded): return QStringLiteral("loaded");
    case int(Outcome::ProjectClosed): return QStringLiteral("project-closed");
    case int(Outcome::ProjectBusy): return QStringLiteral("project-busy");
    case int(Outcome::LoadFailed): return QStringLiteral("load-failed");
    case int(Outcome::EditEnded): return QStringLiteral("edit-ended");
    default: return QStringLiteral("no-answer");
    }
}

// Why a finished family is not in the project, for the user (the pattern takes the file).
QString NotLoadedText(int outcome)
{
    using Outcome = qolt::InplaceEditSharedFinishAnswer::Outcome;
    switch (outcome) {
    case int(Outcome::ProjectClosed): return EditorText("开始这次在位编辑的项目已关闭，族未载入。编辑后的族文件保留在：%1");
    case int(Outcome::ProjectBusy): return EditorText("项目正忙于另一项操作，族未载入。编辑后的族文件保留在：%1");
    case int(Outcome::LoadFailed): return EditorText("项目未能载入族，项目保持不变。编辑后的族文件保留在：%1");
    case int(Outcome::EditEnded):
        return EditorText("这次在位编辑已被项目中新的在位编辑取代，族未载入。编辑后的族文件保留在：%1");
    default: return EditorText("项目没有确认收到族，族可能未载入。编辑后的族文件保留在：%1");
    }
}

QJsonObject JournalJson(const InplaceEditConversation::JournalLine& line)
{
    QJsonObject o;
    for (const auto& kv : line)
        o.insert(Q(kv.first), Q(kv.second));
    return o;
}

QJsonArray PointJson(const qolt::Vector3d& p)
{
    return QJsonArray{p.X(), p.Y(), p.Z()};
}

qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo> CopyViewInfo(const qolt::InplaceEditSharedModelViewInfo& v)
{
    qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo> copy(
        new qolt::InplaceEditSharedModelViewInfo(v.GetViewTypeName(), v.GetViewName(), v.GetBuiltInViewType()));
    copy->SetOrigin(v.GetOrigin());
    copy->SetRightDirection(v.GetRightDirection());
    copy->SetUpDirection(v.GetUpDirection());
    copy->SetViewDirection(v.GetViewDirection());
    if (v.GetWorkPlane())
        copy->SetWorkPlane(v.GetWorkPlane()->Clone());
    return copy;
}

} // namespace

InplaceEditConversation::InplaceEditConversation(EditorApplication& editor)
    : m_editor(editor), m_session(editor.Session())
{
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        if (!m_requestOut)
            return;
        EditorLog::Warn(QStringLiteral("the project did not answer the request for view %1 within %2 ms")
                            .arg(m_current.viewName)
                            .arg(kViewAnswerMs));
        EditorLog::Event(QStringLiteral("view-timeout"), {{QStringLiteral("view"), m_current.viewName}});
        Answered(m_current.viewName, nullptr);
    });
    m_watchTimer.setInterval(kWatchCheckMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &InplaceEditConversation::CheckProjectWatches);
    m_lingerTimer.setSingleShot(true);
    connect(&m_lingerTimer, &QTimer::timeout, this, [this] { m_editor.Quit(0); });
    m_finishAnswerTimer.setSingleShot(true);
    connect(&m_finishAnswerTimer, &QTimer::timeout, this, [this] {
        if (!m_awaitingAnswer)
            return;
        EditorLog::Warn(QStringLiteral("the project did not answer the finish within %1 ms").arg(kFinishAnswerMs));
        FinishAnswered(-1, QString());
    });
    connect(m_session, &FamilySession::Changed, this, &InplaceEditConversation::RefreshFamily);
    connect(m_session, &FamilySession::Edited, this, &InplaceEditConversation::OnEdited);
}

InplaceEditConversation::~InplaceEditConversation() = default;

bool InplaceEditConversation::OnMessage(qolt::OperationType operation, const QString&,
                                        qolt::OwnerPtr<qolt::NdbObject> message)
{
    switch (operation) {
    case qolt::OperationType::StartEdit:
        OnStartEdit(std::move(message));
        return true;
    case qolt::OperationType::ViewData:
        OnViewData(std::move(message));
        return true;
    case qolt::OperationType::ProjectWindowActivated:
        OnProjectWindowActivated();
        return true;
    case qolt::OperationType::CancelEdit:
        OnCancelledByProject();
        return true;
    case qolt::OperationType::Journal:
        OnJournal(std::move(message));
        return true;
    case qolt::OperationType::FinishEditAnswer:
        OnFinishAnswer(std::move(message));
        return true;
    case qolt::OperationType::EditGivenUp:
        OnGivenUp();
        return true;
    default:
        return false;
    }
}

void InplaceEditConversation::OnStartEdit(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = message ? static_cast<const qolt::InplaceEditSharedContent*>(
                                        message->QueryObject(qolt::InplaceEditSharedContent::ClassType()))
                                  : nullptr;
    auto ignore = [](const QString& reason) {
        EditorLog::Event(QStringLiteral("start-edit-ignored"),
                         {{QStringLiteral("name"), QStringLiteral("StartEdit")}, {QStringLiteral("reason"), reason}});
    };
    if (!content) {
        EditorLog::Warn(QStringLiteral("in-place StartEdit without its content: nothing changes"));
        ignore(QStringLiteral("no content"));
        return;
    }
    const QString path = Q(content->GetEditFamilyFilePath());
    const QString key = path.isEmpty() ? QStringLiteral("new:") + Q(content->GetFamilyName()) : path;
    if (m_running && key == m_familyKey) {
        EditorLog::Info(QStringLiteral("in-place StartEdit for the family being edited: nothing changes"));
        ignore(QStringLiteral("already editing"));
        return;
    }
    const std::uint16_t projectPort =
        content->GetProjectAppPort() != 0 ? content->GetProjectAppPort() : m_editor.ReadyPort();
    if (!m_editor.MayDropChanges(EditorText("在位编辑“%1”").arg(Q(content->GetFamilyName())))) {
        ignore(QStringLiteral("unsaved changes"));
        // That project waits masked for an edit that will not come: give it back at once.
        if (projectPort != 0)
            m_editor.Send(projectPort, kInplaceEditFunction, static_cast<std::int32_t>(qolt::OperationType::CancelEdit),
                          nullptr);
        return;
    }
    if (m_running)
        EditorLog::Warn(QStringLiteral("a new in-place edit replaces the one of %1").arg(m_session->Name()));
    End();
    m_lingerTimer.stop();

    m_projectPort = projectPort;
    QString error;
    if (!OpenFamily(*content, &error)) {
        FailStart(path, error);
        return;
    }
    m_start = std::move(message);
    m_content = content;
    m_familyKey = key;
    m_running = true;
    ++m_generation;
    m_journalSeq = 0;
    m_contextReadyReported = false;
    m_startedMs = m_lastCheckMs = QDeadlineTimer::current().deadline();
    m_toldNotWatched = false;
    m_watchTimer.start();

    LogStarted(*content, path);
    if (EditorMainWindow* window = m_editor.Window())
        window->SetInplaceMode(true);
    m_editor.BringToFront();
    Journal(QStringLiteral("start"), {QStringLiteral("family"), m_session->Name(), QStringLiteral("path"), path});

    RequestInitialViews(*content);
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::StartEdit);
    if (m_initialOpen == 0)
        CheckContextReady();
    AskNext();
}

// A start whose family cannot be opened: told, and the project, which waits masked for the end
// of the edit, given back at once.
void InplaceEditConversation::FailStart(const QString& path, const QString& error)
{
    EditorLog::Warn(QStringLiteral("the in-place edit cannot start: %1").arg(error));
    EditorLog::Event(QStringLiteral("open-failed"), {{QStringLiteral("path"), path}, {QStringLiteral("error"), error}});
    m_editor.ShowBox(QStringLiteral("打开族"), error);
    // The project waits masked for the end of the edit: give it back at once.
    SendEnd(static_cast<std::int32_t>(qolt::OperationType::CancelEdit), nullptr, {});
    if (StartedForInplace()) {
        if (m_editor.Window())
            m_editor.Window()->hide();
        m_lingerTimer.start(kLingerMs);
    }
}

void InplaceEditConversation::LogStarted(const qolt::InplaceEditSharedContent& content, const QString& path)
{
    QJsonArray views;
    for (const auto& v : content.GetViewInfos())
        if (v)
            views.append(Q(v->GetViewName()));
    const QString category = Q(qolt::GuidUtils::ToString(content.GetCategoryId().GetGuid(), false, true));
    EditorLog::Info(QStringLiteral("in-place edit of family %1 at (%2, %3, %4), project on port %5")
                        .arg(m_session->Name())
                        .arg(content.GetInsertionPoint().X())
                        .arg(content.GetInsertionPoint().Y())
                        .arg(content.GetInsertionPoint().Z())
                        .arg(m_projectPort));
    EditorLog::Event(QStringLiteral("inplace-started"),
                     {{QStringLiteral("family"), m_session->Name()},
                      {QStringLiteral("path"), path},
                      {QStringLiteral("creating"), path.isEmpty()},
                      {QStringLiteral("category"), category},
                      {QStringLiteral("insertionPoint"), PointJson(content.GetInsertionPoint())},
                      {QStringLiteral("currentView"), Q(content.GetCurrentViewName())},
                      {QStringLiteral("views"), views},
                      {QStringLiteral("editingElementId"), double(content.GetEditingElementId().AsInt64())},
                      {QStringLiteral("projectPort"), m_projectPort}});
}

// The view the user works in, and a 3D view beside it, asked for first.
void InplaceEditConversation::RequestInitialViews(const qolt::InplaceEditSharedContent& content)
{
    const qolt::InplaceEditSharedModelViewInfo* current = FindView(Q(content.GetCurrentViewName()));
    if (!current)
        for (const auto& v : content.GetViewInfos())
            if (v && !current)
                current = v.get();
    const qolt::InplaceEditSharedModelViewInfo* threeD = nullptr;
    for (const auto& v : content.GetViewInfos())
        if (v && !threeD && v.get() != current && v->GetBuiltInViewType() == qolt::BuiltInViewType::ThreeD)
            threeD = v.get();
    m_currentViewName = current ? Q(current->GetViewName()) : QString();
    for (const auto* v : {current, threeD})
        if (v) {
            m_requests.push_back({Q(v->GetViewName()), true, nullptr});
            ++m_initialOpen;
        }
}

bool InplaceEditConversation::OpenFamily(const qolt::InplaceEditSharedContent& content, QString* errorText)
{
    const QString path = Q(content.GetEditFamilyFilePath());
    if (!path.isEmpty()) {
        if (!m_session->Open(path, errorText))
            return false;
    } else {
        QString name = Q(content.GetFamilyName()).trimmed();
        if (name.isEmpty())
            name = NextFreeFamilyName(FamilyEditConversation::WorkFolder(), {});
        if (!IsValidFamilyName(name, errorText))
            return false;
        m_session->CreateNew(name, content.GetCategoryId(), true);
    }
    // The in-place family goes back with FinishEdit, never with a load into a project.
    m_session->SetProject(QString(), QString());
    return true;
}

const qolt::InplaceEditSharedModelViewInfo* InplaceEditConversation::FindView(const QString& viewName) const
{
    if (!m_content)
        return nullptr;
    for (const auto& v : m_content->GetViewInfos())
        if (v && Q(v->GetViewName()) == viewName)
            return v.get();
    return nullptr;
}

void InplaceEditConversation::AskNext()
{
    while (m_running && !m_requestOut && !m_requests.empty()) {
        m_current = std::move(m_requests.front());
        m_requests.pop_front();
        const qolt::InplaceEditSharedModelViewInfo* view = FindView(m_current.viewName);
        m_editor.Fault(QStringLiteral("before-RequestViewData"));
        auto request = view ? CopyViewInfo(*view) : nullptr;
        const bool ok = request && m_editor.Send(m_projectPort, kInplaceEditFunction,
                                                 static_cast<std::int32_t>(qolt::OperationType::RequestViewData),
                                                 request.get(),
                                                 {{QStringLiteral("view"), m_current.viewName},
                                                  {QStringLiteral("viewType"), Q(view->GetViewTypeName())}});
        if (view)
            EditorLog::Event(QStringLiteral("view-requested"), {{QStringLiteral("view"), m_current.viewName},
                                                                {QStringLiteral("viewType"), Q(view->GetViewTypeName())},
                                                                {QStringLiteral("ok"), ok}});
        if (!ok) {
            EditorLog::Warn(view ? QStringLiteral("the request for view %1 could not be sent").arg(m_current.viewName)
                                 : QStringLiteral("the project has no view %1").arg(m_current.viewName));
            ViewRequest failed = std::move(m_current);
            if (failed.initial)
                --m_initialOpen;
            if (failed.done)
                failed.done(false);
            CheckContextReady();
            continue;
        }
        m_requestOut = true;
        m_answerTimer.start(kViewAnswerMs);
        m_editor.Fault(QStringLiteral("after-RequestViewData"));
    }
}

void InplaceEditConversation::OnViewData(qolt::OwnerPtr<qolt::NdbObject> message)
{
    std::shared_ptr<qolt::InplaceEditSharedViewContent> content;
    if (message && message->QueryObject(qolt::InplaceEditSharedViewContent::ClassType()))
        content.reset(static_cast<qolt::InplaceEditSharedViewContent*>(message.release()));
    if (!m_running) {
        EditorLog::Info(QStringLiteral("view data while no in-place edit runs: ignored"));
        return;
    }
    if (!m_requestOut) {
        // Unasked: kept when it names one of the project's views.
        if (!content || !FindView(Q(content->GetViewName()))) {
            EditorLog::Warn(QStringLiteral("view data nobody asked for is ignored"));
            return;
        }
        m_current = {Q(content->GetViewName()), false, nullptr};
        m_requestOut = true;
    }
    // One request is out at a time: this is its answer, whatever view it names.
    Answered(m_current.viewName, std::move(content));
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::ViewData);
}

// By value: the name is often the current request's, which is taken apart below.
void InplaceEditConversation::Answered(QString viewName, std::shared_ptr<qolt::InplaceEditSharedViewContent> content)
{
    m_answerTimer.stop();
    m_requestOut = false;
    ViewRequest request = std::move(m_current);
    m_current = ViewRequest();
    if (!content) {
        EditorLog::Event(QStringLiteral("view-received"), {{QStringLiteral("view"), viewName}, {QStringLiteral("empty"), true}});
        if (request.initial)
            --m_initialOpen;
        if (request.done)
            request.done(false);
        CheckContextReady();
        AskNext();
        return;
    }
    const qolt::InplaceEditSharedModelViewInfo* view = FindView(viewName);
    const SceneCamera camera = MakeSceneCamera(content->GetCameraInfo(), view, m_content->GetInsertionPoint());
    // Drawing a large view takes a while: it is done off the GUI thread, which goes on
    // answering the project (its heartbeats too).
    ++m_building[viewName];
    QPointer<InplaceEditConversation> self(this);
    const int generation = m_generation;
    auto pending = std::make_shared<ViewRequest>(std::move(request));
    // The view is drawn there too, at the size it has or will have, so that taking it in costs
    // the GUI thread no more than showing a picture.
    QSize drawSize;
    std::vector<SceneTriangle> family;
    if (EditorMainWindow* window = m_editor.Window()) {
        // A view's tab takes the size of the family's plan beside it.
        const InplaceContextView* shown = window->FindInplaceView(viewName);
        drawSize = shown ? shown->size() : window->ShapeView()->size();
        family = BuildFamilyTriangles(m_session->Data(), m_session->Shape());
    }
    QThreadPool::globalInstance()->start([self, generation, viewName, content, camera, pending, drawSize, family] {
        auto context = std::make_shared<InplaceContext>(BuildInplaceContext(*content));
        context->viewName = viewName;
        context->camera = camera;
        std::shared_ptr<const InplaceContextView::Picture> picture;
        if (drawSize.isValid())
            picture = InplaceContextView::Draw(context, family, drawSize);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, viewName, context, pending, picture] {
                if (!self)
                    return;
                if (--self->m_building[viewName] <= 0)
                    self->m_building.erase(viewName);
                if (generation != self->m_generation || !self->m_running)
                    return;
                self->Drawn(viewName, context, picture);
                if (pending->initial)
                    --self->m_initialOpen;
                if (pending->done)
                    pending->done(true);
                self->CheckContextReady();
            },
            Qt::QueuedConnection);
    });
    AskNext();
}

void InplaceEditConversation::Drawn(const QString& viewName, std::shared_ptr<InplaceContext> context,
                                    std::shared_ptr<const InplaceContextView::Picture> picture)
{
    EditorLog::Event(QStringLiteral("view-received"), {{QStringLiteral("view"), viewName},
                                                       {QStringLiteral("empty"), false},
                                                       {QStringLiteral("hasCamera"), context->camera.fromProjectCamera},
                                                       {QStringLiteral("elements"), context->elements},
                                                       {QStringLiteral("styles"), context->styles},
                                                       {QStringLiteral("materials"), context->materials},
                                                       {QStringLiteral("triangles"), double(context->totalTriangles)},
                                                       {QStringLiteral("drawnTriangles"), int(context->triangles.size())},
                                                       {QStringLiteral("skipped"), context->skippedNodes}});
    m_contexts[viewName] = context;
    if (EditorMainWindow* window = m_editor.Window()) {
        InplaceContextView* view = window->InplaceView(viewName);
        if (picture) {
            view->SetPicture(picture, BuildFamilyTriangles(m_session->Data(), m_session->Shape()));
        } else {
            view->SetContext(context);
            view->SetFamily(BuildFamilyTriangles(m_session->Data(), m_session->Shape()));
        }
        if (viewName == m_currentViewName)
            window->ShowInplaceView(viewName);
    }
}

void InplaceEditConversation::CheckContextReady()
{
    if (!m_running || m_contextReadyReported || m_initialOpen > 0)
        return;
    m_contextReadyReported = true;
    EditorLog::Event(QStringLiteral("context-ready"),
                     {{QStringLiteral("views"), int(m_contexts.size())}, {QStringLiteral("current"), m_currentViewName}});
    m_editor.RunRule(EditorEvent::ContextReady());
}

bool InplaceEditConversation::RequestView(const QString& viewName, DoneCallback done, QString* errorText)
{
    if (!m_running) {
        *errorText = QStringLiteral("no in-place edit runs");
        return false;
    }
    if (!FindView(viewName)) {
        *errorText = QStringLiteral("the project has no view %1").arg(viewName);
        return false;
    }
    m_requests.push_back({viewName, false, std::move(done)});
    AskNext();
    return true;
}

bool InplaceEditConversation::ShowView(const QString& viewName, QString* errorText)
{
    EditorMainWindow* window = m_editor.Window();
    if (!m_running || !m_contexts.count(viewName) || !window) {
        *errorText = QStringLiteral("view %1 has not been received").arg(viewName);
        return false;
    }
    window->ShowInplaceView(viewName);
    EditorLog::Event(QStringLiteral("view-shown"), {{QStringLiteral("view"), viewName}});
    Journal(QStringLiteral("view"), {QStringLiteral("view"), viewName});
    return true;
}

const InplaceContext* InplaceEditConversation::Context(const QString& viewName) const
{
    auto it = m_contexts.find(viewName);
    return it == m_contexts.end() ? nullptr : it->second.get();
}

void InplaceEditConversation::RefreshFamily()
{
    EditorMainWindow* window = m_editor.Window();
    if (!m_running || !window || m_contexts.empty())
        return;
    const std::vector<SceneTriangle> family = BuildFamilyTriangles(m_session->Data(), m_session->Shape());
    for (const auto& kv : m_contexts)
        if (InplaceContextView* view = window->FindInplaceView(kv.first))
            view->SetFamily(family);
}

void InplaceEditConversation::OnProjectWindowActivated()
{
    EditorLog::Info(QStringLiteral("the user turned to the project window: the editor comes to the front"));
    EditorLog::Event(QStringLiteral("project-window-activated"));
    m_editor.BringToFront();
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::ProjectWindowActivated);
}

void InplaceEditConversation::OnCancelledByProject()
{
    if (!m_running) {
        EditorLog::Info(QStringLiteral("the project ended an in-place edit that is not running here"));
        return;
    }
    const QString family = m_session->Name();
    EditorLog::Info(QStringLiteral("the project ended the in-place edit of %1").arg(family));
    EditorLog::Event(QStringLiteral("inplace-ended-by-project"), {{QStringLiteral("family"), family}});
    // A finish handed over holds the work in its file, which the project did not take: told as
    // such. A finish's file being written holds it too. Otherwise unsaved work is asked about as
    // on closing the editor; kept, the family stays open here on its own: nothing is lost.
    if (m_awaitingAnswer)
        FinishAnswered(-1, QString());
    const bool keep = !m_finishing && m_running && !m_editor.MayDropChanges(EditorText("结束在位编辑"));
    End(keep);
    if (keep) {
        m_lingerTimer.stop();
        m_editor.BringToFront();
        if (EditorMainWindow* window = m_editor.Window())
            window->ShowNotice(EditorText("项目已结束在位编辑。族“%1”的修改未保存，仍在此打开。").arg(family));
        return;
    }
    // The project is gone or going: nothing is left for an editor started for the edit to answer.
    // A finish's file being written is finished first: the exit waits for the thread pool.
    if (!StartedForInplace())
        return;
    m_lingerTimer.stop();
    m_editor.Quit(0);
}

void InplaceEditConversation::OnJournal(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* content = message ? static_cast<const qolt::InplaceEditSharedJournalContent*>(
                                        message->QueryObject(qolt::InplaceEditSharedJournalContent::ClassType()))
                                  : nullptr;
    if (!content) {
        EditorLog::Warn(QStringLiteral("Journal without a journal line dropped"));
        return;
    }
    EditorLog::Info(QStringLiteral("journal line from the project: %1 entries").arg(content->GetJournalMessage().size()));
    EditorLog::Event(QStringLiteral("journal-received"), {{QStringLiteral("entries"), JournalJson(content->GetJournalMessage())}});
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::Journal);
}

void InplaceEditConversation::OnEdited(const QString& action, const QStringList& fields)
{
    Journal(action, fields);
}

void InplaceEditConversation::Journal(const QString& action, const QStringList& fields)
{
    if (!m_running)
        return;
    JournalLine line;
    line[L"action"] = action.toStdWString();
    for (int i = 0; i + 1 < fields.size(); i += 2)
        line[fields.at(i).toStdWString()] = fields.at(i + 1).toStdWString();
    SendJournal(std::move(line));
}

bool InplaceEditConversation::SendJournal(JournalLine line)
{
    if (!m_running || m_projectPort == 0)
        return false;
    line[L"app"] = L"AppComponentEditor";
    line[L"seq"] = std::to_wstring(++m_journalSeq);
    qolt::InplaceEditSharedJournalContent content;
    content.SetJournalMessage(line);
    const bool ok = m_editor.Send(m_projectPort, kInplaceEditFunction,
                                  static_cast<std::int32_t>(qolt::OperationType::Journal), &content);
    EditorLog::Event(QStringLiteral("journal-sent"), {{QStringLiteral("entries"), JournalJson(line)}, {QStringLiteral("ok"), ok}});
    return ok;
}

bool InplaceEditConversation::BeginSaveFamily(FamilySession::PendingSave& pending, QString* errorText)
{
    QString folder = FamilyEditConversation::WorkFolder();
    if (m_session->FilePath().isEmpty() && !folder.isEmpty()) {
        // A new family keeps its name as the file's name; a file of that name left by an
        // earlier edit (and perhaps loaded into another project) is never written over.
        const QString name = m_session->Name();
        QString candidate = folder;
        for (int n = 2; QFileInfo::exists(QDir(candidate).filePath(name + QStringLiteral(".cvfam"))); ++n)
            candidate = QDir(folder).filePath(QStringLiteral("%1-%2").arg(name).arg(n));
        folder = candidate;
    }
    if (!m_session->BeginSave(folder, pending, errorText)) {
        EditorLog::Warn(QStringLiteral("cannot save family %1: %2").arg(m_session->Name(), *errorText));
        return false;
    }
    return true;
}

bool InplaceEditConversation::Finish(QString* errorText)
{
    if (!m_running) {
        *errorText = QStringLiteral("no in-place edit runs");
        return false;
    }
    if (m_finishing) {
        *errorText = QStringLiteral("the family is being saved for the finish");
        return false;
    }
    auto pending = std::make_shared<FamilySession::PendingSave>();
    if (!BeginSaveFamily(*pending, errorText)) {
        m_editor.ShowBox(QStringLiteral("保存族"), *errorText);
        return false;
    }
    // The file is written off the GUI thread: a disk that is slow for a moment must not keep
    // the project's heartbeats unanswered, or the project takes the editor for dead and drops
    // the finish. The family stays as it is until the file is written.
    SetFinishing(true);
    EditorLog::Event(QStringLiteral("finish-saving"), {{QStringLiteral("family"), m_session->Name()},
                                                       {QStringLiteral("path"), pending->path}});
    QPointer<InplaceEditConversation> self(this);
    const int generation = m_generation;
    const int slowMs = m_editor.SlowSaveMs();
    QThreadPool::globalInstance()->start([self, generation, pending, slowMs] {
        if (slowMs > 0)
            QThread::msleep(static_cast<unsigned long>(slowMs));
        auto error = std::make_shared<QString>();
        const bool ok = FamilySession::WritePending(*pending, error.get());
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, pending, ok, error] {
                if (self)
                    self->Saved(generation, *pending, ok, *error);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void InplaceEditConversation::Saved(int generation, const FamilySession::PendingSave& pending, bool ok,
                                    const QString& error)
{
    if (generation != m_generation || !m_running) {
        SetFinishing(false);
        EditorLog::Warn(QStringLiteral("the in-place edit ended while its family was saved: no finish sent"));
        return;
    }
    if (!ok) {
        SetFinishing(false);
        EditorLog::Warn(QStringLiteral("cannot save family %1: %2").arg(m_session->Name(), error));
        m_editor.ShowBox(QStringLiteral("保存族"), error);
        return;
    }
    m_session->EndSave(pending);
    const QString saved = pending.path;
    EditorLog::Event(QStringLiteral("saved"), {{QStringLiteral("family"), m_session->Name()}, {QStringLiteral("path"), saved}});
    Journal(QStringLiteral("finish"), {QStringLiteral("family"), m_session->Name()});
    m_editor.Fault(QStringLiteral("before-FinishEdit"));
    qolt::EditFamilySharedContent content;
    content.SetEditFamilyFilePath(saved.toStdWString());
    content.SetFamilyName(m_session->Name().toStdWString());
    const QString family = m_session->Name();
    const bool sent = SendEnd(static_cast<std::int32_t>(qolt::OperationType::FinishEdit), &content,
                              {{QStringLiteral("file"), saved}, {QStringLiteral("familyName"), family}});
    if (!sent) {
        SetFinishing(false);
        EditorLog::Event(QStringLiteral("inplace-finished"), {{QStringLiteral("family"), family},
                                                              {QStringLiteral("path"), saved},
                                                              {QStringLiteral("ok"), false},
                                                              {QStringLiteral("outcome"), QStringLiteral("not-sent")}});
        m_editor.ShowBox(QStringLiteral("完成编辑"), QStringLiteral("不能把族交给项目。"));
        return;
    }
    // Handed over, not yet taken: the project answers once it has loaded the family, or says
    // why it did not.
    m_awaitingAnswer = true;
    m_finishedFamily = family;
    m_finishedPath = saved;
    m_finishAnswerTimer.start(kFinishAnswerMs);
}

void InplaceEditConversation::OnFinishAnswer(qolt::OwnerPtr<qolt::NdbObject> message)
{
    const auto* answer = message ? static_cast<const qolt::InplaceEditSharedFinishAnswer*>(
                                       message->QueryObject(qolt::InplaceEditSharedFinishAnswer::ClassType()))
                                 : nullptr;
    if (!answer) {
        EditorLog::Warn(QStringLiteral("FinishEditAnswer without its content dropped"));
        return;
    }
    if (!m_awaitingAnswer) {
        EditorLog::Warn(QStringLiteral("an answer to a finish that is not awaited dropped (%1)")
                            .arg(OutcomeName(int(answer->GetOutcome()))));
        return;
    }
    FinishAnswered(int(answer->GetOutcome()), Q(answer->GetProjectName()));
}

void InplaceEditConversation::FinishAnswered(int outcome, const QString& projectName)
{
    m_finishAnswerTimer.stop();
    m_awaitingAnswer = false;
    SetFinishing(false);
    const bool loaded = outcome == int(qolt::InplaceEditSharedFinishAnswer::Outcome::Loaded);
    EditorLog::Event(QStringLiteral("inplace-finished"), {{QStringLiteral("family"), m_finishedFamily},
                                                          {QStringLiteral("path"), m_finishedPath},
                                                          {QStringLiteral("ok"), loaded},
                                                          {QStringLiteral("outcome"), OutcomeName(outcome)},
                                                          {QStringLiteral("project"), projectName}});
    EditorMainWindow* window = m_editor.Window();
    if (loaded) {
        if (window)
            window->ShowNotice(projectName.isEmpty() ? EditorText("已载入到项目")
                                                     : EditorText("已载入到 %1").arg(projectName));
    } else {
        const QString text = NotLoadedText(outcome).arg(QDir::toNativeSeparators(m_finishedPath));
        if (window)
            window->ShowNotice(text);
        m_editor.ShowBox(QStringLiteral("完成编辑"), text);
    }
    End();
}

void InplaceEditConversation::OnGivenUp()
{
    if (!m_running) {
        EditorLog::Info(QStringLiteral("the project no longer watches an edit that has ended"));
        return;
    }
    TellNotWatched(QStringLiteral("given-up"),
                   EditorText("项目认为族编辑器没有响应，已不再等待这次在位编辑。完成编辑时，族仍会交给项目载入。"));
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::EditGivenUp);
}

void InplaceEditConversation::CheckProjectWatches()
{
    const qint64 now = QDeadlineTimer::current().deadline();
    const qint64 sinceLastCheck = now - m_lastCheckMs;
    m_lastCheckMs = now;
    if (!m_running || m_finishing || m_toldNotWatched)
        return;
    const qolt::ProcessServer* pServer = qolt::ProcessServer::GetInstance();
    const qint64 lastHeartbeat = pServer ? pServer->GetLastHeartbeatAnsweredMs() : 0;
    // Only a project that has checked on this edit can stop doing so; and after this editor was
    // stopped itself, the project's next check may still be on its way.
    if (lastHeartbeat < m_startedMs || sinceLastCheck > 2 * kWatchCheckMs)
        return;
    if (now - lastHeartbeat < kProjectSilentMs)
        return;
    EditorLog::Warn(QStringLiteral("the project has not checked on the editor for %1 ms").arg(now - lastHeartbeat));
    TellNotWatched(QStringLiteral("project-silent"),
                   EditorText("项目已有一段时间没有检查族编辑器，它可能已关闭或没有响应。完成编辑时会告诉你族是否已载入。"));
}

void InplaceEditConversation::TellNotWatched(const QString& event, const QString& text)
{
    if (m_toldNotWatched)
        return;
    m_toldNotWatched = true;
    EditorLog::Event(event, {{QStringLiteral("family"), m_session->Name()}});
    if (EditorMainWindow* window = m_editor.Window())
        window->ShowNotice(text);
    m_editor.ShowBox(QStringLiteral("在位编辑"), text);
}

void InplaceEditConversation::SetFinishing(bool finishing)
{
    m_finishing = finishing;
    if (EditorMainWindow* window = m_editor.Window())
        window->setEnabled(!finishing);
}

bool InplaceEditConversation::Cancel(QString* errorText)
{
    if (!m_running) {
        *errorText = QStringLiteral("no in-place edit runs");
        return false;
    }
    if (m_finishing) {
        *errorText = QStringLiteral("the family is being saved for the finish");
        return false;
    }
    Journal(QStringLiteral("cancel"), {QStringLiteral("family"), m_session->Name()});
    m_editor.Fault(QStringLiteral("before-CancelEdit"));
    const QString family = m_session->Name();
    const bool ok = SendEnd(static_cast<std::int32_t>(qolt::OperationType::CancelEdit), nullptr, {});
    EditorLog::Event(QStringLiteral("inplace-cancelled"), {{QStringLiteral("family"), family}, {QStringLiteral("ok"), ok}});
    // Given up either way: a project that missed the message sees the editor end.
    End();
    return true;
}

bool InplaceEditConversation::SendEnd(std::int32_t operation, const qolt::NdbObject* content, QJsonObject fields)
{
    return m_projectPort != 0 && m_editor.Send(m_projectPort, kInplaceEditFunction, operation, content, std::move(fields));
}

bool InplaceEditConversation::StartedForInplace() const
{
    return m_editor.Options().readyReceiverFunctionType == kInplaceEditFunction;
}

void InplaceEditConversation::End(bool keepFamily)
{
    if (!m_running)
        return;
    m_running = false;
    m_watchTimer.stop();
    ++m_generation;
    m_requests.clear();
    m_requestOut = false;
    m_answerTimer.stop();
    m_initialOpen = 0;
    m_contexts.clear();
    m_start.reset();
    m_content = nullptr;
    m_familyKey.clear();
    if (!keepFamily)
        m_session->Close();
    if (EditorMainWindow* window = m_editor.Window())
        window->SetInplaceMode(false);
    if (keepFamily)
        return;
    if (StartedForInplace()) {
        // Started for this edit: the window goes, the editor follows once the project has read
        // the last message.
        if (m_editor.Window())
            m_editor.Window()->hide();
        m_editor.ReportWindowState();
        m_lingerTimer.start(kLingerMs);
    }
}

} // namespace cv
