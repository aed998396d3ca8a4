// Creating a new in-place family from the project: the create commands' view checks, presets
// and usage records, the pick-origin action (dialog, pick, view switches, the start content it
// hands the launch), and the line-type command that runs the application's family-document
// commands. A peer process stands in for the family editor where a launch happens.
#include "InplacePeerFolder.h"
#include "TestSupport.h"

#include "ComponentEditProjectState.h"
#include "FamilyEditorPortWait.h"
#include "InplaceEditProcessChatServer.h"
#include "ModelFixtures.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/ILevel.h"
#include "qolt/IDocument.h"
#include "qolt/IModelView.h"
#include "qolt/IPickPointAction.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/LogManager.h"
#include "qolt/ProcessServer.h"
#include "tq/TqTitleBar.h"
#include "ui/Canvas.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs the create commands of the project and follows each one from its view check through the
// dialog or preset to the pick, the launch or the family-document command. The fixture watches
// from outside: an action observer collects finish states and prompts, an application-wide event
// filter answers modal dialogs, and recording commands take the place of the family-document
// commands. A general or preset command returns while its pick action is still waiting, so a test
// runs the command, looks at the waiting action, supplies a point, and then waits for the action
// to end or for the peer to receive the start content. The editing state, the scripted picks and
// the registered commands outlive a single test, which is why both SetUp and TearDown clear up.
extern "C" bool InitializeAddin();

using namespace qolt;
using corvid::test::DebugWarningCapture;
using corvid::test::MessageBoxCapture;
using corvid::test::WaitFor;

namespace {

// Turns wide strings into UTF-8, so that they can be compared with plain literals and are readable
// in failure messages.
std::string S(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

// Records what the application's family-document commands are asked to do.
class RecordingCommand : public CommandBase {
public:
    // The list is borrowed, not owned, and must live as long as the command stays registered.
    RecordingCommand(const std::wstring& id, std::vector<std::pair<std::wstring, CommandParameters>>* runs)
        : CommandBase(id), m_runs(runs)
    {
    }
    // Returning no action means that the command is finished at once, so the tests can expect no
    // running action after it.
    OwnerPtr<IAction> ExecuteCommand(const CommandParameters& parameters) override
    {
        m_runs->push_back({GetCommandId(), parameters});
        return nullptr;
    }

private:
    std::vector<std::pair<std::wstring, CommandParameters>>* m_runs;
};

const std::vector<std::wstring> kFamilyDocumentCommands = {
    L"cvCreateCustomizedProfileLineFamilyDocumentCmd", L"CmdCreateStructureCustomizedProfilePressureTopFamilyDocument",
    L"cvCmdCreateStructureCustomizedProfileAprollFamilyDocument"};

class InplaceCreateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(InitializeAddin());
        // Stand-ins for the application's family-document commands, under their ids.
        for (const auto& id : kFamilyDocumentCommands)
            if (!ICommandManager::Get()->GetCommand(id))
                ICommandManager::Get()->AddCommand(L"test", OwnerPtr<ICommand>(new RecordingCommand(id, &s_runs)));
    }

    void SetUp() override
    {
        // The list is static and keeps its entries from one test to the next, so it is emptied
        // here.
        s_runs.clear();
        cv::FamilyEditorPortWaitTiming::SetForTest(50, 200);
        ASSERT_TRUE(corvid::test::OpenSampleInWindow(QStringLiteral("project"), m_window, m_uiDoc, m_doc));
        // The view is opened before the observer is added, so switching to it leaves nothing in
        // the recorded finishes or prompts.
        ShowView(L"1F平面");
        // Finishes are kept only for the command under test, and the pick action is left out even
        // when it carries the same command id, so one run yields one entry. Prompts are kept from
        // any action, because the text asking for the point is one of the things checked.
        m_observer = IActionManager::Get()->AddObserver([this](IActionManager::Event event, const IAction& action) {
            if (event == IActionManager::Event::Finished && action.GetCommandId() == m_command &&
                !dynamic_cast<const IPickPointAction*>(&action))
                m_finished.push_back(int(action.GetActionOutput().finishStatus));
            if (event == IActionManager::Event::PromptChanged)
                m_prompts.push_back(action.GetPromptMessage());
        });
        m_dialogFilter = std::make_unique<DialogWatcher>(this);
        // Installed on the application object, the filter sees the events of every widget in the
        // GUI thread, so a dialog is found whatever its parent is.
        qApp->installEventFilter(m_dialogFilter.get());
    }

