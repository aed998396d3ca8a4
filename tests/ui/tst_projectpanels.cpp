// The project window on the sample project as a person sees it: the project browser, the
// property panel and the status bar, and how they follow the project.
#include "TestSupport.h"

#include "qolt/ActionBase.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IInstance.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/IUserTransaction.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/ICommand.h"
#include "qolt/ICommandManager.h"
#include "cv/WrenUiUtils.h"
#include "ui/Canvas.h"
#include "ui/CommandCatalog.h"
#include "ui/MainWindow.h"
#include "ui/ProjectBrowser.h"
#include "ui/PropertyPanel.h"
#include "ui/UiText.h"
#include "qolt/TranslatorManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QDockWidget>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>

using namespace qolt;

namespace {

// Hands the widget of that kind that current() gives to read once it is up (a box or menu runs its
// own loop, so it is looked for every 10 ms from the loop); read closes it.
template <typename Widget>
void ReadWhenShown(QWidget* (*current)(), const std::function<void(Widget*)>& read)
{
    QTimer::singleShot(0, [current, read] {
        if (auto* widget = qobject_cast<Widget*>(current()))
            read(widget);
        else
            QTimer::singleShot(10, [current, read] { ReadWhenShown<Widget>(current, read); });
    });
}

QString S(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

class ProjectPanelsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Message boxes would otherwise run a modal loop with nobody there to answer. The language
        // test turns this off for a while, so it is set again for each test.
        UiCommonDialog::SetHeadless(true);
        // A copy, so that the family files sit beside it and the sample stays untouched.
        QString project;
        // A failed ASSERT here skips the test body but not TearDown, which therefore has to work
        // with m_window still null; reset() on an empty unique_ptr does nothing.
        ASSERT_TRUE(corvid::test::OpenSampleInWindow(QStringLiteral("panels"), m_window, m_uiDoc, m_doc, &project));
        m_folder = QFileInfo(project).path();
        // Visibility checks, grabbing and mouse events further down need a window that is really
        // on screen, and show() alone does not wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override
    {
        MainWindow::ClearUnsavedAnswers();
        // The order runs from the outside in: UI documents, then the window, then the documents
        // they display. After this m_uiDoc and m_doc must not be used.
        IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        m_window.reset();
        IApplication::Get()->CloseAllDocuments();
    }

    // Lets the event loop wait once, as it does between a person's actions.
    static void Settle()
    {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // 柱帽1's file loaded again beside it ("keep both"), in the transaction open now; the loaded
    // family's name, empty (and a failure) when the load failed.
    std::wstring LoadCapKeepingBoth()
    {
        std::wstring error;
        FamilyLoadOptionsDefaultImpl keepBoth(FamilyFoundStrategy::KeepBoth);
        LoadFamilyResult result;
        const LoadFamilyInfos infos((m_folder + QStringLiteral("/families/柱帽1.cvfam")).toStdWString(), -1, -1, nullptr);
        if (!FamilyUtils::LoadFamily(m_doc, infos, error, &keepBoth, &result)) {
            ADD_FAILURE() << S(error).toStdString();
            return std::wstring();
        }
        return result.familyName;
    }
    QStringList ChildTexts(const QString& groupText) const
    {
        QStringList texts;
        ProjectBrowser* browser = m_window->GetProjectBrowser();
        for (int i = 0; i < browser->topLevelItemCount(); ++i)
            if (browser->topLevelItem(i)->text(0) == groupText)
                for (int c = 0; c < browser->topLevelItem(i)->childCount(); ++c)
                    texts << browser->topLevelItem(i)->child(c)->text(0);
        return texts;
    }
    IInstance* FirstInstanceOf(const std::wstring& familyName, int skip = 0) const
    {
        for (IElement* e : m_doc->GetAllElements())
            if (auto* i = dynamic_cast<IInstance*>(e))
                if (i->GetFamily() && i->GetFamily()->GetName() == familyName && skip-- == 0)
                    return i;
        return nullptr;
    }
    void Select(const std::vector<IElement*>& elements)
    {
        GraphicsNodeReferenceOwnerPtrSet set;
        for (IElement* e : elements)
            set.insert(IGraphicsNodeReference::Create(e->GetElementId(), GraphicsNodeId(-1), 0));
        ISelection::Get()->ReplaceAll(m_doc, set);
    }

    QString m_folder;
    std::unique_ptr<MainWindow> m_window;
    // Both pointers are filled in by OpenSampleInWindow and are not owned here; closing the
    // documents in TearDown ends their use.
    IUiDocument* m_uiDoc = nullptr;
    IDocument* m_doc = nullptr;
};

TEST_F(ProjectPanelsTest, BrowserListsLevelsViewsAndFamiliesWithTypesAndCounts)
{
    // The whole list is compared, so order counts as well as text: the levels rise from -0.45 m to
    // 10.8 m.
    EXPECT_EQ(ChildTexts(QStringLiteral("标高")),
              (QStringList{QStringLiteral("室外地坪（-0.45 m）"), QStringLiteral("1F（0 m）"), QStringLiteral("2F（3.6 m）"),
                           QStringLiteral("3F（7.2 m）"), QStringLiteral("屋面（10.8 m）")}));
    // Views and families are counted against the document rather than a fixed number, so the
    // sample can grow without breaking this.
    EXPECT_EQ(ChildTexts(QStringLiteral("视图")).size(), int(IModelView::GetAllModelViews(m_doc).size()));
    const QStringList families = ChildTexts(QStringLiteral("族"));
    EXPECT_EQ(families.size(), int(IFamily::GetAllFamilies(m_doc).size()));
    EXPECT_TRUE(families.contains(QStringLiteral("柱帽1（2 个实例） [内建]"))) << families.join(QLatin1Char('\n')).toStdString();
    IFamily* cap = IFamily::GetFamilyByName(m_doc, L"柱帽1");
    QTreeWidgetItem* capItem = m_window->GetProjectBrowser()->FindItem(cap->GetElementId());
    ASSERT_NE(capItem, nullptr);
    // With a single type, the type's count must equal the family's, here 2. The ASSERT also
    // protects child(0) below.
    ASSERT_EQ(capItem->childCount(), 1);
    EXPECT_EQ(capItem->child(0)->text(0), QStringLiteral("类型1（2 个实例）"));
}

TEST_F(ProjectPanelsTest, ViewsCloseAsTabsAndReopenFromTheBrowser)
{
    QTabWidget* tabs = m_window->GetViewTabs();
    const int openTabs = tabs->count();
    ASSERT_GE(openTabs, 1);
    // The id is taken before closing, since the UI view is gone afterwards. The test relies on the
    // first UI view sitting in tab 0, the tab closed next.
    const ElementId viewId = m_uiDoc->GetAllUiViews().front()->GetModelViewId();
    // QTabWidget only announces the request and removes nothing itself, so the lower count shows
    // that the window handled the signal.
    emit tabs->tabCloseRequested(0);
    EXPECT_EQ(tabs->count(), openTabs - 1);
    EXPECT_EQ(m_uiDoc->GetUiViewByModelViewId(viewId), nullptr);

    QTreeWidgetItem* item = m_window->GetProjectBrowser()->FindItem(viewId);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->font(0).bold()) << "a closed view is not marked open";
    emit m_window->GetProjectBrowser()->itemDoubleClicked(item, 0);
    EXPECT_EQ(tabs->count(), openTabs);
    ASSERT_NE(m_uiDoc->GetUiViewByModelViewId(viewId), nullptr);
    EXPECT_EQ(IUiDocumentViewManager::Get()->GetCurrentUiView()->GetModelViewId(), viewId);
    // The item is looked up again instead of reusing the earlier pointer, so the check holds even
    // if the tree was rebuilt when the view opened.
    EXPECT_TRUE(m_window->GetProjectBrowser()->FindItem(viewId)->font(0).bold());
}

// A load (here: "keep both" beside 柱帽1) and its undo show in the browser, the title and the
// status bar as soon as the event loop has run, with no menu of the window involved.
TEST_F(ProjectPanelsTest, BrowserTitleAndStatusFollowALoadAndItsUndo)
{
    const std::size_t familiesBefore = IFamily::GetAllFamilies(m_doc).size();
    {
        OwnerPtr<IUserTransaction> t = IUserTransaction::Create(m_doc, L"加载构件", true);
        ASSERT_EQ(LoadCapKeepingBoth(), L"柱帽1(2)");
        ASSERT_TRUE(t->Commit());
    }
    Settle();
    EXPECT_EQ(ChildTexts(QStringLiteral("族")).size(), int(familiesBefore) + 1);
    EXPECT_TRUE(ChildTexts(QStringLiteral("族")).contains(QStringLiteral("柱帽1(2)（0 个实例） [内建]")));
    EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("已载入 柱帽1(2)"));
    EXPECT_TRUE(m_window->windowTitle().startsWith(QStringLiteral("sample-project.cvproj*")));

