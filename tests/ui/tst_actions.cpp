// The action manager and the pick-point child action, driven as a user or a script would.
#include "TestSupport.h"
#include "UiTestFixture.h"

#include "cv/CmdStatusUtils.h"
#include "cv/CvActionBase.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/ICommandManager.h"
#include "qolt/IPickPointAction.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "ui/Canvas.h"

#include <QTest>

#include <functional>

using namespace qolt;
using corvid::test::WaitFor;

namespace {

// What a pick parent saw, kept by the test: the parent is gone by the time it is read.
struct PickSeen {
    // Set by the parent's destructor, so it marks the end of the whole run; the tests wait on it
    // before they read the rest.
    bool destroyed = false;
    // A count rather than a flag, so a second notification would show.
    int childFinishedCalls = 0;
    IUiView* childView = nullptr;
    ActionFinishStatus childStatus = ActionFinishStatus::Unfinished;
    // A copy of the parent's member, taken in the callback because the member dies with the
    // parent.
    Vector3d pickedAtFinish;
    bool cancelledAtFinish = false;
    // None stands both for no snap object at all and for a snap of that type.
    SnapType snapAtFinish = SnapType::None;
};

// Used like the add-in's pick-origin action uses the host: a child pick started from
// InitAction, the result read in OnChildActionFinished.
class PickParent final : public cv::CvActionBase {
public:
    // Neither pointer is owned. The destructor still writes through seen, so it must outlive the
    // action; the preprocessor must last as long as the pick and may be null.
    explicit PickParent(PickSeen* seen, ISnapCandidatesPreprocessor* preprocessor = nullptr)
        : m_seen(seen), m_preprocessor(preprocessor)
    {
    }
    ~PickParent() override { m_seen->destroyed = true; }

    // InitAction returns nothing, so the outcome is kept in started for the test to check.
    void InitAction(IUiView*) override { started = StartPick(); }
    // Clears the last result, lends the addresses of this action's members to a new pick and
    // starts it as a child. The pick reports through those members, so they must stay in place
    // while it runs. Returns false when there is no snap context or the child does not start.
    bool StartPick()
    {
        SetPromptMessage(L"请指定构件插入点");
        // The member starts out true and is lowered here, so a true seen at the end was written by
        // the pick.
        m_isUserCancelled = false;
        m_opSnap.reset();
        PickPointExchangeData data(&m_pickedPoint, &m_isUserCancelled, &m_pickedPoints, &m_opSnap, nullptr, 0, false, 1);
        OwnerPtr<IPickPointAction> pick = IPickPointAction::Create(data, nullptr, 0, false, nullptr);
        // The context is held by an owner pointer here, so it is moved back into the pick once the
        // preprocessor is set.
        OwnerPtr<ISnapContext> context = pick->GetSnapContext();
        if (!context)
            return false;
        context->SetSnapCandidatesPreprocessor(m_preprocessor);
        pick->SetSnapContext(std::move(context));
        pick->SetCursorType(GetCursorType());
        return StartChildAction(std::move(pick));
    }
    // Lets the pick survive a change of view. Recorder does not override this, and the view switch
    // test expects it to be cancelled.
    bool IsSupportViewSwitch() const override { return true; }
    void OnChildActionFinished(IUiView* view, const ActionOutput& output) override
    {
        ++m_seen->childFinishedCalls;
        m_seen->childView = view;
        m_seen->childStatus = output.finishStatus;
        // Results must be in place when the parent hears of the end.
        m_seen->pickedAtFinish = m_pickedPoint;
        m_seen->cancelledAtFinish = m_isUserCancelled;
        // The snap pointer was reset before the pick, so it stays null when nothing was snapped
        // to.
        m_seen->snapAtFinish = m_opSnap ? m_opSnap->GetSnapType() : SnapType::None;
        // The parent has nothing left to do. Without this it would stay in the manager and the
        // wait for its destruction would run out.
        MarkFinishStatus(ActionFinishStatus::Successful);
    }