    void TearDown() override
    {
        // The filter and the observer both reach into this fixture, so they are removed before
        // anything else is taken down. Cancelling the actions afterwards no longer adds entries to
        // the fixture's lists.
        qApp->removeEventFilter(m_dialogFilter.get());
        IActionManager::Get()->RemoveObserver(m_observer);
        IActionManager::Get()->CancelAllActions();
        // A point that was pushed but not used would otherwise be taken by the first pick of a
        // later test.
        IPickPointAction::ClearScriptedPicks();
        cv::InplaceEditProcessChatServer::Get()->Stop();
        for (const QString& dir : m_peers)
            corvid::test::Kill(dir);
        IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        IApplication::Get()->CloseAllDocuments();
        m_window.reset();
        cv::FamilyEditorPortWaitTiming::Reset();
        qunsetenv("CORVID_FAMILY_EDITOR_DIR");
    }

    // A missing view is recorded as a failure and an invalid id is returned, since ASSERT macros
    // cannot be used in a function that returns a value. The test carries on with that id.
    ElementId ViewId(const std::wstring& name) const
    {
        for (IModelView* view : IModelView::GetAllModelViews(m_doc))
            if (view->GetName() == name)
                return view->GetElementId();
        ADD_FAILURE() << "no view " << S(name);
        return ElementId::InvalidID;
    }
    ElementId LevelId(const std::wstring& name) const
    {
        const ElementId id = corvid::test::LevelId(m_doc, name);
        if (!id.IsValid())
            ADD_FAILURE() << "no level " << S(name);
        return id;
    }
    // Also used while an action is running, where it plays the part of the user switching views.
    void ShowView(const std::wstring& name) { IUiDocumentViewManager::Get()->OpenUiView(m_uiDoc, ViewId(name)); }

    QString PeerFolder(const QString& name, const QStringList& behaviour)
    {
        const QString dir = corvid::test::MakeFolder(name, behaviour);
        m_peers << dir;
        return dir;
    }

    // Runs the command; `answer` works the first modal dialog that opens during the run.
    bool Run(const std::wstring& command, std::function<void(QDialog*)> answer = nullptr)
    {
        // The command id is stored before the command runs, because the observer compares against
        // it and an action may finish before ExecuteCommand returns. The answer is replaced on
        // every run, so one from an earlier run cannot be applied to a new dialog.
        m_command = command;
        m_answer = std::move(answer);
        return ICommandManager::Get()->ExecuteCommand(command, {});
    }

    // The usage records written so far, each without the account it names.
    std::vector<QString> UsageActions() const
    {
        // The log is read again from disk on each call. If it cannot be opened the result is an
        // empty list, so a count taken before the first record is 0.
        QFile usage(QString::fromStdWString(LogManager::Get()->GetLogsFolder()) + QStringLiteral("/usage.log"));
        std::vector<QString> records;
        if (!usage.open(QIODevice::ReadOnly))
            return records;
        static const QRegularExpression account(QStringLiteral(" account=\\S*"));
        for (const QByteArray& line : usage.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            const int at = text.indexOf(QStringLiteral("action="));
            // The text before the action is cut off and the account is removed, so a line ending
            // in action=X account=abc group=G is kept as action=X group=G. Lines without an action
            // are skipped, among them the empty piece after the last line break.
            if (at >= 0)
                records.push_back(text.mid(at).remove(account));
        }
        return records;
    }

    // The two records a general create command writes, in their order.
    static std::vector<QString> CreateUsageRecords()
    {
        return {QStringLiteral("action=cvLogGeneralCivilConstructionCompositeCmd group=noGroup immediately=true texts={} values={}"),
                QStringLiteral("action=cvLogGeneralDistinctiveCompositeCmd group=noGroup immediately=true texts={} values={}")};
    }
    // Gives the records added after a count was taken: with 3 before and 5 now, the last two. If
    // the log holds fewer records than before, all of them are returned, which keeps the start
    // iterator inside the vector.
    std::vector<QString> UsageSince(std::size_t before) const
    {
        const std::vector<QString> all = UsageActions();
        return before <= all.size() ? std::vector<QString>(all.begin() + std::ptrdiff_t(before), all.end()) : all;
    }