    ASSERT_TRUE(m_window->Undo());
    EXPECT_EQ(ChildTexts(QStringLiteral("族")).size(), int(familiesBefore));
    // The status bar no longer claims the load once it was taken back.
    EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("已撤销“加载构件”"));
    ASSERT_TRUE(m_window->Redo());
    EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("已重做“加载构件”"));

    // A load that is rolled back is not told as loaded.
    {
        OwnerPtr<IUserTransaction> t = IUserTransaction::Create(m_doc, L"加载构件", true);
        ASSERT_FALSE(LoadCapKeepingBoth().empty());
    }
    Settle();
    EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("未载入 柱帽1(3)，项目未改变"));
}

TEST_F(ProjectPanelsTest, PropertiesAndStatusShowTheSelection)
{
    IInstance* first = FirstInstanceOf(L"柱帽1");
    IInstance* second = FirstInstanceOf(L"柱帽1", 1);
    IInstance* other = FirstInstanceOf(L"承台1");
    ASSERT_TRUE(first && second && other);
    PropertyPanel* panel = m_window->GetPropertyPanel();

    Select({first});
    EXPECT_EQ(m_window->GetStatusSelectionText(), QStringLiteral("已选择 1 个: 柱帽1 : 类型1"));
    EXPECT_EQ(panel->ValueOf(QStringLiteral("名称")), S(first->GetBasicInformation()->GetName()));
    EXPECT_EQ(panel->ValueOf(QStringLiteral("族")), QStringLiteral("柱帽1"));
    EXPECT_EQ(panel->ValueOf(QStringLiteral("类型")), QStringLiteral("类型1"));
    EXPECT_EQ(panel->ValueOf(QStringLiteral("类别")), QStringLiteral("柱帽"));
    EXPECT_FALSE(panel->ValueOf(QStringLiteral("标高")).isEmpty());
    // The volume is the instance's shape's, whatever was stored: the 800 mm cube (0.512 m³) and
    // the two 200 mm cubes of shared geometry it places (0.008 m³ each).
    EXPECT_EQ(panel->ValueOf(QStringLiteral("体积")), QStringLiteral("0.528 m³"));
    EXPECT_TRUE(panel->ValueOf(QStringLiteral("底部偏移")).endsWith(QStringLiteral(" m")));

    struct Case {
        const char* name;
        std::vector<IElement*> selection;
        QString status;
        QString nameValue;
        QString familyValue;
    };
    const std::vector<Case> cases = {
        {"two of one family share family and type", {first, second}, QStringLiteral("已选择 2 个"), QStringLiteral("<不同>"),
         QStringLiteral("柱帽1")},
        {"two families differ in family", {first, other}, QStringLiteral("已选择 2 个"), QStringLiteral("<不同>"),
         QStringLiteral("<不同>")},
        {"nothing", {}, QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selection);
        EXPECT_EQ(m_window->GetStatusSelectionText(), c.status);
        EXPECT_EQ(panel->ValueOf(QStringLiteral("名称")), c.nameValue);
        EXPECT_EQ(panel->ValueOf(QStringLiteral("族")), c.familyValue);
    }
    EXPECT_EQ(panel->rowCount(), 1) << "an empty selection says so in one line";
    EXPECT_EQ(m_window->GetStatusViewText(),
              QStringLiteral("视图：") + S(IUiDocumentViewManager::Get()->GetCurrentUiView()->GetName()));
}

