// qolt::IPickPointAction: picking a point in a view, or typing it.
#include "qolt/IPickPointAction.h"

#include "Canvas.h"
#include "qolt/IJournalClient.h"
#include "qolt/IUiView.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <cmath>
#include <deque>
#include <set>

namespace qolt {

namespace {
// One queued answer for a pick: a point, or a cancel, in which case the point is not read.
struct ScriptedPick {
    bool cancel = false;
    Vector3d point;
};
// A single first-in, first-out queue shared by all pick actions. Answers may be pushed before any
// action runs, and wait here until one takes them.
std::deque<ScriptedPick>& scriptedPicks()
{
    static std::deque<ScriptedPick> picks;
    return picks;
}

class PickPointAction;
// The actions a new scripted answer must wake. The pointers do not own: an action enters in
// InitAction and leaves when cancelled or destroyed.
std::set<PickPointAction*>& runningPicks()
{
    static std::set<PickPointAction*> picks;
    return picks;
}

// Clicks, typed coordinates and scripted answers all end in accept(), which adjusts the point,
// stores it and writes it to the caller. A pick for one point finishes there; a continuous one
// goes on until endByUser() or a cancel from outside.
class PickPointAction final : public IPickPointAction {
public:
    // The exchange data is copied, but the pointers in it still lead to the caller's variables,
    // which must outlive the action. A null config means default settings.
    PickPointAction(const PickPointExchangeData& data, MovingPointCallback callback, int finishedMode,
                    bool isOrthogonalLock, const PickPointActionConfig* config)
        : m_data(data), m_callback(std::move(callback)), m_finishedMode(PickPointFinishedMode(finishedMode)),
          m_orthogonalLock(isOrthogonalLock), m_snapContext(ISnapContext::Create())
    {
        const PickPointActionConfig defaults;
        const PickPointActionConfig& c = config ? *config : defaults;
        m_snapContext->SetSnapEnabled(c.snapEnabled);
        m_snapContext->SetTolerancePixels(c.snapTolerancePixels);
        SetCursorType(CursorType::PickPoint);
    }

    ~PickPointAction() override
    {
        // Leaves the set first, so a later push cannot call a destroyed action; then the marker is
        // taken off the view used last.
        runningPicks().erase(this);
        if (m_view)
            if (auto* canvas = dynamic_cast<Canvas*>(m_view->GetCanvas()))
                canvas->SetMarker(false, QPoint());
    }

    // Hands out a copy, so changes to it take effect only when it is passed to SetSnapContext. A
    // null context there turns snapping off.
    OwnerPtr<ISnapContext> GetSnapContext() const override { return m_snapContext ? m_snapContext->Clone() : nullptr; }
    void SetSnapContext(OwnerPtr<ISnapContext> context) override { m_snapContext = std::move(context); }

    // The view must be set first, as typed and scripted input can arrive without any mouse event
    // to supply one.
    void InitAction(IUiView* pCurrentView) override
    {
        m_view = pCurrentView;
        updatePrompt();
        runningPicks().insert(this);
        // Picks up answers that were queued before this action started; later ones arrive through
        // the set.
        ScheduleScripted();
    }

    // Adds the accepted points to the base output, whatever the finish status is.
    ActionOutput GetActionOutput() const override
    {
        ActionOutput output = ActionBase::GetActionOutput();
        output.points = m_points;
        return output;
    }

    // Raises the caller's flag even when a continuous pick already has points, unlike endByUser(),
    // which counts that as success.
    void ActionCancelled() override
    {
        runningPicks().erase(this);
        if (m_data.pIsUserCancelled)
            *m_data.pIsUserCancelled = true;
    }

    bool OnLButtonDown(IUiView* view, const ViewMouseInput& input) override
    {
        // Only one of the two button handlers accepts, according to the finish mode, so one click
        // gives one point. Both return true in either mode.
        if (m_finishedMode == PickPointFinishedMode::OnButtonDown)
            acceptAt(view, input);
        return true;
    }