    // Counts the actions of any command, so it stays true while only the pick is waiting.
    bool IsActionRunning() const { return IActionManager::Get()->GetActionCount() > 0; }

    // Answers modal dialogs from their own event loop.
    class DialogWatcher : public QObject {
    public:
        explicit DialogWatcher(InplaceCreateTest* test) : m_test(test) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* dialog = qobject_cast<QDialog*>(watched);
            // Show is sent while the dialog is being opened, before its own event loop runs. The
            // dialog is therefore only noted here, and the answer is put off.
            if (event->type() == QEvent::Show && dialog && dialog->isModal()) {
                m_test->m_dialogs.push_back(QString::fromLatin1(dialog->metaObject()->className()));
                QPointer<QDialog> guard(dialog);
                // The zero timer fires once the dialog's loop is running, so accept or reject ends
                // a loop that has really started. The dialog is the timer's context object and the
                // guard turns null when it is deleted, so a dialog that has already gone is not
                // touched.
                QTimer::singleShot(0, dialog, [this, guard] {
                    if (!guard)
                        return;
                    // Without an answer the dialog is rejected, so an unexpected one cannot block
                    // the test. It still appears in m_dialogs, where the test can notice it.
                    if (m_test->m_answer)
                        m_test->m_answer(guard);
                    else
                        guard->reject();
                });
            }
            // The event is only observed, and false lets it go on to the widget.
            return false;
        }

    private:
        InplaceCreateTest* m_test;
    };

    // Static because the recording commands keep a pointer to it and stay registered after the
    // fixture that ran them is gone.
    static std::vector<std::pair<std::wstring, CommandParameters>> s_runs;
    std::unique_ptr<MainWindow> m_window;
    IUiDocument* m_uiDoc = nullptr;
    IDocument* m_doc = nullptr;
    QStringList m_peers;
    std::wstring m_command;
    std::function<void(QDialog*)> m_answer;
    std::unique_ptr<DialogWatcher> m_dialogFilter;
    std::vector<QString> m_dialogs;
    std::vector<int> m_finished;
    std::vector<std::wstring> m_prompts;
    int m_observer = 0;
};

std::vector<std::pair<std::wstring, CommandParameters>> InplaceCreateTest::s_runs;

void ClickRow(QDialog* dialog, int row)
{
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("categoriesTableWidget"));
    ASSERT_NE(table, nullptr);
    // An item view receives its mouse events on the viewport, and visualRect gives coordinates in
    // the viewport, so the click is sent there and not to the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(row, 0)).center());
}

void ClickOk(QDialog* dialog, const QString& name)
{
    // The name is set directly, exactly as given, including any spaces around it. Only the button
    // is worked with the mouse, as a user would press it.
    dialog->findChild<QLineEdit*>(QStringLiteral("famNameLineEdit"))->setText(name);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okPushButton")), Qt::LeftButton);
}

} // namespace

