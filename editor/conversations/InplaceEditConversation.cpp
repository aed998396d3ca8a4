// The in-place edit conversation (function type 2) on the family editor's side.
#include "InplaceEditConversation.h"
#include "InplaceEditTimes.h"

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

QJsonArray PointJson(const qolt::Vector3d& p)
{
    return QJsonArray{p.X(), p.Y(), p.Z()};
}

// Copies field by field into a new object, because the original belongs to the start message that
// m_content points into. The caller owns the copy and can drop it once it has been handed to Send.
qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo> CopyViewInfo(const qolt::InplaceEditSharedModelViewInfo& v)
{
    qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo> copy(
        new qolt::InplaceEditSharedModelViewInfo(v.GetViewTypeName(), v.GetViewName(), v.GetBuiltInViewType()));
    copy->SetOrigin(v.GetOrigin());
    copy->SetRightDirection(v.GetRightDirection());
    copy->SetUpDirection(v.GetUpDirection());
    copy->SetViewDirection(v.GetViewDirection());
    // The work plane is optional. It is cloned so that the copy and the project's own description
    // each own a separate plane.
    if (v.GetWorkPlane())
        copy->SetWorkPlane(v.GetWorkPlane()->Clone());
    return copy;
}

} // namespace

// Only wires things up; no timer starts here. The answer, linger and finish timers fire once per
// start, while the watch timer repeats every kWatchCheckMs until it is stopped.
InplaceEditConversation::InplaceEditConversation(EditorApplication& editor)
    : m_editor(editor), m_session(editor.Session())
{
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        // The flag is checked again because a timeout only matters while a request is out. Passing
        // null content to Answered takes the same path as an empty answer, so the queue moves on
        // to the next view.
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

// The return value tells the caller whether the operation belongs to this conversation. The
// message is handed on only where a handler reads its content; otherwise it is destroyed on
// return.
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
    // A borrowed pointer into the message. It stays usable because the message is either alive in
    // this function or moved into m_start below, which keeps the object itself in place.
    const auto* content = message ? message->QueryObject(qolt::InplaceEditSharedContent::ClassType()) : nullptr;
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
    // Identifies the family so that a repeated start can be recognised. An existing family uses
    // its path; a new one has none, so one named "A" gets the key "new:A".
    const QString key = path.isEmpty() ? QStringLiteral("new:") + Q(content->GetFamilyName()) : path;
    if (m_running && key == m_familyKey) {
        EditorLog::Info(QStringLiteral("in-place StartEdit for the family being edited: nothing changes"));
        ignore(QStringLiteral("already editing"));
        return;
    }
    // Worked out before the unsaved-changes question and kept in a local, because a refusal must
    // go to the project that asked, while m_projectPort still belongs to the edit that goes on.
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
    // The old edit ends only after the user has agreed to drop changes, and before any of its
    // state is overwritten below.
    End();
    // A failed start may have left the quit timer running; without this stop it would close the
    // editor in the middle of the new edit.
    m_lingerTimer.stop();

    // Set before the family is opened, since a failed open also has to reach this project: SendEnd
    // is given no port of its own.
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
    // Drawings still under way in the thread pool carry the number they started with, so raising
    // it makes results from an earlier edit recognisable as stale.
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

    // This only fills the queue; nothing is sent until AskNext at the end, so the start rule runs
    // before the first view request.
    RequestInitialViews(*content);
    m_editor.RunRuleAfter(kInplaceEditFunction, qolt::OperationType::StartEdit);
    // With no view to ask for, no answer would ever bring the counter down to zero, so the ready
    // report has to be triggered here.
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
    // An editor started for in-place work has nothing left to show. It hides and quits after
    // kLingerMs, unless another StartEdit arrives first and stops the timer.
    if (StartedForInplace()) {
        if (m_editor.Window())
            m_editor.Window()->hide();
        m_lingerTimer.start(kLingerMs);
    }
}