    bool OnLButtonUp(IUiView* view, const ViewMouseInput& input) override
    {
        if (m_finishedMode == PickPointFinishedMode::OnButtonUp)
            acceptAt(view, input);
        return true;
    }

    bool OnLButtonDoubleClick(IUiView*, const ViewMouseInput&) override { return true; }
    bool OnRButtonDown(IUiView*, const ViewMouseInput&) override { return true; }

    bool OnRButtonUp(IUiView*, const ViewMouseInput&) override
    {
        // The right button acts on release; its press is taken without effect.
        endByUser();
        return true;
    }

    bool OnMovePoint(IUiView* view, const ViewMouseInput& input) override
    {
        OwnerPtr<ISnap> snap;
        // Uses the same resolve() as a click, so the marker shows the snap a click here would
        // take. Flattening to 2D and the orthogonal lock come later, in accept().
        const Vector3d point = resolve(view, input, snap);
        if (auto* canvas = view ? dynamic_cast<Canvas*>(view->GetCanvas()) : nullptr)
            canvas->SetMarker(true, canvas->PixelOf(point), snap ? snap->GetSnapType() : SnapType::None);
        if (m_callback)
            m_callback(point);
        return true;
    }

    bool OnKeyDown(IUiView*, int key) override
    {
        if (key == Qt::Key_Escape) {
            endByUser();
            return true;
        }
        // Enter ends only a continuous pick; for a single point the key is reported as not
        // handled.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_data.isContinuous) {
            endByUser();
            return true;
        }
        return false;
    }