TEST_F(InplaceCreateTest, CommandsRefuseViewsOtherThanPlanAnd3D)
{
    ShowView(L"南立面");
    struct Row {
        const wchar_t* command;
        const char* title;
        const char* text;
    };
    const Row rows[] = {
        {L"cvEnterInplaceCreateMode", "在位创建", "此视图下不支持在位创建构件"},
        {L"cvCreateCustomizedProfileIndependentFoundation", "在位创建", "此视图下不支持在位创建构件"},
        {L"cvCreateCustomizedProfilePileCap", "在位创建", "此视图下不支持在位创建构件"},
        {L"CmdCreateCustomizedProfileByCategory", "自定义截面线式构件创建", "此视图下不支持自定义截面线式构件创建"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(S(row.command));
        MessageBoxCapture boxes;
        // The log keeps growing through the whole run, so only what is added after this count
        // belongs to the row.
        const std::size_t usageBefore = UsageActions().size();
        ASSERT_TRUE(Run(row.command));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(S(boxes.Boxes()[0].title), row.title);
        EXPECT_EQ(S(boxes.Boxes()[0].text), row.text);
        EXPECT_EQ(boxes.Boxes()[0].buttons, 1);
        // The refusal comes before any action or dialog: when the command returns, nothing is
        // waiting for input.
        EXPECT_FALSE(IsActionRunning());
        EXPECT_TRUE(m_dialogs.empty());
        // The general commands record their use before they look at the view.
        const bool records = std::wstring(row.command) == L"cvEnterInplaceCreateMode" ||
                             std::wstring(row.command) == L"CmdCreateCustomizedProfileByCategory";
        EXPECT_EQ(UsageSince(usageBefore), records ? CreateUsageRecords() : std::vector<QString>());
    }
    // The line-type command is one of the rows, so an empty list shows that its refusal also kept
    // the family-document command from running.
    EXPECT_TRUE(s_runs.empty());
}

TEST_F(InplaceCreateTest, PresetCommandPicksAtOnceAndStartsTheEditorWithTheContent)
{
    // A family of the first free name moves the preset on.
    corvid::test::FamilyOptions options;
    options.category = cv::CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION;
    const std::wstring path = corvid::test::WriteFamily(
        corvid::test::TempDir(QStringLiteral("families")).toStdWString(), L"自定义独立基础1",
        corvid::test::MakeFamilyData(options));
    std::wstring error;
    // With 自定义独立基础1 loaded, the first free number for the preset name is 2, and that is the name
    // expected in the start content. Where no such family exists the numbering starts at 1, as the
    // pile cap test shows.
    ASSERT_NE(FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(path, -1, -1, nullptr), error, nullptr, nullptr), nullptr);
    // The selection goes before the command runs.
    GraphicsNodeReferenceOwnerPtrSet refs;
    refs.insert(IGraphicsNodeReference::Create(LevelId(L"1F"), GraphicsNodeId()));
    ISelection::Get()->ReplaceAll(m_doc, refs);

    const QString dir = PeerFolder(QStringLiteral("editor"), {QStringLiteral("start ready")});
    ASSERT_TRUE(Run(L"cvCreateCustomizedProfileIndependentFoundation"));
    EXPECT_TRUE(ISelection::Get()->GetSelectedObjects().empty());
    EXPECT_TRUE(m_dialogs.empty());
    // The command has returned, but its action is waiting for the point. This is the moment to
    // look at the pick, the prompt and the work level.
    ASSERT_TRUE(IsActionRunning());
    EXPECT_NE(dynamic_cast<IPickPointAction*>(IActionManager::Get()->GetCurrentAction()), nullptr);
    ASSERT_FALSE(m_prompts.empty());
    EXPECT_EQ(S(m_prompts.front()), "请指定构件插入点");
    EXPECT_EQ(ComponentEditProjectState::Get()->GetWorkLevelId(), LevelId(L"1F"));

    const Vector3d picked(1500, 2500, 0);
    // The point is supplied only after those checks, because it lets the action run on to the
    // launch.
    IPickPointAction::PushScriptedPick(picked);
    ASSERT_TRUE(WaitFor([&] { return !IsActionRunning(); }));
    EXPECT_EQ(m_finished, std::vector<int>{1});

    // What the launch was handed, kept in the editing state for the editor's ready.
    ASSERT_TRUE(corvid::test::WaitForOperation(dir, 3));
    InplaceEditSharedContent* content = ComponentEditProjectState::Get()->GetInplaceEditSharedContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetCategoryId(), cv::CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION);
    EXPECT_EQ(S(content->GetFamilyName()), "自定义独立基础2");
    // A new family has no file and no element in the project yet, so the path is empty and the
    // element id invalid. An edit of an existing family fills both.
    EXPECT_TRUE(content->GetEditFamilyFilePath().empty());
    EXPECT_EQ(content->GetInsertionPoint(), picked);
    EXPECT_FALSE(content->GetEditingElementId().IsValid());
    EXPECT_EQ(content->GetViewInfos().size(), IModelView::GetAllModelViews(m_doc).size());
    EXPECT_EQ(S(content->GetCurrentViewName()), "1F平面");
    EXPECT_TRUE(ComponentEditProjectState::Get()->GetIsCreating());
    // The same values are checked again in the peer's record, which shows that they also came
    // through the channel and were not only kept in the project.
    const QJsonObject start = corvid::test::Received(dir, 3).front();
    EXPECT_EQ(start.value(QStringLiteral("functionType")).toInt(), 2);
    EXPECT_EQ(start.value(QStringLiteral("familyName")).toString(), QStringLiteral("自定义独立基础2"));
    EXPECT_TRUE(start.value(QStringLiteral("familyFile")).toString().isEmpty());
    EXPECT_EQ(start.value(QStringLiteral("currentView")).toString(), QStringLiteral("1F平面"));
}