// The rendered window: browser, properties and status bar are there and show something.
TEST_F(ProjectPanelsTest, RenderedWindowShowsBrowserPropertiesAndStatus)
{
    Select({FirstInstanceOf(L"柱帽1")});
    Settle();
    const QImage image = m_window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    struct Part {
        const char* name;
        QWidget* widget;
    };
    const Part parts[] = {{"project browser", m_window->GetProjectBrowser()},
                          {"property panel", m_window->GetPropertyPanel()},
                          {"status bar", m_window->statusBar()}};
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        ASSERT_NE(part.widget, nullptr);
        EXPECT_TRUE(part.widget->isVisible());
        // The part's rectangle in window coordinates, so that it can be cut out of the grabbed
        // image. The two match one to one at a device pixel ratio of 1.
        const QRect area(part.widget->mapTo(m_window.get(), QPoint(0, 0)), part.widget->size());
        ASSERT_TRUE(image.rect().contains(area)) << "outside the window";
        // An empty area would make the corner pixel read below fall outside the piece.
        ASSERT_GT(area.width() * area.height(), 0);
        // Something is drawn there: more than one colour (text on a background).
        const QImage piece = image.copy(area);
        // The bottom right corner is taken as the background colour, as text is least likely
        // there.
        const QRgb background = piece.pixel(piece.width() - 1, piece.height() - 1);
        int differing = 0;
        // Every second pixel in both directions is enough, a quarter of the area: a 200 by 400
        // panel gives 100 * 200 = 20000 samples, of which more than 50 must differ.
        for (int y = 0; y < piece.height(); y += 2)
            for (int x = 0; x < piece.width(); x += 2)
                differing += piece.pixel(x, y) != background;
        EXPECT_GT(differing, 50) << "nothing drawn";
    }
    EXPECT_GT(m_window->GetProjectBrowser()->topLevelItemCount(), 0);
    // One row is what the panel shows for an empty selection, so more than one means real
    // properties.
    EXPECT_GT(m_window->GetPropertyPanel()->rowCount(), 1);
    EXPECT_FALSE(m_window->GetStatusSelectionText().isEmpty());
    EXPECT_FALSE(m_window->GetStatusViewText().isEmpty());
}

