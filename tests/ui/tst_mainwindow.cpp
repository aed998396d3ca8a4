// The main window driven like a user: clicks in the view, the edit and command menus, switching
// projects.
#include "TestSupport.h"
#include "UiTestFixture.h"

#include "qolt/DocumentPathUtils.h"
#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IHighlights.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiManager.h"
#include "qolt/ICamera.h"
#include "qolt/IUiView.h"
#include "qolt/IUserTransaction.h"
#include "cv/WrenUiUtils.h"
#include "ui/Canvas.h"
#include "ui/MainWindow.h"
#include "cv/CvActionBase.h"
#include "qolt/IActionManager.h"
#include "qolt/IPickPointAction.h"

#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

using namespace qolt;

namespace {

// Puts a shown main window over the fixture's project and keeps the plan view's canvas at hand.
// The tests act through Click and MenuAction and read the outcome back through Selected, which
// asks the selection service and not the window.
class MainWindowTest : public corvid::test::UiProjectTest {
public:
    void SetUp() override
    {
        UiProjectTest::SetUp();
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        // Pixel positions mean something only once the window is on screen with its final size. A
        // failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_canvas = CanvasOf(ViewOfType(L"PlanViewType"));
        // Brings both boxes onto the canvas; Click refuses a pixel outside it.
        m_canvas->ZoomToFit();
    }
    void TearDown() override
    {
        // The window goes before the project whose views it shows.
        m_window.reset();
        UiProjectTest::TearDown();
    }

    std::set<std::int64_t> Selected() const
    {
        // A set of ids, so neither the order of the references nor several references to one
        // element matter in a comparison.
        std::set<std::int64_t> ids;
        for (const auto& ref : ISelection::Get()->GetSelectedObjects(m_doc))
            ids.insert(ref->GetElementId().AsInt64());
        return ids;
    }
    void Click(const ElementId& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // An invalid id stands for empty ground, taken 5 pixels in from the lower left corner: (5,
        // 595) on a canvas 600 high. An element that is not drawn has the pixel (-1, -1), which
        // the check below turns into a failure.
        const QPoint pixel = id.IsValid() ? m_canvas->PixelOfElement(id) : QPoint(5, m_canvas->height() - 5);
        ASSERT_TRUE(m_canvas->rect().contains(pixel)) << "element " << id.AsInt64() << " is not drawn";
        QTest::mouseClick(m_canvas, Qt::LeftButton, modifiers, pixel);
    }
    // Finds an entry by the beginnings of the menu's title and of its own text, so "撤销" also finds
    // "撤销 添加盒子". Gives null when there is no such menu or entry.
    QAction* MenuAction(const QString& menuTitlePrefix, const QString& textPrefix) const
    {
        for (QAction* top : m_window->menuBar()->actions())
            if (top->menu() && top->text().startsWith(menuTitlePrefix)) {
                // Stands in for the user opening the menu: entries are brought up to date on this
                // signal. Text and enabled state are therefore those of the moment of the call,
                // and a test asks again after each change.
                emit top->menu()->aboutToShow();
                for (QAction* a : top->menu()->actions())
                    if (a->text().startsWith(textPrefix))
                        return a;
            }
        return nullptr;
    }