TEST_F(InplaceCreateTest, GeneralCommandAsksInTheDialog)
{
    // Cancelled: the action ends cancelled and nothing starts.
    ComponentEditProjectState::Get()->SetWorkLevelId(ElementId(424242));
    ASSERT_TRUE(Run(L"cvEnterInplaceCreateMode", [](QDialog* dialog) { dialog->reject(); }));
    EXPECT_EQ(m_dialogs, std::vector<QString>{QStringLiteral("NewInPlaceFamDlg")});
    EXPECT_FALSE(IsActionRunning());
    // A rejected dialog ends the action with status 2. A pick that is cancelled later ends it with
    // 1, so this number tells at which stage the command stopped.
    EXPECT_EQ(m_finished, std::vector<int>{2});
    EXPECT_EQ(ComponentEditProjectState::Get()->GetWorkLevelId(), ElementId(424242));

    // Accepted: the dialog proposes the view's storey with the three point-type categories; the
    // storey and category chosen there are the ones the edit gets.
    m_finished.clear();
    QStringList categories;
    QString proposedLevel;
    const QString dir = PeerFolder(QStringLiteral("editor"), {QStringLiteral("start ready")});
    // The dialog is answered while Run is still executing, so the local variables captured by
    // reference are alive, and they hold their values once it returns.
    ASSERT_TRUE(Run(L"cvEnterInplaceCreateMode", [&](QDialog* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("categoriesTableWidget"));
        for (int row = 0; row < table->rowCount(); ++row)
            categories << table->item(row, 0)->text();
        auto* levels = dialog->findChild<QComboBox*>(QStringLiteral("levelComboBox"));
        proposedLevel = levels->currentText();
        levels->setCurrentIndex(levels->findText(QStringLiteral("2F")));
        // Row 1 is the second entry of the list expected below, 柱帽, and so the content must carry
        // the column cap category.
        ClickRow(dialog, 1);
        // The spaces around the name are deliberate: the family name handed to the editor is
        // expected without them.
        ClickOk(dialog, QStringLiteral(" 柱帽新 "));
    }));
    EXPECT_EQ(categories, (QStringList{QStringLiteral("点式族"), QStringLiteral("柱帽"), QStringLiteral("台阶")}));
    EXPECT_EQ(proposedLevel, QStringLiteral("1F"));
    ASSERT_TRUE(IsActionRunning());
    // The storey chosen in the dialog, 2F, replaces the proposed 1F before the point is picked.
    EXPECT_EQ(ComponentEditProjectState::Get()->GetWorkLevelId(), LevelId(L"2F"));
    IPickPointAction::PushScriptedPick(Vector3d(100, 200, 3600));
    ASSERT_TRUE(corvid::test::WaitForOperation(dir, 3));
    InplaceEditSharedContent* content = ComponentEditProjectState::Get()->GetInplaceEditSharedContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(S(content->GetFamilyName()), "柱帽新");
    EXPECT_EQ(content->GetCategoryId(), BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    EXPECT_EQ(content->GetInsertionPoint(), Vector3d(100, 200, 3600));
}

TEST_F(InplaceCreateTest, CancelledPickStartsNothing)
{
    PeerFolder(QStringLiteral("editor"), {QStringLiteral("start ready")});
    // A create launch sets this flag, so it is cleared first and must still be false after the
    // cancelled pick.
    ComponentEditProjectState::Get()->SetIsCreating(false);
    ASSERT_TRUE(Run(L"cvCreateCustomizedProfilePileCap"));
    ASSERT_TRUE(IsActionRunning());
    // Esc in the view, as the user cancels.
    IActionManager::Get()->OnKeyDown(IUiDocumentViewManager::Get()->GetCurrentUiView(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !IsActionRunning(); }));
    // The status is the same 1 as for a completed pick, so it cannot tell the two apart. The
    // checks that follow do that: no conversation, no creating flag and no process id from the
    // peer.
    EXPECT_EQ(m_finished, std::vector<int>{1});
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    EXPECT_FALSE(ComponentEditProjectState::Get()->GetIsCreating());
    EXPECT_EQ(corvid::test::Pid(m_peers.back()), 0);
}