// One language throughout: the host's texts in English with the language "en", Qt's own
// buttons in Chinese otherwise.
TEST_F(ProjectPanelsTest, TextsFollowTheLanguage)
{
    IInstance* cap = FirstInstanceOf(L"柱帽1");
    ASSERT_NE(cap, nullptr);
    TranslatorManager::Get()->SetLanguage(L"en");
    Select({cap});
    EXPECT_EQ(m_window->GetStatusSelectionText(), QStringLiteral("1 selected: 柱帽1 : 类型1"));
    EXPECT_EQ(m_window->GetPropertyPanel()->ValueOf(QStringLiteral("Family")), QStringLiteral("柱帽1"));
    // Names that come from the command catalog's table are translated too.
    EXPECT_EQ(CommandCatalogEntry(L"cvEditFamilyCrossProcess").displayName, QStringLiteral("Edit Family"));
    EXPECT_EQ(CommandCatalogEntry(L"cvEditFamilyCrossProcess").group, QStringLiteral("Family Editing"));
    // Counts in the browser: one instance is not "instances".
    m_window->GetProjectBrowser()->Rebuild(m_uiDoc);
    // The browser's groups name what they list; the property panel's fields stay singular.
    QStringList groups;
    for (int i = 0; i < m_window->GetProjectBrowser()->topLevelItemCount(); ++i)
        groups << m_window->GetProjectBrowser()->topLevelItem(i)->text(0);
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Levels"), QStringLiteral("Views"), QStringLiteral("Families")}));
    EXPECT_EQ(m_window->GetPropertyPanel()->ValueOf(QStringLiteral("Category")), QStringLiteral("Column cap"));
    EXPECT_EQ(CommandCatalogEntry(L"CmdCreateStructureCustomizedProfilePressureTopFamilyDocument").displayName,
              QStringLiteral("New Coping Family Document"));
    const QStringList families = ChildTexts(QStringLiteral("Families"));
    EXPECT_TRUE(families.contains(QStringLiteral("柱帽1 (2 instances) [in-place]"))) << families.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(families.contains(QStringLiteral("柱墩1 (1 instance) [in-place]"))) << families.join(QLatin1Char('\n')).toStdString();
    // A message box shown with windows: the buttons of every set read in English too.
    UiCommonDialog::SetHeadless(false);
    const struct {
        int buttons;
        QStringList texts;
    } boxes[] = {{1, {QStringLiteral("OK")}},
                 {14, {QStringLiteral("Overwrite"), QStringLiteral("Don't Load"), QStringLiteral("Keep Both")}},
                 {16, {QStringLiteral("Cancel")}}};
    for (const auto& box : boxes) {
        QStringList shown;
        ReadWhenShown<QMessageBox>(&QApplication::activeModalWidget, [&](QMessageBox* dialog) {
            for (QAbstractButton* button : dialog->buttons())
                shown << button->text();
            dialog->reject();
        });
        UiCommonDialog::ShowMessageBox(L"Title", L"Text", box.buttons);
        shown.sort();
        QStringList expected = box.texts;
        expected.sort();
        EXPECT_EQ(shown, expected) << "button set " << box.buttons;
    }
    UiCommonDialog::SetHeadless(true);
    TranslatorManager::Get()->SetLanguage(L"");

    InstallQtTranslations();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("保存"))
        << "Qt's translations (Debian's qttranslations5-l10n) are not installed";
}