    std::unique_ptr<MainWindow> m_window;
    Canvas* m_canvas = nullptr;
};

// Runs each row as a series of clicks and compares the selection after the last one. The fourth
// row, for instance, goes from {A} to {A, B} by ctrl on B, then to {B} by ctrl on A.
TEST_F(MainWindowTest, ClickSelectsTheElementUnderTheCursor)
{
    struct Step {
        int box; // 0: empty ground, 1: A, 2: B
        bool ctrl;
    };
    struct Case {
        const char* name;
        std::vector<Step> clicks;
        std::vector<int> selected;
    };
    const std::vector<Case> cases = {
        {"one click selects", {{1, false}}, {1}},
        {"a second click replaces", {{1, false}, {2, false}}, {2}},
        {"ctrl adds", {{1, false}, {2, true}}, {1, 2}},
        {"ctrl on a selected element takes it out", {{1, false}, {2, true}, {1, true}}, {2}},
        {"click on empty ground clears", {{1, false}, {0, false}}, {}},
        {"ctrl on empty ground keeps", {{2, false}, {0, true}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with nothing selected, so the rows do not depend on their order.
        ISelection::Get()->Clear(m_doc);
        for (const Step& click : c.clicks)
            Click(click.box == 0 ? ElementId::InvalidID : click.box == 1 ? m_boxA : m_boxB,
                  click.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        std::set<std::int64_t> expected;
        // Ground (0) never appears in the expected lists, so anything but 1 is B.
        for (int b : c.selected)
            expected.insert((b == 1 ? m_boxA : m_boxB).AsInt64());
        EXPECT_EQ(Selected(), expected);
    }
}

// Takes one committed box back and brings it again, and checks that document, selection, view and
// menu all follow. The document hash compares the whole content, which catches a leftover that a
// look at the one element would miss.
TEST_F(MainWindowTest, UndoAndRedoFromTheEditMenu)
{
    const std::string before = m_doc->GetDocumentHash();
    ElementId added;
    {
        // The inner block lets go of the transaction before the hash of the changed document is
        // taken.
        OwnerPtr<IUserTransaction> t = IUserTransaction::Create(m_doc, L"添加盒子", true);
        ASSERT_NE(t, nullptr);
        added = AddBox(Vector3d(6000, 0, 0), Vector3d(7000, 1000, 3000));
        ASSERT_TRUE(t->Commit());
    }
    const std::string after = m_doc->GetDocumentHash();
    m_window->RefreshAllViews();
    // The new box lies to the right of A and B, from x 6000 to 7000, so the view is fitted again
    // before it can be clicked.
    m_canvas->ZoomToFit();
    // Selected on purpose, so that the undo has a selection to clean up.
    Click(added);
    ASSERT_EQ(Selected(), std::set<std::int64_t>{added.AsInt64()});

    QAction* undo = MenuAction(QStringLiteral("编辑"), QStringLiteral("撤销"));
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    // The entry carries the name the transaction was created with.
    EXPECT_EQ(undo->text(), QStringLiteral("撤销 添加盒子"));
    undo->trigger();
    EXPECT_EQ(m_doc->GetElement(added), nullptr);
    EXPECT_EQ(m_doc->GetDocumentHash(), before);
    EXPECT_TRUE(Selected().empty()) << "the selection must not keep an element the undo removed";
    EXPECT_EQ(m_canvas->PixelOfElement(added), QPoint(-1, -1)) << "the view still draws the removed element";

    // Looked up only after the undo, since the menu lookup is what refreshes the entry.
    QAction* redo = MenuAction(QStringLiteral("编辑"), QStringLiteral("重做"));
    ASSERT_NE(redo, nullptr);
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(m_doc->GetDocumentHash(), after);
    ASSERT_NE(m_doc->GetElement(added), nullptr);
    // Works only if the canvas draws the restored box again, as Click needs its pixel.
    Click(added);
    EXPECT_EQ(Selected(), std::set<std::int64_t>{added.AsInt64()});
    // The one step undone has been redone, so nothing is left to redo.
    EXPECT_FALSE(MenuAction(QStringLiteral("编辑"), QStringLiteral("重做"))->isEnabled());
}

// A command whose state the test sets from outside: it reads the flags through pointers each time
// it is asked, so they can change after it was registered. The variables must outlive the
// registration.
class FlagCommand final : public CommandBase {
public:
    FlagCommand(bool* enabled, bool* visible, int* runs) : CommandBase(L"uiTestFlags"), m_enabled(enabled), m_visible(visible), m_runs(runs) {}
    bool IsEnabled() const override { return *m_enabled; }
    bool IsVisible() const override { return *m_visible; }
    OwnerPtr<IAction> ExecuteCommand(const CommandParameters&) override
    {
        ++*m_runs;
        // No action is handed back, so the command is over when this returns.
        return nullptr;
    }

private:
    bool* m_enabled;
    bool* m_visible;
    int* m_runs;
};

// Registers one command, moves its two flags through three states and opens the menu after each,
// then triggers the entry and counts the run.
TEST_F(MainWindowTest, CommandMenuFollowsTheCommandsAndRunsThem)
{
    bool enabled = false, visible = true;
    int runs = 0;
    ASSERT_TRUE(ICommandManager::Get()->AddCommand(L"UiTestModule", NewOwner<FlagCommand>(&enabled, &visible, &runs)));
    const struct {
        bool enabled, visible;
    } states[] = {{false, true}, {true, true}, {true, false}};
    for (const auto& s : states) {
        enabled = s.enabled;
        visible = s.visible;
        // The entry takes over the command's state when the menu is about to show; without this it
        // would still have that of the round before.
        emit m_window->GetCommandMenu()->aboutToShow();
        // The entry is found by its object name, which is the command's name.
        QAction* action = m_window->findChild<QAction*>(QStringLiteral("uiTestFlags"));
        ASSERT_NE(action, nullptr);
        // A command that cannot run now keeps its place, greyed.
        EXPECT_TRUE(action->isVisible());
        // A hidden command counts as one that cannot run: {false, true} and {true, false} both
        // give a grey entry, only {true, true} an enabled one.
        EXPECT_EQ(action->isEnabled(), s.enabled && s.visible);
    }
    // The last state left the command hidden, and trigger() does nothing on a disabled action.
    enabled = true;
    visible = true;
    emit m_window->GetCommandMenu()->aboutToShow();
    m_window->findChild<QAction*>(QStringLiteral("uiTestFlags"))->trigger();
    EXPECT_EQ(runs, 1);
    // The registered command holds the addresses of this test's local variables, so it has to go
    // before they do.
    ICommandManager::Get()->RemoveCommand(L"uiTestFlags");
}

// Opens a second project beside the fixture's and checks that title, tabs and current view belong
// to the project in front, first after opening and then after a switch through the window menu.
TEST_F(MainWindowTest, SeveralProjectsSwitchFromTheWindowMenu)
{
    EXPECT_EQ(cv::WrenUiUtils::GetWrenMainWindow(), m_window.get());
    IDocument* second = IApplication::Get()->NewDocument(DocumentKind::Project);
    IModelView* plan = IModelView::Create(second, L"PlanViewType", L"二层平面", BuiltInViewType::Plan);
    IUiDocument* uiSecond = IUiDocumentViewManager::Get()->OpenUiDocument(second);
    ASSERT_NE(uiSecond, nullptr);
    const QString secondName = QString::fromStdWString(DocumentPathUtils::GetProjectFileName(second));
    const QString firstName = QString::fromStdWString(DocumentPathUtils::GetProjectFileName(m_doc));
    EXPECT_TRUE(m_window->windowTitle().startsWith(secondName));
    // The tabs hold only the current project's views: one for the new project here, three for the
    // fixture's (plan, 3-D and elevation) after the switch below.
    ASSERT_EQ(m_window->GetViewTabs()->count(), 1);
    EXPECT_EQ(m_window->GetViewTabs()->tabText(0), QStringLiteral("二层平面"));
    EXPECT_EQ(IUiDocumentViewManager::Get()->GetCurrentUiView()->GetModelViewId(), plan->GetElementId());

    // The window menu lists the open projects by file name.
    QAction* first = MenuAction(QStringLiteral("窗口"), firstName);
    ASSERT_NE(first, nullptr);
    first->trigger();
    EXPECT_EQ(IUiDocumentViewManager::Get()->GetCurrentUiDocument(), m_uiDoc);
    EXPECT_TRUE(m_window->windowTitle().startsWith(firstName));
    EXPECT_EQ(m_window->GetViewTabs()->count(), 3);

    // A tab of the first project makes its view current.
    m_window->GetViewTabs()->setCurrentIndex(1);
    // Tabs and GetAllUiViews() run in the same order, so tab 1 is view 1.
    EXPECT_EQ(IUiDocumentViewManager::Get()->GetCurrentUiView(), m_uiDoc->GetAllUiViews()[1]);
}

// Closing a project with unsaved changes asks first; each answer does what it says and nothing
// is lost without one.
TEST_F(MainWindowTest, ClosingAModifiedProjectAsksFirst)
{
    using Answer = MainWindow::UnsavedAnswer;
    // One way the question can end: the answers to queue, whether the project closes, and whether
    // the file then holds the added box.
    struct Case {
        const char* name;
        std::vector<Answer> answers; // none: headless, nobody to ask
        bool closes;
        bool fileHasTheChange;
    };
    const std::vector<Case> cases = {
        {"no answer keeps the project open", {}, false, false},
        {"cancel keeps it open", {Answer::Cancel}, false, false},
        {"discard closes and leaves the file as it was", {Answer::Discard}, true, false},
        {"save writes the change, then closes", {Answer::Save}, true, true},
    };
    const QString folder = corvid::test::TempDir(QStringLiteral("unsaved"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a project of its own in the same window: views closed first, then
        // documents, then the base fixture builds anew. m_doc is replaced by that, but m_canvas is
        // not, so this test does without it.
        IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        IApplication::Get()->CloseAllDocuments();
        UiProjectTest::SetUp();
        const QString path = folder + QStringLiteral("/p.cvproj");
        std::wstring error;
        ASSERT_TRUE(m_doc->SaveAs(path.toStdWString(), &error));
        // The count as it stands in the file, taken before the change that stays unsaved.
        const std::size_t savedCount = m_doc->GetElementCount();
        {
            OwnerPtr<IUserTransaction> t = IUserTransaction::Create(m_doc, L"添加盒子", true);
            AddBox(Vector3d(6000, 0, 0), Vector3d(7000, 1000, 3000));
            ASSERT_TRUE(t->Commit());
        }
        // Queued before the close, because CloseCurrentProject asks and returns within the one
        // call. With no answer queued there is nobody to ask, and the project stays.
        for (Answer a : c.answers)
            MainWindow::PushUnsavedAnswer(a);
        EXPECT_EQ(m_window->CloseCurrentProject(), c.closes);
        const auto open = IApplication::Get()->GetDocuments();
        // Only the address is compared. After a close m_doc may no longer be used, which is why it
        // is read below only when the project stayed open.
        EXPECT_EQ(std::find(open.begin(), open.end(), m_doc) != open.end(), !c.closes);
        if (!c.closes) {
            EXPECT_TRUE(m_doc->IsModified());
            EXPECT_FALSE(m_window->GetStatusOutcomeText().isEmpty()) << "a refused close says why";
        }
        // The queue is shared by the whole class, so an unused answer would go to the next row.
        MainWindow::ClearUnsavedAnswers();
        // What counts is the file, so it is read back. After a cancel m_doc still holds the extra
        // box while the document read here must not.
        IDocument* reread = IApplication::Get()->OpenDocument(path.toStdWString(), &error);
        ASSERT_NE(reread, nullptr) << QString::fromStdWString(error).toStdString();
        // One box is one element: discard leaves savedCount, save gives savedCount + 1.
        EXPECT_EQ(reread->GetElementCount(), c.fileHasTheChange ? savedCount + 1 : savedCount);
        IApplication::Get()->CloseDocument(reread);
    }
}

TEST_F(MainWindowTest, TitleMarkAndPanelsFollowChangesMadeOutsideTheMenus)
{
    std::wstring error;
    const QString path = corvid::test::TempDir(QStringLiteral("title")) + QStringLiteral("/t.cvproj");
    ASSERT_TRUE(m_doc->SaveAs(path.toStdWString(), &error));
    // SaveAs was called on the document directly, so the window is told to catch up before its
    // title is read.
    m_window->SyncWithDocuments();
    EXPECT_EQ(m_window->windowTitle().toStdString(), "t.cvproj - Corvid");
    // A commit made by someone else (a command, another process's load) and seen once the
    // event loop has run.
    {
        OwnerPtr<IUserTransaction> t = IUserTransaction::Create(m_doc, L"添加盒子", true);
        AddBox(Vector3d(6000, 0, 0), Vector3d(7000, 1000, 3000));
        ASSERT_TRUE(t->Commit());
    }
    QEventLoop loop; // waits on its timer, as a running application waits on its events
    // Nothing calls SyncWithDocuments after this commit: the window has to notice it by itself
    // while the loop runs, and the timer ends the loop after 20 ms.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(m_window->windowTitle().toStdString(), "t.cvproj* - Corvid");
}

// A repaint draws the triangles anew only when what they show changed; otherwise it shows the
// last drawing, which must then be exactly what a fresh drawing would give.
TEST_F(MainWindowTest, RepaintsDrawAnewOnlyWhenThePictureChanged)
{
    // grab() makes the widget paint itself whether or not an update was asked for, so each call is
    // one repaint.
    auto paint = [this] { return m_canvas->grab().toImage(); };
    const QImage plain = paint();
    // Sets the selection directly, with no mouse involved that could also change the hovered
    // element. An invalid id leaves the set empty, which clears the selection.
    auto select = [this](const ElementId& id) {
        GraphicsNodeReferenceOwnerPtrSet set;
        if (id.IsValid())
            set.insert(IGraphicsNodeReference::Create(id, GraphicsNodeId(-1), 0));
        ISelection::Get()->ReplaceAll(m_doc, set);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool drawsAnew;
        bool looksPlain; // as at the start
    };
    // The steps build on each other and must keep their order: selecting A again draws nothing new
    // only because the step before selected A, and each undo or zoom back returns to the plain
    // picture.
    const std::vector<Step> steps = {
        {"a refresh of an unchanged view", [this] { m_canvas->Refresh(); }, false, true},
        {"selecting A", [&] { select(m_boxA); }, true, false},
        {"selecting A again", [&] { select(m_boxA); }, false, false},
        {"clearing the selection", [&] { select(ElementId::InvalidID); }, true, true},
        {"highlighting B",
         [this] {
             GraphicsNodeReferenceOwnerPtrVector refs;
             refs.push_back(IGraphicsNodeReference::Create(m_boxB, GraphicsNodeId(-1), 0));
             IHighlights::Get()->ReplaceHighlights(m_doc, refs);
         },
         true, false},
        {"no highlight", [] { IHighlights::Get()->Clear(); }, true, true},
        {"a change undone before the next paint",
         [this] {
             // Committed and undone before any paint, so the document changed twice but the
             // picture did not: the last drawing must be shown again.
             OwnerPtr<IUserTransaction> t = IUserTransaction::Create(m_doc, L"添加盒子", true);
             AddBox(Vector3d(1500, 0, 0), Vector3d(2500, 1000, 3000)); // between A and B
             ASSERT_TRUE(t->Commit());
             ASSERT_TRUE(m_doc->Undo());
         },
         false, true},
        {"a box added",
         [this] {
             // This box stays, so that the next step has something to undo.
             OwnerPtr<IUserTransaction> t = IUserTransaction::Create(m_doc, L"添加盒子", true);
             AddBox(Vector3d(1500, 0, 0), Vector3d(2500, 1000, 3000)); // between A and B
             ASSERT_TRUE(t->Commit());
         },
         true, false},
        {"the box undone", [this] { ASSERT_TRUE(m_doc->Undo()); }, true, true},
        {"zoomed in", [this] { m_canvas->GetCameraImpl().Zoom(1.5); }, true, false},
        {"zoomed back", [this] { m_canvas->GetCameraImpl().Zoom(1 / 1.5); }, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        m_window->SyncWithDocuments(); // as before the event loop waits
        // Read after the sync, so that only a drawing made by the paint below is counted.
        const int before = m_canvas->GetRenderCount();
        const QImage image = paint();
        EXPECT_EQ(m_canvas->GetRenderCount() != before, step.drawsAnew);
        // An exact comparison of the images: zooming by 1.5 and then by 1 / 1.5 has to bring back
        // the very same pixels.
        EXPECT_EQ(image == plain, step.looksPlain);
    }
    // A refresh repaints only when the picture would change: the queued check, then the
    // window's update request, are all the posted events it makes.
    auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    };
    // Delivers what the steps above still have pending, so that it is not counted as a repaint of
    // the refreshes below.
    settle();
    // The render count used above moves only when the triangles are drawn anew; this count tells
    // whether the canvas was repainted at all.
    const int painted = m_canvas->GetPaintCount();
    m_canvas->Refresh();
    m_canvas->Refresh();
    settle();
    EXPECT_EQ(m_canvas->GetPaintCount(), painted) << "nothing changed: no repaint";
    select(m_boxB); // the window refreshes its views
    settle();
    // Exactly one more: several requests for the same change must come down to a single repaint.
    EXPECT_EQ(m_canvas->GetPaintCount(), painted + 1) << "a new selection repaints once";

    // Hidden, the view keeps no picture; shown again, it draws what is there.
    select(m_boxA);
    const QImage selected = paint();
    m_canvas->hide();
    m_canvas->show();
    const int before = m_canvas->GetRenderCount();
    EXPECT_EQ(paint(), selected);
    // The picture was dropped while hidden, so showing it takes one new drawing, even though the
    // selection is the same.
    EXPECT_EQ(m_canvas->GetRenderCount(), before + 1);
}

// Opens a file that is already open and expects the existing UI document to come to the front,
// with no second document loaded.
TEST_F(MainWindowTest, OpeningAnOpenProjectSwitchesToIt)
{
    const QString folder = corvid::test::TempDir(QStringLiteral("reopen"));
    const QString path = folder + QStringLiteral("/first.cvproj");
    std::wstring error;
    // Only a saved project has a path by which it can be recognised.
    ASSERT_TRUE(m_doc->SaveAs(path.toStdWString(), &error));
    IDocument* second = IApplication::Get()->NewDocument(DocumentKind::Project);
    IModelView::Create(second, L"PlanViewType", L"二层平面", BuiltInViewType::Plan);
    IUiDocumentViewManager::Get()->OpenUiDocument(second);
    // The second project has to be in front, or the switch tested below would prove nothing.
    ASSERT_NE(IUiDocumentViewManager::Get()->GetCurrentUiDocument(), m_uiDoc);

    const std::size_t before = IApplication::Get()->GetDocuments().size();
    QString openError;
    // The same file spelled in two ways: the second has a "./" in its path and must still be
    // recognised as the open project.
    for (const QString& name : {path, folder + QStringLiteral("/./first.cvproj")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(m_window->OpenProject(name, &openError), m_uiDoc);
        EXPECT_EQ(IUiDocumentViewManager::Get()->GetCurrentUiDocument(), m_uiDoc);
        EXPECT_EQ(IApplication::Get()->GetDocuments().size(), before);
        // Puts the second project in front again, so that the next spelling has a switch to make
        // too.
        IUiDocumentViewManager::Get()->SwitchCurrentUiDocument(IUiDocumentViewManager::Get()->GetUiDocumentByDbDocument(second)->GetId(), -1);
    }
}

// Goes through the mouse work of a plan view in turn: zooming with the wheel, hovering, selecting
// by a dragged box, and clearing with Esc.
TEST_F(MainWindowTest, ViewNavigationAndBoxSelection)
{
    // The wheel zooms about the cursor: what lies under it stays there.
    const QPoint atA = m_canvas->PixelOfElement(m_boxA);
    const QPoint atBBefore = m_canvas->PixelOfElement(m_boxB);
    // The point of the ground plane (z = 0, normal along z) that lies under the cursor before the
    // zoom.
    const Vector3d underCursor = m_canvas->PointOnPlane(atA.x(), atA.y(), Vector3d(0, 0, 0), Vector3d(0, 0, 1));
    // An angle of 240 is two steps of an ordinary wheel, at 120 each.
    QWheelEvent wheel(QPointF(atA), QPointF(m_canvas->mapToGlobal(atA)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_canvas, &wheel);
    const QPoint afterA = m_canvas->PixelOf(underCursor);
    // Pixels are whole numbers, so a shift of up to 2 is put down to rounding.
    EXPECT_LE((afterA - atA).manhattanLength(), 2) << "the point under the cursor moved";
    // Zooming in moves B further from the fixed point; this also catches a wheel that does
    // nothing, which would pass the check above.
    EXPECT_GT((m_canvas->PixelOfElement(m_boxB) - atA).manhattanLength(), (atBBefore - atA).manhattanLength())
        << "the wheel did not zoom in";
    // Back to the full view, since the boxes dragged below need both elements on the canvas.
    m_canvas->ZoomToFit();

    // The element under the cursor is pre-highlighted.
    QTest::mouseMove(m_canvas, m_canvas->PixelOfElement(m_boxB));
    EXPECT_EQ(m_canvas->GetHoveredElement(), m_boxB);

    const QPoint b = m_canvas->PixelOfElement(m_boxB);
    // Opposite ground corners of the whole scene. Which of them is left or upper on screen is not
    // assumed; the cases sort them with min and max.
    const QPoint aCorner = m_canvas->PixelOf(Vector3d(0, 0, 0)), bFar = m_canvas->PixelOf(Vector3d(4000, 1000, 0));
    struct Case {
        const char* name;
        QPoint from, to;
        std::set<std::int64_t> selected;
    };
    // Distance in pixels by which the dragged boxes start and end outside the scene: with corners
    // at x 100 and 500 the first one runs from 85 to 515.
    const int pad = 15;
    // The direction of the drag decides. Left to right takes what lies wholly inside, so ending in
    // the middle of B leaves B out; right to left takes what is touched, so ending there takes B
    // and does not reach A.
    const std::vector<Case> cases = {
        {"a window around both", QPoint(std::min(aCorner.x(), bFar.x()) - pad, std::min(aCorner.y(), bFar.y()) - pad),
         QPoint(std::max(aCorner.x(), bFar.x()) + pad, std::max(aCorner.y(), bFar.y()) + pad),
         {m_boxA.AsInt64(), m_boxB.AsInt64()}},
        {"a window over part of B takes only what lies inside",
         QPoint(std::min(aCorner.x(), bFar.x()) - pad, std::min(aCorner.y(), bFar.y()) - pad),
         QPoint(b.x(), std::max(aCorner.y(), bFar.y()) + pad), {m_boxA.AsInt64()}},
        {"a crossing box from the right takes what it touches",
         QPoint(std::max(aCorner.x(), bFar.x()) + pad, std::min(aCorner.y(), bFar.y()) - pad),
         QPoint(b.x(), std::max(aCorner.y(), bFar.y()) + pad), {m_boxB.AsInt64()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ISelection::Get()->Clear(m_doc);
        ASSERT_FALSE(m_canvas->HitTest(c.from.x(), c.from.y()).IsValid()) << "the box must start on empty ground";
        QTest::mousePress(m_canvas, Qt::LeftButton, Qt::NoModifier, c.from);
        QTest::mouseMove(m_canvas, (c.from + c.to) / 2);
        QTest::mouseMove(m_canvas, c.to);
        QTest::mouseRelease(m_canvas, Qt::LeftButton, Qt::NoModifier, c.to);
        EXPECT_EQ(Selected(), c.selected);
    }
    // Esc clears.
    QTest::keyClick(m_canvas, Qt::Key_Escape);
    // The last case left B selected, so there was something to clear.
    EXPECT_TRUE(Selected().empty());
}

// Drags with the middle button and tells panning from orbiting by the camera: both move its
// position, but only orbiting turns its direction. Shift orbits in the 3-D view and still pans in
// the plan.
TEST_F(MainWindowTest, MiddleButtonPansPlansAndShiftOrbits3DViews)
{
    struct Case {
        const wchar_t* viewType;
        Qt::KeyboardModifiers modifiers;
        bool turns;
    };
    for (const Case& c : {Case{L"PlanViewType", Qt::ShiftModifier, false}, Case{L"View3DViewType", Qt::NoModifier, false},
                          Case{L"View3DViewType", Qt::ShiftModifier, true}}) {
        SCOPED_TRACE(QString::fromStdWString(c.viewType).toStdString() + (c.modifiers ? " with shift" : ""));
        IUiView* view = ViewOfType(c.viewType);
        IUiDocumentViewManager::Get()->ActivateUiView(view);
        Canvas* canvas = CanvasOf(view);
        canvas->ZoomToFit();
        // Kept as copies, to be compared with the camera after the drag.
        const Vector3d direction = canvas->GetCamera()->GetDirection();
        const Vector3d position = canvas->GetCamera()->GetPosition();
        const QPoint from(canvas->width() / 2, canvas->height() / 2);
        QTest::mousePress(canvas, Qt::MiddleButton, c.modifiers, from);
        // Built by hand because QTest::mouseMove takes no modifiers; the event has to say that the
        // middle button is held and whether Shift is down.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(60, 20)), Qt::NoButton, Qt::MiddleButton, c.modifiers);
        QCoreApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::MiddleButton, c.modifiers, from + QPoint(60, 20));
        EXPECT_EQ(!canvas->GetCamera()->GetDirection().IsAlmostEqualTo(direction, 1e-9), c.turns);
        EXPECT_FALSE(canvas->GetCamera()->GetPosition().IsAlmostEqualTo(position, 1e-9)) << "the camera did not move";
    }
}


// A command whose action asks for a point as the in-place creation does: the prompt is the
// parent's, the pick a child with no prompt of its own.
struct PickResult {
    // Set when the pick ends in either way; cancelled tells the two apart.
    bool finished = false;
    bool cancelled = false;
    Vector3d point;
};

// The parent action: it shows the prompt, leaves the picking to a child action and passes the
// child's outcome to the test's PickResult, which must outlive it.
class PromptedPick final : public cv::CvActionBase {
public:
    explicit PromptedPick(PickResult* result) : m_result(result) {}
    void InitAction(IUiView*) override
    {
        SetPromptMessage(L"请指定构件插入点");
        // The child is given the addresses of these members and writes its outcome there, so they
        // are members and not locals: InitAction returns while the pick is still running.
        PickPointExchangeData data(&m_point, &m_cancelled, &m_points, &m_snap, nullptr, 0, false, 1);
        StartChildAction(IPickPointAction::Create(data, nullptr, 0, false, nullptr));
    }
    void OnChildActionFinished(IUiView*, const ActionOutput&) override
    {
        // Runs after a pick and after a cancel alike, and the finish status is the same for both;
        // the difference is carried by m_cancelled alone.
        m_result->finished = true;
        m_result->cancelled = m_cancelled;
        m_result->point = m_point;
        MarkFinishStatus(ActionFinishStatus::Successful);
    }

private:
    PickResult* m_result;
    bool m_cancelled = false;
    Vector3d m_point;
    std::vector<Vector3d> m_points;
    OwnerPtr<ISnap> m_snap;
};

class PickCommand final : public CommandBase {
public:
    explicit PickCommand(PickResult* result) : CommandBase(L"uiTestPick"), m_result(result) {}
    // Clears the result on each run, so that the outcome of an earlier run cannot pass for this
    // one's.
    OwnerPtr<IAction> ExecuteCommand(const CommandParameters&) override
    {
        *m_result = PickResult();
        return NewOwner<PromptedPick>(m_result);
    }

private:
    PickResult* m_result;
};

// Runs the pick once to its end, checking prompt, snap mark and typed input on the way, then three
// more times to cancel it in three ways.
TEST_F(MainWindowTest, PickShowsItsPromptAndSnapAndTakesTypedCoordinates)
{
    PickResult result;
    ASSERT_TRUE(ICommandManager::Get()->AddCommand(L"UiTestModule", NewOwner<PickCommand>(&result)));
    m_window->UpdateCommandMenu();
    QLineEdit* field = m_window->GetCoordinateField();
    ASSERT_NE(field, nullptr);
    // The field belongs to a running pick: hidden now, shown while the pick waits, and hidden and
    // emptied again once it is over.
    EXPECT_TRUE(field->isHidden()) << "the coordinate field shows with no action running";

    ASSERT_TRUE(m_window->RunCommand(L"uiTestPick"));
    EXPECT_EQ(m_window->GetPromptText(), QStringLiteral("请指定构件插入点"));
    EXPECT_FALSE(m_window->GetStatusOutcomeText().startsWith(QStringLiteral("已执行"))) << "said done while it waits for the point";
    EXPECT_FALSE(field->isHidden());
    EXPECT_EQ(m_window->GetCoordinateUnitText(), QStringLiteral("m"));

    // Over a corner of box A the pick snaps to it: the mark shows the vertex, and the prompt
    // stands at the cursor with what it snapped to.
    const QPoint corner = m_canvas->PixelOf(Vector3d(1000, 1000, 3000));
    // Two pixels right and one down of the corner, so that a mark exactly on the corner proves the
    // snap and not just the cursor's position.
    QTest::mouseMove(m_canvas, corner + QPoint(2, 1));
    ASSERT_TRUE(m_canvas->IsMarkerVisible());
    EXPECT_EQ(m_canvas->GetMarker(), corner);
    EXPECT_EQ(m_canvas->GetMarkerSnap(), SnapType::Vertex);
    // Paints at once instead of at the next turn of the event loop, so the prompt read next
    // belongs to this cursor position.
    m_canvas->repaint();
    EXPECT_EQ(m_canvas->GetCursorPromptText(), QStringLiteral("请指定构件插入点\n端点"));
    // Away from every vertex: the plain point, the prompt alone.
    QTest::mouseMove(m_canvas, QPoint(m_canvas->width() - 20, m_canvas->height() - 40));
    EXPECT_EQ(m_canvas->GetMarkerSnap(), SnapType::None);
    m_canvas->repaint();
    EXPECT_EQ(m_canvas->GetCursorPromptText(), QStringLiteral("请指定构件插入点"));

    // Typed coordinates: a digit typed in the view starts the field; text the pick cannot take
    // stays there, marked; "x, y" is taken on the work level, in the project's unit.
    QTest::keyClick(m_canvas, Qt::Key_1);
    // The key went to the canvas, not to the field: the digit has to be passed on, and the focus
    // with it, so that typing goes on in the field.
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    EXPECT_TRUE(field->hasFocus());
    field->setText(QStringLiteral("1.5; north"));
    QTest::keyClick(field, Qt::Key_Return);
    // Text that is not "x, y" must neither end the pick nor be lost, so that it can be corrected.
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(field->text(), QStringLiteral("1.5; north"));
    EXPECT_TRUE(m_window->GetStatusOutcomeText().contains(QStringLiteral("1.5; north")));
    field->setText(QStringLiteral("1.5, 2.5"));
    QTest::keyClick(field, Qt::Key_Return);
    // The end of an action may need the event loop, so the test waits until no action is left.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return IActionManager::Get()->GetActionCount() == 0; }));
    EXPECT_TRUE(result.finished);
    EXPECT_FALSE(result.cancelled);
    // The typed number arrives unscaled for a project in metres, and 1.5 and 2.5 are exact in
    // binary, so plain equality holds. Z is the elevation of storey 1F, which is 0.
    EXPECT_EQ(result.point.X(), 1.5);
    EXPECT_EQ(result.point.Y(), 2.5);
    EXPECT_EQ(result.point.Z(), 0.0);
    EXPECT_TRUE(m_window->GetPromptText().isEmpty());
    EXPECT_TRUE(field->isHidden());
    EXPECT_TRUE(field->text().isEmpty());

    // Esc in the view or in the field and a right click cancel: nothing is picked, and the
    // outcome says so.
    const std::function<void()> cancels[] = {
        [&] { QTest::keyClick(m_canvas, Qt::Key_Escape); },
        [&] {
            // With text in the field, so that Esc there has to cancel the pick and not merely
            // empty the field.
            field->setText(QStringLiteral("3"));
            QTest::keyClick(field, Qt::Key_Escape);
        },
        [&] { QTest::mouseClick(m_canvas, Qt::RightButton, Qt::NoModifier, QPoint(m_canvas->width() - 20, 40)); },
    };
    for (const auto& cancel : cancels) {
        // Each cancel ends the action, so the command is started again for every way.
        ASSERT_TRUE(m_window->RunCommand(L"uiTestPick"));
        m_canvas->setFocus();
        cancel();
        ASSERT_TRUE(corvid::test::WaitFor([&] { return IActionManager::Get()->GetActionCount() == 0; }));
        EXPECT_TRUE(result.finished);
        // The run before the first round ended with a point and cancelled at false, so this can
        // only come from the cancel.
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("已取消“uiTestPick”"));
        EXPECT_TRUE(m_window->GetPromptText().isEmpty());
    }
    // The command holds the address of result, a local of this test, and must not stay registered
    // beyond it.
    ICommandManager::Get()->RemoveCommand(L"uiTestPick");
}

} // namespace