TEST_F(InplaceCreateTest, ThePointComesFromAClickTypedCoordinatesOrIsCancelledByARightClick)
{
    enum class Way { Click, Typed, RightClick };
    struct Row {
        const char* name;
        const wchar_t* view;
        Way way;
    };
    const Row rows[] = {
        {"left click in the plan", L"1F平面", Way::Click},
        {"left click in the 3D view", L"三维视图", Way::Click},
        {"typed coordinates", L"1F平面", Way::Typed},
        {"right click", L"1F平面", Way::RightClick},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_finished.clear();
        ShowView(row.view);
        IUiView* view = IUiDocumentViewManager::Get()->GetCurrentUiView();
        auto* canvas = dynamic_cast<Canvas*>(view->GetCanvas());
        ASSERT_NE(canvas, nullptr);
        // The click is sent to a pixel of the canvas, so the window must be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // Each row has a folder of its own, so a process id or message left by the row before
        // cannot be taken for this one's.
        const QString dir = PeerFolder(QStringLiteral("editor%1").arg(++n), {QStringLiteral("start ready")});
        // Cleared so that the content found afterwards comes from this row. After the right click
        // it must still be null.
        ComponentEditProjectState::Get()->SetInplaceEditSharedContent(nullptr);
        ASSERT_TRUE(Run(L"cvCreateCustomizedProfilePileCap"));
        ASSERT_TRUE(IsActionRunning());

        const Vector3d target(-4000, -3000, 0);
        // The pixel is worked out for the view now shown, so the same model point gives a suitable
        // place to click in the plan and in the 3D view.
        const QPoint pixel = canvas->PixelOf(target);
        switch (row.way) {
        case Way::Click: QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, pixel); break;
        case Way::Typed: IActionManager::Get()->OnReceiveViewInputData(view, L"1000,2000,0"); break;
        case Way::RightClick: QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, pixel); break;
        }
        ASSERT_TRUE(WaitFor([&] { return !IsActionRunning(); }));
        EXPECT_EQ(m_finished, std::vector<int>{1});
        if (row.way == Way::RightClick) {
            EXPECT_EQ(ComponentEditProjectState::Get()->GetInplaceEditSharedContent(), nullptr);
            EXPECT_EQ(corvid::test::Pid(dir), 0);
            continue;
        }
        ASSERT_TRUE(corvid::test::WaitForOperation(dir, 3));
        InplaceEditSharedContent* content = ComponentEditProjectState::Get()->GetInplaceEditSharedContent();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->GetCategoryId(), cv::CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP);
        // The sample holds no family of the base name: the first free name.
        EXPECT_EQ(S(content->GetFamilyName()), "自定义承台1");
        EXPECT_EQ(S(content->GetCurrentViewName()), S(row.view));
        if (row.way == Way::Typed) {
            EXPECT_EQ(content->GetInsertionPoint(), Vector3d(1000, 2000, 0));
        } else {
            // Where the click was, give or take the snap to a nearby vertex.
            const QPoint at = canvas->PixelOf(content->GetInsertionPoint());
            // The distance is the sum of the horizontal and vertical offsets in pixels: 10 and 6
            // give 16 and pass, while 10 and 7 give 17 and fail.
            EXPECT_LE((at - pixel).manhattanLength(), 16) << at.x() << "," << at.y();
        }
        // The editor of this row is ended before the next one runs. A registered editor is reused
        // by the launch, and the next row expects its own peer to be started.
        cv::InplaceEditProcessChatServer::Get()->Stop();
        corvid::test::Kill(dir);
    }
}