    bool started = false;

private:
    PickSeen* m_seen;
    ISnapCandidatesPreprocessor* m_preprocessor;
    bool m_isUserCancelled = true;
    OwnerPtr<ISnap> m_opSnap;
    // A marker no case picks. The cancel cases expect it back unchanged, which shows that a
    // cancelled pick leaves the point alone.
    Vector3d m_pickedPoint{-1, -1, -1};
    std::vector<Vector3d> m_pickedPoints;
};

// An action that records how it ended.
class Recorder final : public ActionBase {
public:
    // Two flags, because they tell two endings apart: an action that is popped is cancelled and
    // destroyed, one that finishes is only destroyed.
    Recorder(bool* cancelled, bool* destroyed) : m_cancelled(cancelled), m_destroyed(destroyed) {}
    ~Recorder() override { *m_destroyed = true; }
    void ActionCancelled() override { *m_cancelled = true; }

private:
    bool* m_cancelled;
    bool* m_destroyed;
};

// With an empty list there is nothing to snap to, so the pick has to use the bare point under the
// cursor.
class DropAllCandidates final : public ISnapCandidatesPreprocessor {
public:
    void Process(std::vector<SnapCandidate>& candidates) override { candidates.clear(); }
};

class ActionTest : public corvid::test::UiProjectTest {
public:
    IUiView* Plan() const { return ViewOfType(L"PlanViewType"); }
};

// One way of ending a pick and what the parent must then have seen. Either function may be null,
// meaning there is nothing to do at that moment.
struct PickCase {
    const char* name;
    std::function<void(ActionTest&, Canvas&)> before; // before the action starts
    std::function<void(ActionTest&, Canvas&)> during; // while the pick runs
    bool cancelled;
    Vector3d point;
    // Allowed difference per coordinate; 0 demands the exact value.
    double tolerance;
    SnapType snap;
};

// Runs every way of ending a pick through the same parent action and compares what the parent saw
// when its child finished.
TEST_F(ActionTest, PickEndsAsTheUserOrTheScriptSays)
{
    // A vertex of box A: its largest X, smallest Y and top.
    const Vector3d corner3d(1000, 0, 3000);
    const std::vector<PickCase> cases = {
        {"scripted point", [](ActionTest&, Canvas&) { IPickPointAction::PushScriptedPick(Vector3d(12.5, -7, 3)); },
         nullptr, false, Vector3d(12.5, -7, 3), 0, SnapType::None},
        {"scripted cancel", [](ActionTest&, Canvas&) { IPickPointAction::PushScriptedCancel(); }, nullptr, true,
         Vector3d(-1, -1, -1), 0, SnapType::None},
        {"scripted point pushed while picking", nullptr,
         [](ActionTest&, Canvas&) { IPickPointAction::PushScriptedPick(Vector3d(5, 6, 0)); }, false, Vector3d(5, 6, 0), 0,
         SnapType::None},
        {"Esc in the view", nullptr, [](ActionTest&, Canvas& c) { QTest::keyClick(&c, Qt::Key_Escape); }, true,
         Vector3d(-1, -1, -1), 0, SnapType::None},
        {"right click in the view", nullptr,
         [](ActionTest&, Canvas& c) { QTest::mouseClick(&c, Qt::RightButton, Qt::NoModifier, QPoint(50, 50)); }, true,
         Vector3d(-1, -1, -1), 0, SnapType::None},
        {"left click on empty ground of the plan", nullptr,
         [](ActionTest&, Canvas& c) {
             // X = 2000 lies between A, which ends at 1000, and B, which starts at 3000. The click
             // falls on a whole pixel, so the case allows 15 units of rounding.
             QTest::mouseClick(&c, Qt::LeftButton, Qt::NoModifier, c.PixelOf(Vector3d(2000, 500, 0)));
         },
         false, Vector3d(2000, 500, 0), 15.0, SnapType::None},
        {"typed coordinates", nullptr,
         [](ActionTest& t, Canvas&) {
             // Only X and Y are typed; the expected Z of 0 is the height of the plan's level.
             IActionManager::Get()->OnReceiveViewInputData(t.Plan(), L"1234.5, 678");
         },
         false, Vector3d(1234.5, 678, 0), 0, SnapType::None},
        {"click beside a vertex in 3-D snaps to it",
         [](ActionTest& t, Canvas&) { IUiDocumentViewManager::Get()->ActivateUiView(t.ViewOfType(L"View3DViewType")); },
         [corner3d](ActionTest& t, Canvas&) {
             // The canvas passed in is the plan's, fetched before the case switched views, so the
             // 3-D one is looked up here.
             Canvas* c = t.CanvasOf(t.ViewOfType(L"View3DViewType"));
             // The click is 3 pixels right of and 2 below the vertex. With a tolerance of 0, only
             // a point taken from the vertex itself can pass.
             QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, c->PixelOf(corner3d) + QPoint(3, 2));
         },
         false, corner3d, 0, SnapType::Vertex},
    };
    for (const PickCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        // The cases share one project and the last switches to the 3-D view, so each starts by
        // returning to the plan.
        IUiDocumentViewManager::Get()->ActivateUiView(Plan());
        Canvas* canvas = CanvasOf(Plan());
        if (pc.before)
            pc.before(*this, *canvas);
        PickSeen seen;
        auto parent = NewOwner<PickParent>(&seen);
        // Taken before ownership moves to the manager. It is valid only while the action lives, so
        // it is read straight after the start and not after the wait.
        PickParent* p = parent.get();
        ASSERT_TRUE(IActionManager::Get()->StartAction(std::move(parent)));
        ASSERT_TRUE(p->started);
        if (pc.during) {
            // The parent and its child pick.
            ASSERT_EQ(IActionManager::Get()->GetActionCount(), 2);
            pc.during(*this, *canvas);
        }
        ASSERT_TRUE(WaitFor([&] { return seen.destroyed; }, 10000));
        EXPECT_EQ(IActionManager::Get()->GetActionCount(), 0);
        EXPECT_EQ(seen.childFinishedCalls, 1);
        // The current view is the plan, or the 3-D view in the case that switched to it.
        EXPECT_EQ(seen.childView, IUiDocumentViewManager::Get()->GetCurrentUiView());
        EXPECT_EQ(seen.cancelledAtFinish, pc.cancelled);
        EXPECT_EQ(seen.childStatus, pc.cancelled ? ActionFinishStatus::Cancelled : ActionFinishStatus::Successful);
        EXPECT_NEAR(seen.pickedAtFinish.X(), pc.point.X(), pc.tolerance);
        EXPECT_NEAR(seen.pickedAtFinish.Y(), pc.point.Y(), pc.tolerance);
        EXPECT_NEAR(seen.pickedAtFinish.Z(), pc.point.Z(), pc.tolerance);
        EXPECT_EQ(seen.snapAtFinish, pc.snap);
        // Any scripted answer was used up, so none is left to end the next case early.
        EXPECT_EQ(IPickPointAction::GetScriptedPickCount(), 0);
    }
}