// Stands in for a registered command: enabled when an instance is selected, counts its runs
// and what was selected then.
class InstanceCommand final : public CommandBase {
public:
    // Takes the address of the fixture's document pointer, not its value, and reads it afresh on
    // each call. The fixture has to outlive the registered command.
    InstanceCommand(const std::wstring& id, IDocument** doc, std::vector<std::int64_t>* ran)
        : CommandBase(id), m_doc(doc), m_ran(ran) {}
    // One instance among the selected objects is enough. An id without an element gives null,
    // which the cast passes on, so it counts as no instance.
    bool IsEnabled() const override
    {
        for (const auto& ref : ISelection::Get()->GetSelectedObjects(*m_doc))
            if (ref && dynamic_cast<const IInstance*>((*m_doc)->GetElement(ref->GetElementId())))
                return true;
        return false;
    }
    // Records one id per selected object, so the length of the list shows both how often the
    // command ran and on how much. Cursor and status are noted here because they can only be seen
    // while the command is running.
    OwnerPtr<IAction> ExecuteCommand(const CommandParameters&) override
    {
        for (const auto& ref : ISelection::Get()->GetSelectedObjects(*m_doc))
            m_ran->push_back(ref->GetElementId().AsInt64());
        // What a person sees while the command waits (on the family editor, for the real one).
        const QCursor* cursor = QApplication::overrideCursor();
        s_busyCursor = cursor && cursor->shape() == Qt::BusyCursor;
        if (auto* window = dynamic_cast<MainWindow*>(cv::WrenUiUtils::GetWrenMainWindow()))
            s_statusWhileRunning = window->GetStatusOutcomeText();
        return nullptr;
    }
    // Static, because the command object is handed over to the command manager and the test keeps
    // no pointer to it. Each run overwrites both values.
    static inline bool s_busyCursor = false;
    static inline QString s_statusWhileRunning;

private:
    IDocument** m_doc;
    std::vector<std::int64_t>* m_ran;
};

class CommandsTest : public ProjectPanelsTest {
public:
    void SetUp() override
    {
        // The base comes first: it opens the document and the window that the commands and the
        // menu update need.
        ProjectPanelsTest::SetUp();
        // Registered in an order unlike the display order; one the catalog does not know.
        for (const wchar_t* id : {L"cvEnterInplaceEditMode", L"uiTestOther", L"cvEditFamilyCrossProcess"})
            ASSERT_TRUE(ICommandManager::Get()->AddCommand(id == std::wstring(L"uiTestOther") ? L"UiTestModule" : L"TqUiInplaceEdit",
                                                           NewOwner<InstanceCommand>(id, &m_doc, &m_ran[id])));
        // The commands were registered after the window was built, so the menu has to be refreshed
        // by hand.
        m_window->UpdateCommandMenu();
    }
    void TearDown() override
    {
        // The manager outlives the fixture, while the commands point into it, so they are removed
        // before anything is torn down.
        for (const wchar_t* id : {L"cvEnterInplaceEditMode", L"uiTestOther", L"cvEditFamilyCrossProcess"})
            ICommandManager::Get()->RemoveCommand(id);
        ProjectPanelsTest::TearDown();
    }
    // Separators are written as "|", so a comparison covers the grouping as well as the names.
    static QStringList Texts(const QList<QAction*>& actions)
    {
        QStringList texts;
        for (QAction* a : actions)
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return texts;
    }
    // Gives one line per submenu, its title and then its actions, such as "族编辑:编辑族". Comparing the
    // lines checks names, grouping and order at once.
    QStringList MenuLayout() const
    {
        QStringList layout;
        for (QAction* group : m_window->GetCommandMenu()->actions())
            layout << group->text() + QLatin1Char(':') + Texts(group->menu()->actions()).join(QLatin1Char(','));
        return layout;
    }
    // Keyed by command id. The commands keep pointers to the lists, which stay valid because a
    // std::map does not move its entries when others are added.
    std::map<std::wstring, std::vector<std::int64_t>> m_ran;
};