// Runs after OpenFamily, so the session name is the one really used, including a generated one. An
// empty path is what marks the family as being created.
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
    // FindView reads m_content, so that must be set first. If the named view is not listed, the
    // first non-null one takes its place.
    const qolt::InplaceEditSharedModelViewInfo* current = FindView(Q(content.GetCurrentViewName()));
    if (!current)
        for (const auto& v : content.GetViewInfos())
            if (v && !current)
                current = v.get();
    // The first 3D view other than the current one. With views P, T1 and T2, the last two being
    // 3D, current P queues P and T1, while current T1 queues T1 and T2.
    const qolt::InplaceEditSharedModelViewInfo* threeD = nullptr;
    for (const auto& v : content.GetViewInfos())
        if (v && !threeD && v.get() != current && v->GetBuiltInViewType() == qolt::BuiltInViewType::ThreeD)
            threeD = v.get();
    // Holds the view actually chosen, which may be the fallback, because Drawn compares against
    // this name to decide which tab to bring forward.
    m_currentViewName = current ? Q(current->GetViewName()) : QString();
    for (const auto* v : {current, threeD})
        if (v) {
            // The initial mark and the counter go together: each marked request lowers
            // m_initialOpen once when it fails, is answered empty or is drawn. With P and T1
            // queued the counter starts at 2.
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
        // A name of blanks counts as no name and is replaced by the next free one in the work
        // folder.
        QString name = Q(content.GetFamilyName()).trimmed();
        if (name.isEmpty())
            name = NextFreeFamilyName(FamilyEditConversation::WorkFolder(), {});
        // Checked before CreateNew, so an unusable name fails the start without creating a family
        // in the session.
        if (!IsValidFamilyName(name, errorText))
            return false;
        m_session->CreateNew(name, content.GetCategoryId(), true);
    }
    // The in-place family goes back with FinishEdit, never with a load into a project.
    m_session->SetProject(QString(), QString());
    return true;
}

// Matches the exact name and returns the first hit, or null. The pointer reaches into m_content
// and must not be kept beyond the current edit.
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
    // Sends at most one request at a time. The loop repeats only after a failure: if the first of
    // three views is unknown, its callback gets false, the second is sent, and the third waits
    // until Answered calls here again.
    while (m_running && !m_requestOut && !m_requests.empty()) {
        m_current = std::move(m_requests.front());
        m_requests.pop_front();
        const qolt::InplaceEditSharedModelViewInfo* view = FindView(m_current.viewName);
        m_editor.Fault(QStringLiteral("before-RequestViewData"));
        auto request = view ? CopyViewInfo(*view) : nullptr;
        // An unknown view leaves the request null, and the && then stops before Send and before
        // its arguments, which read from view, are evaluated.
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
            // Taken out of m_current before the callback runs, because the callback may call
            // RequestView, which re-enters this function and fills m_current anew. If that sends a
            // request, m_requestOut ends this outer loop too.
            ViewRequest failed = std::move(m_current);
            if (failed.initial)
                --m_initialOpen;
            if (failed.done)
                failed.done(false);
            // A view that could not be requested counts as settled, so it may be the last one the
            // ready report was waiting for.
            CheckContextReady();
            continue;
        }
        // Blocks further sends until Answered clears the flag, whether through the project's data
        // or through the timer started next.
        m_requestOut = true;
        m_answerTimer.start(kViewAnswerMs);
        m_editor.Fault(QStringLiteral("after-RequestViewData"));
    }
}