// Repeats the click that snaps in the 3-D case above with the candidates removed, so the
// preprocessor is the only cause of a different result.
TEST_F(ActionTest, SnapPreprocessorOfTheParentDecidesTheCandidates)
{
    IUiDocumentViewManager::Get()->ActivateUiView(ViewOfType(L"View3DViewType"));
    Canvas* canvas = CanvasOf(ViewOfType(L"View3DViewType"));
    // Passed as a plain pointer, so it has to outlive the pick.
    DropAllCandidates dropAll;
    PickSeen seen;
    IActionManager::Get()->StartAction(NewOwner<PickParent>(&seen, &dropAll));
    const Vector3d corner(1000, 0, 3000);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, canvas->PixelOf(corner) + QPoint(3, 2));
    ASSERT_TRUE(WaitFor([&] { return seen.destroyed; }, 10000));
    EXPECT_EQ(seen.snapAtFinish, SnapType::None);
    // Unsnapped, the click lands on the work plane (Z = 0), not on the corner.
    EXPECT_NEAR(seen.pickedAtFinish.Z(), 0.0, 1e-6);
}

// Two halves: an action that supports view switches keeps running with its child, then one that
// does not is cancelled by the switch.
TEST_F(ActionTest, ViewSwitchKeepsThePickAndCancelsActionsThatCannotFollow)
{
    PickSeen seen;
    IActionManager::Get()->StartAction(NewOwner<PickParent>(&seen));
    ASSERT_EQ(IActionManager::Get()->GetActionCount(), 2);
    IUiDocumentViewManager::Get()->ActivateUiView(ViewOfType(L"View3DViewType"));
    // Lets work posted by the switch run first, so an ending that came late would be noticed too.
    QCoreApplication::processEvents();
    EXPECT_EQ(IActionManager::Get()->GetActionCount(), 2) << "the pick goes on in the new view";
    IActionManager::Get()->CancelAllActions();
    // No wait here: cancelling has to destroy the actions before it returns.
    EXPECT_TRUE(seen.destroyed);

    bool cancelled = false;
    bool recorderDestroyed = false;
    IActionManager::Get()->StartAction(NewOwner<Recorder>(&cancelled, &recorderDestroyed));
    // The first half left the 3-D view current, so activating the plan is a real switch.
    IUiDocumentViewManager::Get()->ActivateUiView(ViewOfType(L"PlanViewType"));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(recorderDestroyed);
    EXPECT_EQ(IActionManager::Get()->GetActionCount(), 0);
}