TEST_F(CommandsTest, CommandsShowTranslatedNamesInFixedGroupsAndGreyWhenTheyCannotRun)
{
    const QStringList expected = {QStringLiteral("族编辑:编辑族"), QStringLiteral("在位编辑:在位编辑"),
                                  QStringLiteral("UiTestModule:uiTestOther")};
    Select({});
    EXPECT_EQ(MenuLayout(), expected);
    const QStringList tools = Texts(m_window->GetCommandToolBar()->actions());
    EXPECT_EQ(tools, (QStringList{QStringLiteral("编辑族"), QStringLiteral("|"), QStringLiteral("在位编辑")}));
    for (QAction* a : m_window->GetCommandToolBar()->actions())
        if (!a->isSeparator())
            EXPECT_FALSE(a->icon().pixmap(24, 24).isNull()) << a->text().toStdString() << " has no icon";
    QAction* edit = m_window->findChild<QAction*>(QStringLiteral("cvEditFamilyCrossProcess"));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isEnabled());
    // A tooltip names the command as the menu does, not by its id (and here why it is greyed).
    EXPECT_EQ(edit->toolTip().section(QLatin1Char('\n'), 0, 0), QStringLiteral("编辑族"));
    EXPECT_FALSE(edit->toolTip().contains(QStringLiteral("cvEditFamilyCrossProcess")));

    Select({FirstInstanceOf(L"柱帽1")});
    EXPECT_EQ(MenuLayout(), expected) << "the selection moved the commands";
    EXPECT_TRUE(edit->isEnabled());
}

TEST_F(CommandsTest, ContextMenuAndDoubleClickEditTheInstance)
{
    IInstance* cap = FirstInstanceOf(L"柱帽1");
    ASSERT_NE(cap, nullptr);
    Select({cap});
    std::unique_ptr<QMenu> menu(m_window->CreateElementMenu(m_window.get()));
    EXPECT_EQ(Texts(menu->actions()), (QStringList{QStringLiteral("编辑族"), QStringLiteral("在位编辑")}));
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->isEnabled());

    // A double click on an instance in the plan selects it and edits its family.
    Select({});
    auto* canvas = qobject_cast<Canvas*>(m_window->GetViewTabs()->currentWidget());
    ASSERT_NE(canvas, nullptr);
    canvas->ZoomToFit();
    const QPoint pixel = canvas->PixelOfElement(cap->GetElementId());
    ASSERT_TRUE(canvas->rect().contains(pixel)) << "the instance is not drawn in the current view";
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, pixel);
    const ElementId hit = canvas->HitTest(pixel.x(), pixel.y());
    ASSERT_EQ(m_ran[L"cvEditFamilyCrossProcess"], std::vector<std::int64_t>{hit.AsInt64()});
    EXPECT_TRUE(m_ran[L"cvEnterInplaceEditMode"].empty());
    EXPECT_TRUE(InstanceCommand::s_busyCursor) << "no busy cursor while the command ran";
    EXPECT_EQ(InstanceCommand::s_statusWhileRunning, QStringLiteral("正在启动构件编辑器…"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor outlived the command";
    // The test's command changes nothing and tells nothing: the status bar says so.
    EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("“编辑族”没有执行任何操作"));
}

} // namespace