void InplaceEditConversation::OnViewData(qolt::OwnerPtr<qolt::NdbObject> message)
{
    std::shared_ptr<qolt::InplaceEditSharedViewContent> content;
    // The type is checked before ownership is released into the shared pointer. A message of
    // another type leaves content null and is treated as an empty answer.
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
        // No request is out, so m_current is free to stand in for one. It is not marked initial
        // and has no callback, so Answered can handle it like any other without touching the ready
        // count.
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
    // Moved out and reset first, since the callback and AskNext below may both put a new request
    // into m_current.
    ViewRequest request = std::move(m_current);
    m_current = ViewRequest();
    if (!content) {
        EditorLog::Event(QStringLiteral("view-received"), {{QStringLiteral("view"), viewName}, {QStringLiteral("empty"), true}});
        // Lowered before the ready check, so a timeout or an empty answer cannot hold up the ready
        // report.
        if (request.initial)
            --m_initialOpen;
        if (request.done)
            request.done(false);
        CheckContextReady();
        AskNext();
        return;
    }
    const qolt::InplaceEditSharedModelViewInfo* view = FindView(viewName);
    // Computed here rather than in the worker because it reads m_content, which a new edit may
    // replace while the drawing runs.
    const SceneCamera camera = MakeSceneCamera(content->GetCameraInfo(), view, m_content->GetInsertionPoint());
    // Drawing a large view takes a while: it is done off the GUI thread, which goes on
    // answering the project (its heartbeats too).
    ++m_building[viewName];
    // The conversation may be destroyed before the drawing is done; the guarded pointer then turns
    // null and the result is dropped.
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
        // The triangles are built on the GUI thread and captured by value, so the worker does not
        // read the session while the user edits it.
        family = BuildFamilyTriangles(m_session->Data(), m_session->Shape());
    }
    QThreadPool::globalInstance()->start([self, generation, viewName, content, camera, pending, drawSize, family] {
        auto context = std::make_shared<InplaceContext>(BuildInplaceContext(*content));
        context->viewName = viewName;
        context->camera = camera;
        std::shared_ptr<const InplaceContextView::Picture> picture;
        // A default QSize is invalid, so without a window no picture is drawn and only the context
        // goes back.
        if (drawSize.isValid())
            picture = InplaceContextView::Draw(context, family, drawSize);
        // Posted to qApp, not to self, because self may be gone and is not to be dereferenced on
        // the worker thread. The queued call runs on the GUI thread, where the check below is
        // reliable.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, viewName, context, pending, picture] {
                if (!self)
                    return;
                // Done before the stale check, so drawings of an ended edit are counted off too. A
                // missing entry is harmless: it is created as 0, drops to -1 and is erased.
                if (--self->m_building[viewName] <= 0)
                    self->m_building.erase(viewName);
                // After a replaced edit m_initialOpen belongs to the new one, so a stale result
                // must leave before it is lowered.
                if (generation != self->m_generation || !self->m_running)
                    return;
                // Stores the context first, so that the callback and the ready rule can already
                // find the view through Context and ShowView.
                self->Drawn(viewName, context, picture);
                if (pending->initial)
                    --self->m_initialOpen;
                if (pending->done)
                    pending->done(true);
                self->CheckContextReady();
            },
            Qt::QueuedConnection);
    });
    // The next request goes out while this view is still being drawn. Views may therefore finish
    // in a different order from their answers.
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
    // A view received again replaces its earlier context.
    m_contexts[viewName] = context;
    if (EditorMainWindow* window = m_editor.Window()) {
        InplaceContextView* view = window->InplaceView(viewName);
        if (picture) {
            // The family is built afresh although the picture already contains one, because it may
            // have been edited while the worker was drawing.
            view->SetPicture(picture, BuildFamilyTriangles(m_session->Data(), m_session->Shape()));
        } else {
            view->SetContext(context);
            view->SetFamily(BuildFamilyTriangles(m_session->Data(), m_session->Shape()));
        }
        // Only the user's working view is brought forward, so a 3D view that finishes later does
        // not take over the tab.
        if (viewName == m_currentViewName)
            window->ShowInplaceView(viewName);
    }
}

void InplaceEditConversation::CheckContextReady()
{
    // Reports once per edit; OnStartEdit resets the flag. With two initial views, a timeout takes
    // the counter from 2 to 1 and nothing happens, then the other drawing takes it to 0 and the
    // report goes out. If both fail it still goes out, with 0 views.
    if (!m_running || m_contextReadyReported || m_initialOpen > 0)
        return;
    m_contextReadyReported = true;
    EditorLog::Event(QStringLiteral("context-ready"),
                     {{QStringLiteral("views"), int(m_contexts.size())}, {QStringLiteral("current"), m_currentViewName}});
    m_editor.RunRule(EditorEvent::ContextReady());
}

// False means nothing was queued, errorText is set and done will not be called. After true, done
// may already have run with false, because AskNext tries to send at once when no request is out.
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
    // A view counts as received only once Drawn has stored its context, so one still being drawn
    // is refused here.
    if (!m_running || !m_contexts.count(viewName) || !window) {
        *errorText = QStringLiteral("view %1 has not been received").arg(viewName);
        return false;
    }
    window->ShowInplaceView(viewName);
    EditorLog::Event(QStringLiteral("view-shown"), {{QStringLiteral("view"), viewName}});
    Journal(QStringLiteral("view"), {QStringLiteral("view"), viewName});
    return true;
}

// Returns a borrowed pointer, or null for a view not yet drawn. It should not be kept, since a
// later answer for the same view replaces the context.
const InplaceContext* InplaceEditConversation::Context(const QString& viewName) const
{
    auto it = m_contexts.find(viewName);
    return it == m_contexts.end() ? nullptr : it->second.get();
}

// Runs on each Changed signal of the session. The project's surroundings stay as received; only
// the family triangles are rebuilt, once for all views.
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

} // namespace cv