// The parent finishes itself while its child still runs. Both must go, and the parent must not
// receive a report from the child it took down.
TEST_F(ActionTest, ParentEndingItselfOnViewSwitchTakesItsChildWithoutBeingTold)
{
    class EndsOnSwitch final : public cv::CvActionBase {
    public:
        explicit EndsOnSwitch(int* told) : m_told(told) {}
        void InitAction(IUiView*) override
        {
            // The last two pointers are null because this test wants neither a point list nor a
            // snap.
            PickPointExchangeData data(&m_point, &m_cancelled, nullptr, nullptr);
            StartChildAction(IPickPointAction::Create(data, nullptr, 0, false, nullptr));
        }
        // Ends the action from inside the switch, with the pick still open above it.
        bool OnViewSwitched(IUiView*) override
        {
            MarkFinishStatus(ActionFinishStatus::Successful);
            return true;
        }
        bool IsSupportViewSwitch() const override { return true; }
        // Counts the reports; the test expects none.
        void OnChildActionFinished(IUiView*, const ActionOutput&) override { ++*m_told; }

    private:
        int* m_told;
        Vector3d m_point;
        bool m_cancelled = false;
    };
    int told = 0;
    IActionManager::Get()->StartAction(NewOwner<EndsOnSwitch>(&told));
    ASSERT_EQ(IActionManager::Get()->GetActionCount(), 2);
    IUiDocumentViewManager::Get()->ActivateUiView(ViewOfType(L"ElevationViewType"));
    // From two actions to none in one switch, with no events processed in between.
    EXPECT_EQ(IActionManager::Get()->GetActionCount(), 0);
    EXPECT_EQ(told, 0);
}

TEST_F(ActionTest, CancelledPickLeavesTheScriptedAnswerForTheNextOne)
{
    PickSeen seen;
    IActionManager::Get()->StartAction(NewOwner<PickParent>(&seen));
    IPickPointAction::PushScriptedPick(Vector3d(1, 2, 3));
    // Cancelled before its queued take runs: the dead action must not take the answer.
    IActionManager::Get()->CancelAllActions();
    ASSERT_TRUE(seen.destroyed);
    // Two passes, so that work posted during the first also gets its chance to take the answer
    // wrongly.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The point pushed for the cancelled pick is still queued.
    EXPECT_EQ(IPickPointAction::GetScriptedPickCount(), 1);

    PickSeen seen2;
    auto parent = NewOwner<PickParent>(&seen2);
    IActionManager::Get()->StartAction(std::move(parent));
    ASSERT_TRUE(WaitFor([&] { return seen2.destroyed; }, 10000));
    // The second pick was given no answer of its own, so (1, 2, 3) can only be the one left over.
    EXPECT_TRUE(seen2.pickedAtFinish.IsAlmostEqualTo(Vector3d(1, 2, 3)));
}