namespace {

// A command whose run is given by the test: what it does decides what the status bar says.
class ScriptedCommand final : public CommandBase {
public:
    ScriptedCommand(const std::wstring& id, std::function<void()> run, bool returnsAction = false)
        : CommandBase(id), m_run(std::move(run)), m_returnsAction(returnsAction) {}
    OwnerPtr<IAction> ExecuteCommand(const CommandParameters&) override
    {
        m_run();
        // An action that waits for the user (a pick, say) until it is cancelled.
        return m_returnsAction ? OwnerPtr<IAction>(NewOwner<ActionBase>()) : nullptr;
    }

private:
    std::function<void()> m_run;
    bool m_returnsAction;
};

// Each outcome of a command is told as what happened, never as a plain "done".
TEST_F(ProjectPanelsTest, TheStatusBarTellsWhatACommandCameTo)
{
    IDocument* doc = m_doc;
    auto change = [this, doc](bool commit) {
        OwnerPtr<IUserTransaction> t = IUserTransaction::Create(doc, L"改名", true);
        ASSERT_TRUE(t);
        doc->GetElement(FirstInstanceOf(L"柱帽1")->GetElementId())->GetBasicInformation()->SetName(L"改过的名字");
        if (commit)
            t->Commit();
    };
    const struct {
        const char* name;
        std::function<void()> run;
        QString status;
    } cases[] = {
        {"a change committed", [&] { change(true); }, QStringLiteral("已完成“uiTestOutcome”")},
        {"a change rolled back", [&] { change(false); }, QStringLiteral("“uiTestOutcome”未完成：“改名”已撤回，项目未改变")},
        {"a failure told in a box",
         [] { UiCommonDialog::ShowMessageBox(L"打开文件", L"文件已损坏：a.cvfam\n详细", 1); },
         QStringLiteral("“uiTestOutcome”未完成：文件已损坏：a.cvfam")},
        {"a question answered no", [] { UiCommonDialog::PushScriptedAnswer(UiCommonDialog::ButtonType::No);
                                        UiCommonDialog::ShowMessageBox(L"载入构件", L"构件已被载入，是否覆盖？", 14); },
         QStringLiteral("已取消“uiTestOutcome”")},
        {"a failure only a developer is told of", [] { QOLT_DEBUG_WARN(L"pDoc为空"); },
         QStringLiteral("“uiTestOutcome”未能执行（pDoc为空）")},
        {"nothing at all", [] {}, QStringLiteral("“uiTestOutcome”没有执行任何操作")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ICommandManager::Get()->AddCommand(L"UiTestModule", NewOwner<ScriptedCommand>(L"uiTestOutcome", c.run)));
        m_window->UpdateCommandMenu();
        m_window->SetStatusOutcome(QString());
        EXPECT_TRUE(m_window->RunCommand(L"uiTestOutcome"));
        EXPECT_EQ(m_window->GetStatusOutcomeText(), c.status);
        ICommandManager::Get()->RemoveCommand(L"uiTestOutcome");
        UiCommonDialog::ClearScriptedAnswers();
    }
    // A command that is not enabled is refused, and said so.
    EXPECT_FALSE(ICommandManager::Get()->ExecuteCommand(L"uiTestNoSuchCommand", {}));
    EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("“uiTestNoSuchCommand”现在不能运行"));