TEST_F(InplaceCreateTest, ViewSwitchKeepsThePickOnlyInPlanAnd3D)
{
    ASSERT_TRUE(Run(L"cvCreateCustomizedProfilePileCap"));
    ASSERT_TRUE(IsActionRunning());
    MessageBoxCapture boxes;
    // The 3D view and another plan keep the same pick waiting, and no box appears. The switch to a
    // section further down is the one that ends it.
    ShowView(L"三维视图");
    EXPECT_TRUE(IsActionRunning());
    ShowView(L"2F平面");
    EXPECT_TRUE(IsActionRunning());
    EXPECT_TRUE(boxes.Boxes().empty());

    ShowView(L"1-1剖面");
    // The action need not be over when the view has opened, so its end is waited for before the
    // box and the status are read.
    ASSERT_TRUE(WaitFor([&] { return !IsActionRunning(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(S(boxes.Boxes()[0].title), "在位创建");
    EXPECT_EQ(S(boxes.Boxes()[0].text), "此视图下不支持在位创建构件");
    EXPECT_EQ(m_finished, std::vector<int>{1});
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
}

TEST_F(InplaceCreateTest, ViewWithoutWorkLevelEndsTheActionQuietly)
{
    // The view is a plan, so it passes the check on the view type, but no level is given to it.
    // This leads the commands to the later check of the work level.
    IModelView* view = IModelView::Create(m_doc, L"PlanViewType", L"无楼层平面", BuiltInViewType::Plan);
    ASSERT_NE(view, nullptr);
    IUiDocumentViewManager::Get()->OpenUiView(m_uiDoc, view->GetElementId());
    DebugWarningCapture warnings;
    MessageBoxCapture boxes;
    for (const wchar_t* command : {L"cvEnterInplaceCreateMode", L"cvCreateCustomizedProfileIndependentFoundation"}) {
        SCOPED_TRACE(S(command));
        m_finished.clear();
        ASSERT_TRUE(Run(command));
        // Checked without waiting, because the action has already ended with status 2 by the time
        // the command returns. A completed or cancelled pick would have left 1.
        EXPECT_FALSE(IsActionRunning());
        EXPECT_EQ(m_finished, std::vector<int>{2});
    }
    EXPECT_TRUE(warnings.Contains(L"workLevelId无效"));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(m_dialogs.empty());

    // The line-type command stops there too, before its dialog.
    ASSERT_TRUE(Run(L"CmdCreateCustomizedProfileByCategory"));
    EXPECT_TRUE(m_dialogs.empty());
    EXPECT_TRUE(s_runs.empty());
}

TEST_F(InplaceCreateTest, LineTypeCommandRunsTheCategorysFamilyDocumentCommandOnce)
{
    struct Row {
        const char* name;
        int row; // -1: cancel
        const wchar_t* command;
    };
    // The row numbers are positions in the dialog's category table, and each is paired with the
    // command that the category must lead to.
    const Row rows[] = {
        {"line family", 0, L"cvCreateCustomizedProfileLineFamilyDocumentCmd"},
        {"coping", 1, L"CmdCreateStructureCustomizedProfilePressureTopFamilyDocument"},
        {"apron", 2, L"cvCmdCreateStructureCustomizedProfileAprollFamilyDocument"},
        {"cancelled", -1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s_runs.clear();
        m_dialogs.clear();
        const std::size_t usageBefore = UsageActions().size();
        QString title;
        ASSERT_TRUE(Run(L"CmdCreateCustomizedProfileByCategory", [&](QDialog* dialog) {
            // The title is read before the dialog is rejected or accepted, so it is checked for
            // the cancelled row too.
            title = dialog->findChild<TqTitleBar*>(QStringLiteral("yarv_title"))->text();
            if (row.row < 0)
                return dialog->reject();
            ClickRow(dialog, row.row);
            ClickOk(dialog, QStringLiteral("截面构件A"));
        }));
        EXPECT_EQ(m_dialogs, std::vector<QString>{QStringLiteral("NewInPlaceFamDlg")});
        EXPECT_EQ(title, QStringLiteral("创建线式构件"));
        // The usage records are written before the dialog opens, so the cancelled row has the same
        // two as the others.
        EXPECT_EQ(UsageSince(usageBefore), CreateUsageRecords());
        EXPECT_FALSE(IsActionRunning());
        if (!row.command) {
            EXPECT_TRUE(s_runs.empty());
            continue;
        }
        // Exactly one run is expected, which also rules out that a second category's command was
        // started. Its only parameter is the family name typed in the dialog.
        ASSERT_EQ(s_runs.size(), 1u);
        EXPECT_EQ(S(s_runs[0].first), S(row.command));
        ASSERT_EQ(s_runs[0].second.size(), 1u);
        ASSERT_EQ(s_runs[0].second.count(L"FamilyName"), 1u);
        EXPECT_EQ(S(s_runs[0].second.at(L"FamilyName").AsWString()), "截面构件A");
    }
}