// A command's returned action runs in the manager; the next command pops it.
class ActionCommand final : public CommandBase {
public:
    ActionCommand(const std::wstring& id, bool* cancelled, bool* destroyed)
        : CommandBase(id), m_cancelled(cancelled), m_destroyed(destroyed)
    {
    }
    // Each run hands out a new Recorder. It writes to the same two flags as the command's other
    // runs, so one command serves for one observed run.
    OwnerPtr<IAction> ExecuteCommand(const CommandParameters&) override
    {
        return NewOwner<Recorder>(m_cancelled, m_destroyed);
    }

private:
    bool* m_cancelled;
    bool* m_destroyed;
};

TEST_F(ActionTest, CommandActionsRunInTheManagerAndTheNextCommandPopsThem)
{
    // A pair of flags per command shows which of the two actions ended, and how.
    bool cancelled1 = false, destroyed1 = false, cancelled2 = false, destroyed2 = false;
    ICommandManager* commands = ICommandManager::Get();
    ASSERT_TRUE(commands->AddCommand(L"UiTest", NewOwner<ActionCommand>(L"uiTestFirst", &cancelled1, &destroyed1)));
    ASSERT_TRUE(commands->AddCommand(L"UiTest", NewOwner<ActionCommand>(L"uiTestSecond", &cancelled2, &destroyed2)));

    ASSERT_TRUE(commands->ExecuteCommand(L"uiTestFirst", CommandParameters()));
    ASSERT_NE(IActionManager::Get()->GetCurrentAction(), nullptr);
    // Recorder sets no command id itself, so the id must have been given to it when the command
    // ran.
    EXPECT_EQ(IActionManager::Get()->GetCurrentAction()->GetCommandId(), L"uiTestFirst");

    ASSERT_TRUE(commands->ExecuteCommand(L"uiTestSecond", CommandParameters()));
    // Both flags are set by the time the second command returns: its start popped the first
    // action.
    EXPECT_TRUE(cancelled1);
    EXPECT_TRUE(destroyed1);
    EXPECT_EQ(IActionManager::Get()->GetCurrentAction()->GetCommandId(), L"uiTestSecond");

    // Esc ends the running action the usual way.
    QTest::keyClick(CanvasOf(Plan()), Qt::Key_Escape);
    EXPECT_TRUE(destroyed2);
    EXPECT_FALSE(cancelled2) << "it finished (cancelled status), it was not popped";
    // The fixture's TearDown does not remove commands, and these hold pointers to this test's
    // local flags.
    commands->RemoveCommand(L"uiTestFirst");
    commands->RemoveCommand(L"uiTestSecond");
}

// The answer must follow whichever UI document is current, not which documents are open.
TEST_F(ActionTest, ProjectEnvironmentFollowsTheCurrentUiDocument)
{
    EXPECT_TRUE(cv::CmdStatusUtils::IsInProjectEnvironment());
    IDocument* family = IApplication::Get()->NewDocument(DocumentKind::Family);
    IUiDocumentViewManager::Get()->OpenUiDocument(family);
    // The project is still open here; only the current UI document has changed to the family.
    EXPECT_FALSE(cv::CmdStatusUtils::IsInProjectEnvironment());
    IUiDocumentViewManager::Get()->SwitchCurrentUiDocument(m_uiDoc->GetId(), -1);
    EXPECT_TRUE(cv::CmdStatusUtils::IsInProjectEnvironment());
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    // With no UI document at all the answer is false as well.
    EXPECT_FALSE(cv::CmdStatusUtils::IsInProjectEnvironment());
}

} // namespace