    // A command whose action still waits is told cancelled when a later command cancels it, and
    // the later command is told by its own outcome.
    std::vector<QString> told;
    const auto connection = QObject::connect(m_window.get(), &MainWindow::StatusOutcomeChanged,
                                             [&](const QString& text) { told.push_back(text); });
    ASSERT_TRUE(ICommandManager::Get()->AddCommand(L"UiTestModule", NewOwner<ScriptedCommand>(L"uiTestWaits", [] {}, true)));
    ASSERT_TRUE(ICommandManager::Get()->AddCommand(L"UiTestModule", NewOwner<ScriptedCommand>(L"uiTestOutcome", [] {})));
    EXPECT_TRUE(ICommandManager::Get()->ExecuteCommand(L"uiTestWaits", {}));
    ASSERT_EQ(IActionManager::Get()->GetActionCount(), 1);
    EXPECT_TRUE(told.empty()) << told.front().toStdString();
    EXPECT_TRUE(ICommandManager::Get()->ExecuteCommand(L"uiTestOutcome", {}));
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral("已取消“uiTestWaits”"), QStringLiteral("“uiTestOutcome”没有执行任何操作")}));
    QObject::disconnect(connection);
    ICommandManager::Get()->RemoveCommand(L"uiTestWaits");
    ICommandManager::Get()->RemoveCommand(L"uiTestOutcome");

    // In the interface language.
    TranslatorManager::Get()->SetLanguage(L"en");
    ASSERT_TRUE(ICommandManager::Get()->AddCommand(L"UiTestModule", NewOwner<ScriptedCommand>(L"uiTestOutcome", [] {
        UiCommonDialog::ShowMessageBox(L"打开文件", L"文件已损坏：a.cvfam", 1);
    })));
    EXPECT_TRUE(ICommandManager::Get()->ExecuteCommand(L"uiTestOutcome", {}));
    EXPECT_EQ(m_window->GetStatusOutcomeText(), QStringLiteral("\"uiTestOutcome\" did not complete: 文件已损坏：a.cvfam"));
    ICommandManager::Get()->RemoveCommand(L"uiTestOutcome");
    TranslatorManager::Get()->SetLanguage(L"");
}


// Choosing a family or a type in the browser selects its instances in the project; a right
// click on one offers what can be done with them, only what applies.
TEST_F(CommandsTest, BrowserSelectsInstancesAndOffersTheirCommands)
{
    ProjectBrowser* browser = m_window->GetProjectBrowser();
    auto selected = [this] {
        std::set<std::int64_t> ids;
        for (const auto& ref : ISelection::Get()->GetSelectedObjects(m_doc))
            ids.insert(ref->GetElementId().AsInt64());
        return ids;
    };
    auto instancesOf = [this](const std::wstring& family) {
        std::set<std::int64_t> ids;
        for (int i = 0; IInstance* instance = FirstInstanceOf(family, i); ++i)
            ids.insert(instance->GetElementId().AsInt64());
        return ids;
    };
    IFamily* cap = IFamily::GetFamilyByName(m_doc, L"柱帽1");
    ASSERT_NE(cap, nullptr);
    QTreeWidgetItem* capItem = browser->FindItem(cap->GetElementId());
    ASSERT_NE(capItem, nullptr);
    ASSERT_GE(instancesOf(L"柱帽1").size(), 2u);
    browser->setCurrentItem(capItem);
    EXPECT_EQ(selected(), instancesOf(L"柱帽1"));
    // Its type: the instances of that type.
    browser->setCurrentItem(capItem->child(0));
    EXPECT_EQ(selected(), instancesOf(L"柱帽1"));
    // A family of one instance, by a right click: selected, and the menu of its commands asked for.
    IFamily* support = IFamily::GetFamilyByName(m_doc, L"柱墩1");
    ASSERT_NE(support, nullptr);
    QTreeWidgetItem* supportItem = browser->FindItem(support->GetElementId());
    ASSERT_NE(supportItem, nullptr);
    browser->scrollToItem(supportItem);
    int menus = 0;
    QStringList shown;
    QObject::connect(browser, &ProjectBrowser::InstanceMenuRequested, m_window.get(), [&](const QPoint&) { ++menus; });
    // The window's menu: what it offers, then closed.
    ReadWhenShown<QMenu>(&QApplication::activePopupWidget, [&](QMenu* popup) {
        for (QAction* a : popup->actions())
            shown << a->text();
        popup->close();
    });
    emit browser->customContextMenuRequested(browser->visualItemRect(supportItem).center());
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("编辑族"), QStringLiteral("在位编辑")}));
    EXPECT_EQ(selected(), instancesOf(L"柱墩1"));
    // Groups and views select nothing and offer no menu; the selection stays.
    browser->setCurrentItem(browser->topLevelItem(0));
    emit browser->customContextMenuRequested(browser->visualItemRect(browser->topLevelItem(0)).center());
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(selected(), instancesOf(L"柱墩1"));
    // A rebuild of the tree leaves the project's selection alone.
    m_window->GetProjectBrowser()->Rebuild(nullptr);
    m_window->GetProjectBrowser()->Rebuild(m_uiDoc);
    EXPECT_EQ(selected(), instancesOf(L"柱墩1"));
}

} // namespace