    bool OnReceiveViewInputData(IUiView*, const std::wstring& input) override
    {
        // "x,y" or "x,y,z" (commas, semicolons or blanks between); Z defaults to the pick plane's.
        const QStringList parts = QString::fromStdWString(input).trimmed().split(
            QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
        // Anything but two or three parts is turned down with nothing changed: "3,,4" gives two
        // parts and passes, "3" does not.
        if (parts.size() != 2 && parts.size() != 3)
            return false;
        double v[3] = {0, 0, 0};
        for (int i = 0; i < parts.size(); ++i) {
            bool ok = false;
            v[i] = parts[i].toDouble(&ok);
            if (!ok || !std::isfinite(v[i]))
                return false;
        }
        // With the last point at height 2.5 and the last-level plane in use, "3,4" becomes (3, 4,
        // 2.5).
        if (parts.size() == 2)
            v[2] = planeOrigin().Z();
        // Typed coordinates are meant exactly, so they skip snapping and carry a snap of type
        // None.
        accept(Vector3d(v[0], v[1], v[2]), ISnap::Create(SnapType::None, Vector3d(v[0], v[1], v[2]), ElementId::InvalidID));
        return true;
    }

    bool OnViewSwitched(IUiView* view) override
    {
        // The points picked so far are kept, so a continuous pick can go on in another view.
        m_view = view;
        return false;
    }
    bool IsSupportViewSwitch() const override { return true; }
    bool PreviewCommand(const std::wstring&) override { return false; }

    // Takes queued scripted answers soon after the action runs; each tick takes one.
    void ScheduleScripted()
    {
        // The pending flag keeps several pushes in a row from starting several timers for the same
        // action.
        if (scriptedPicks().empty() || m_scriptTimerPending || IsFinished())
            return;
        m_scriptTimerPending = true;
        // The zero delay lets the current call return first, so a script cannot finish the action
        // inside InitAction. With m_guard as context, the callback is dropped if the action is
        // destroyed before it runs.
        QTimer::singleShot(0, &m_guard, [this] {
            m_scriptTimerPending = false;
            // Checked again because, in the meantime, the user may have ended the pick, the queue
            // may have been cleared or another action may have taken the answer.
            if (IsFinished() || scriptedPicks().empty())
                return;
            // Copied and removed before it is used, so code run by accept() already sees the queue
            // without it.
            const ScriptedPick pick = scriptedPicks().front();
            scriptedPicks().pop_front();
            if (pick.cancel)
                endByUser();
            else
                accept(pick.point, ISnap::Create(SnapType::None, pick.point, ElementId::InvalidID));
            // Goes on for a continuous pick. A finished one returns at once and leaves the
            // remaining answers for the next action.
            ScheduleScripted();
        });
    }

private:
    // Supplies the height for typed points without Z: the last point's level if asked for and
    // available, otherwise the canvas's default plane. The normal is fetched only because the call
    // returns both.
    Vector3d planeOrigin() const
    {
        if (m_data.snapPlaneType == PickSnapPlaneType::LastPointLevel && !m_points.empty())
            return m_points.back();
        Vector3d origin, normal;
        if (auto* canvas = m_view ? dynamic_cast<Canvas*>(m_view->GetCanvas()) : nullptr)
            canvas->GetDefaultPickPlane(origin, normal);
        return origin;
    }

    // Starts from the view's own point, moves it to the last point's level if asked for, and lets
    // a snap candidate override both.
    Vector3d resolve(IUiView* view, const ViewMouseInput& input, OwnerPtr<ISnap>& snap) const
    {
        Vector3d point = input.point;
        auto* canvas = view ? dynamic_cast<Canvas*>(view->GetCanvas()) : nullptr;
        // Casts the pixel onto the horizontal plane through the last point. The first pick has no
        // such level and keeps the view's point.
        if (canvas && m_data.snapPlaneType == PickSnapPlaneType::LastPointLevel && !m_points.empty())
            point = canvas->PointOnPlane(input.pixelX, input.pixelY, m_points.back(), Vector3d(0, 0, 1));
        // Set before the search, so callers get a snap object even when nothing is near.
        snap = ISnap::Create(SnapType::None, point, ElementId::InvalidID);
        if (canvas && m_snapContext && m_snapContext->IsSnapEnabled()) {
            std::vector<SnapCandidate> candidates =
                canvas->FindSnapCandidates(input.pixelX, input.pixelY, m_snapContext->GetTolerancePixels());
            // Runs before the first candidate is taken, so the preprocessor can influence which
            // one wins.
            if (ISnapCandidatesPreprocessor* preprocessor = m_snapContext->GetSnapCandidatesPreprocessor())
                preprocessor->Process(candidates);
            if (!candidates.empty()) {
                // The candidate replaces the whole point, Z included, so a snap can leave the last
                // point's level.
                point = candidates.front().point;
                snap = ISnap::Create(candidates.front().type, point, candidates.front().elementId);
            }
        }
        return point;
    }

    void acceptAt(IUiView* view, const ViewMouseInput& input)
    {
        // Remembers the clicked view, since planeOrigin() and the destructor's marker cleanup work
        // on it.
        if (view)
            m_view = view;
        OwnerPtr<ISnap> snap;
        const Vector3d point = resolve(view, input, snap);
        accept(point, std::move(snap));
    }

    void accept(Vector3d point, OwnerPtr<ISnap> snap)
    {
        // A click, typed text or script may still arrive after the finish; it must not add a
        // point.
        if (IsFinished())
            return;
        if (m_data.pickPointType == PickPointType::Point2d)
            point.SetZ(0);
        // Needs an earlier point, so the first pick is free. The larger offset wins and a tie
        // keeps X: from (0, 0), the point (5, 2) becomes (5, 0) and (2, 5) becomes (0, 5).
        if (m_orthogonalLock && m_data.isContinuous && !m_points.empty()) {
            const Vector3d last = m_points.back();
            if (std::fabs(point.X() - last.X()) >= std::fabs(point.Y() - last.Y()))
                point.SetY(last.Y());
            else
                point.SetX(last.X());
        }
        // From here on the adjusted point is used, so the caller, the journal and the next lock
        // all see the same one.
        m_points.push_back(point);
        if (m_data.pPickedPoint)
            *m_data.pPickedPoint = point;
        // Appends without clearing, so entries the caller already had stay in front.
        if (m_data.pPickedPoints)
            m_data.pPickedPoints->push_back(point);
        if (m_data.pSnap)
            *m_data.pSnap = std::move(snap);
        if (IJournalClient* journal = IJournalClient::Get())
            journal->Record({{L"Type", L"PickPoint"},
                             {L"Point", QStringLiteral("%1,%2,%3").arg(point.X()).arg(point.Y()).arg(point.Z()).toStdWString()}});
        // The caller's variables are filled before the status is set, so whoever reacts to the
        // finish finds the result in place.
        if (!m_data.isContinuous) {
            MarkFinishStatus(ActionFinishStatus::Successful);
            return;
        }
        updatePrompt();
    }

    // Esc, a right click, or Enter: a continuous pick that has points ends successfully.
    void endByUser()
    {
        if (IsFinished())
            return;
        // Without any points, even a continuous pick falls through and counts as cancelled.
        if (m_data.isContinuous && !m_points.empty()) {
            MarkFinishStatus(ActionFinishStatus::Successful);
            return;
        }
        if (m_data.pIsUserCancelled)
            *m_data.pIsUserCancelled = true;
        if (IJournalClient* journal = IJournalClient::Get())
            journal->Record({{L"Type", L"PickPoint"}, {L"Cancelled", L"1"}});
        MarkFinishStatus(ActionFinishStatus::Cancelled);
    }

    void updatePrompt()
    {
        // Besides a missing list this keeps out an empty one, for which size() - 1 would wrap
        // round to a huge index.
        if (!m_data.pPromptMessages || m_data.pPromptMessages->empty())
            return;
        const auto& prompts = *m_data.pPromptMessages;
        // One prompt per point, with the last one repeated: given two prompts, no points shows
        // index 0, one point shows 1, and five points still show 1.
        SetPromptMessage(prompts[std::min(m_points.size(), prompts.size() - 1)]);
    }

    PickPointExchangeData m_data;
    MovingPointCallback m_callback;
    PickPointFinishedMode m_finishedMode;
    bool m_orthogonalLock;
    OwnerPtr<ISnapContext> m_snapContext;
    // Accepted points in order. The last one sets the level, the orthogonal lock and the next
    // prompt.
    std::vector<Vector3d> m_points;
    IUiView* m_view = nullptr;
    bool m_scriptTimerPending = false;
    // Timers die with the action.
    QObject m_guard;
};
} // namespace

OwnerPtr<IPickPointAction> IPickPointAction::Create(const PickPointExchangeData& exchangeData,
                                                    MovingPointCallback callback, int finishedMode,
                                                    bool isOrthogonalLock, const PickPointActionConfig* config)
{
    return NewOwner<PickPointAction>(exchangeData, std::move(callback), finishedMode, isOrthogonalLock, config);
}

void IPickPointAction::PushScriptedPick(const Vector3d& point)
{
    scriptedPicks().push_back({false, point});
    // All running actions are woken, but an answer is removed by the first timer that fires; the
    // others find what is left.
    for (PickPointAction* pick : runningPicks())
        pick->ScheduleScripted();
}

void IPickPointAction::PushScriptedCancel()
{
    // Cancels queue behind earlier points, so a script can pick some points and then end a
    // continuous pick.
    scriptedPicks().push_back({true, Vector3d()});
    for (PickPointAction* pick : runningPicks())
        pick->ScheduleScripted();
}

void IPickPointAction::ClearScriptedPicks()
{
    // A timer already waiting finds the queue empty and does nothing.
    scriptedPicks().clear();
}

int IPickPointAction::GetScriptedPickCount()
{
    return int(scriptedPicks().size());
}

} // namespace qolt
