// When the family commands are offered: only in a project, the "New" edit command only for a
// selected instance whose family may be edited, and the in-place edit command only for one
// selected in-place instance made from the point-family template.
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvEditFamilyUtils.h"
#include "qolt/BuiltInCategoryUniIdentities.h"

#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "ui/MainWindow.h"

#include <QAction>

#include <gtest/gtest.h>

#include <memory>

// The first test below calls this outright; the two after it call it only when a command cannot be
// found yet, so each of them also works when it runs alone.
extern "C" bool InitializeAddin();

using namespace qolt;

namespace {

// The order matters: the first test compares this list as a whole with the ids the manager returns
// for the group, so a command added, dropped or moved in the registration has to be changed here
// too.
const std::vector<std::wstring> kCommands = {L"cvEditFamilyCrossProcessNew",
                                             L"cvCreateCustomizedProfileIndependentFoundation",
                                             L"cvCreateCustomizedProfilePileCap",
                                             L"CmdCreateCustomizedProfileByCategory",
                                             L"cvEditFamilyCrossProcess",
                                             L"cvEnterInplaceCreateMode",
                                             L"cvEnterInplaceEditMode",
                                             L"cvNewFamilyProcess",
                                             L"cvOpenFamilyProcess"};
// The commands whose visibility depends on the selection.
const std::wstring kEditNew = L"cvEditFamilyCrossProcessNew";
// This command and kEditNew are left out of the general visibility check in the first test, which
// asks about each of them by its own table column.
const std::wstring kEnterInplace = L"cvEnterInplaceEditMode";

// Takes the first match in the order of GetAllElements and compares the whole family name.
// Instances without a family are passed over, and a name that no instance carries gives null.
IInstance* FirstInstanceOf(IDocument* doc, const std::wstring& family)
{
    for (IElement* e : doc->GetAllElements())
        if (auto* instance = dynamic_cast<IInstance*>(e))
            if (instance->GetFamily() && instance->GetFamily()->GetName() == family)
                return instance;
    return nullptr;
}

} // namespace

TEST(FamilyCommandStates, RegisteredInOrderAndOfferedOnlyWhereTheyApply)
{
    // Registration comes before any document is opened, so that the loop below sees the commands
    // in their state without a project.
    ASSERT_TRUE(InitializeAddin());
    ICommandManager* manager = ICommandManager::Get();
    // Vector equality checks length and order as well as the names.
    EXPECT_EQ(manager->GetCommandIds(L"TqUiInplaceEdit"), kCommands);

    // No project shown: every command is disabled; those that follow the environment are hidden.
    for (const auto& id : kCommands) {
        ICommand* command = manager->GetCommand(id);
        // A fatal check, because the next two lines use the pointer.
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(command->IsEnabled()) << QString::fromStdWString(id).toStdString();
        EXPECT_FALSE(command->IsVisible()) << QString::fromStdWString(id).toStdString();
    }

    std::wstring error;
    // Opening only loads the model. The document is shown by OpenUiDocument below, and the
    // commands are asked again after that.
    IDocument* doc = IApplication::Get()->OpenDocument(
        (corvid::test::SourceDir() + QStringLiteral("/samples/sample-project.cvproj")).toStdWString(), &error);
    ASSERT_NE(doc, nullptr);
    IUiDocumentViewManager::Get()->OpenUiDocument(doc);
    ICommand* editNew = manager->GetCommand(kEditNew);
    ICommand* enterInplace = manager->GetCommand(kEnterInplace);

    // One selection and what it should do to the two commands that depend on it. editNewVisible
    // has three values: 1 for visible, 0 for hidden and -1 to skip the check in rows that are
    // about the in-place command alone.
    struct Row {
        const char* name;
        std::vector<std::wstring> families; // instances of these are selected
        int editNewVisible;                 // -1: not asked
        bool enterInplaceVisible;
    };
    // The rows show that the two commands follow separate conditions: 不可编辑构件 hides the "New" edit
    // (0) but still offers the in-place edit (true), while two selected instances hide both.
    const Row rows[] = {
        {"nothing selected", {}, 0, false},
        {"editable family", {L"柱帽1"}, 1, true},
        {"family not offered for editing", {L"不可编辑构件"}, 0, true},
        {"two instances", {L"柱帽1", L"台阶1"}, 0, false},
        {"not made from the point-family template", {L"非模板柱帽"}, -1, false},
        {"category registered as editable in place", {L"散水1"}, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so nothing from the row before stays selected. For the first
        // row it remains empty, and ReplaceAll then leaves no selection.
        GraphicsNodeReferenceOwnerPtrSet refs;
        for (const auto& family : row.families) {
            IInstance* instance = FirstInstanceOf(doc, family);
            ASSERT_NE(instance, nullptr);
            // The node id is left at its default, so it is the element id that tells one reference
            // from another.
            refs.insert(IGraphicsNodeReference::Create(instance->GetElementId(), GraphicsNodeId()));
        }
        ISelection::Get()->ReplaceAll(doc, refs);
        // The inner comparison turns 1 and 0 into true and false; with -1 the check is not made.
        if (row.editNewVisible >= 0)
            EXPECT_EQ(editNew->IsVisible(), row.editNewVisible == 1);
        EXPECT_EQ(enterInplace->IsVisible(), row.enterInplaceVisible);
        // With a project shown, a selection that does not fit hides a command but does not disable
        // it. So every command has to be enabled in every row, even with nothing selected, and the
        // seven others have to be visible as well.
        for (const auto& id : kCommands) {
            EXPECT_TRUE(manager->GetCommand(id)->IsEnabled()) << QString::fromStdWString(id).toStdString();
            if (id != kEditNew && id != kEnterInplace)
                EXPECT_TRUE(manager->GetCommand(id)->IsVisible()) << QString::fromStdWString(id).toStdString();
        }
    }

    // The application and its view manager are shared by the tests of this process, so the project
    // is closed here to let the next test start without one.
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
}

// The in-place edit is offered for an instance of one of the nine in-place categories, and for
// another category only once the application registers it as editable in place.
TEST(FamilyCommandStates, TheInPlaceEditIsOfferedForTheInPlaceCategories)
{
    ICommandManager* manager = ICommandManager::Get();
    // A missing command means that no earlier test in this process has registered the add-in.
    // Asking first avoids registering it a second time.
    if (!manager->GetCommand(kEnterInplace))
        ASSERT_TRUE(InitializeAddin());
    ICommand* enterInplace = manager->GetCommand(kEnterInplace);
    ASSERT_NE(enterInplace, nullptr);
    // A project without in-place families: the application counts the category of every
    // in-place family an open project holds as editable in place.
    IDocument* doc = IApplication::Get()->NewDocument(DocumentKind::Project);
    ASSERT_NE(doc, nullptr);
    // The instances are placed on this level: its id goes to LoadAndPlace in the lambda below.
    const IGenericElement* level =
        IGenericElement::CreateLevel(doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0.0, true);
    ASSERT_NE(level, nullptr);
    IUiDocumentViewManager::Get()->OpenUiDocument(doc);
    const std::wstring folder = corvid::test::TempDir(QStringLiteral("categories")).toStdWString();

    using Builtin = BuiltInCategoryUniIdentities;
    using CorVid = cv::CorVidCategoryUniIdentities;
    struct Row {
        const char* name;
        UniIdentity category;
        bool offered;
    };
    // Nine categories are offered and two are not. The line family is one of the two, and it is
    // used again after the loop to show that registration alone changes the answer.
    const Row rows[] = {
        {"point family", Builtin::BICU_POINT_FAMILY, true},
        {"concrete independent foundation", CorVid::BICU_CONCRETE_INDEPENDENT_FOUNDATION, true},
        {"concrete pile foundation", CorVid::BICU_CONCRETE_PILE_FOUNDATION, true},
        {"concrete pile cap", CorVid::BICU_CONCRETE_PILE_FOUNDATION_CAP, true},
        {"column cap", Builtin::BICU_COLUMN_CAP, true},
        {"column support", Builtin::BICU_COLUMN_SUPPORT, true},
        {"step", Builtin::BICU_STEP_INS, true},
        {"retaining pile", CorVid::CV_RETAINING_PILE, true},
        {"support column", CorVid::CV_SUPPORT_COLUMN, true},
        {"line family", Builtin::BICU_LINE_FAMILY, false},
        {"coping", Builtin::BICU_PRESSURE_TOP, false},
    };
    // Counts the calls of select and keeps both file names and positions apart: the first call
    // writes 类别族1 and places it at x = 5000, the second writes 类别族2 and places it at x = 10000.
    int n = 0;
    // Writes a family of the given category, loads and places it, and makes the new instance the
    // whole selection. It returns null on failure instead of asserting, because the fatal gtest
    // checks need a function that returns void; the callers assert on the result.
    auto select = [&](const UniIdentity& category) -> IInstance* {
        corvid::test::FamilyOptions options;
        options.category = category;
        // Not in place: an in-place family of a category would register that category.
        options.isInplace = false;
        const std::wstring path = corvid::test::WriteFamily(folder, L"类别族" + std::to_wstring(++n),
                                                            corvid::test::MakeFamilyData(options));
        IInstance* instance = corvid::test::LoadAndPlace(doc, path, level->GetElementId(), {5000.0 * n, 0, 0});
        if (!instance)
            return nullptr;
        GraphicsNodeReferenceOwnerPtrSet refs;
        refs.insert(IGraphicsNodeReference::Create(instance->GetElementId(), GraphicsNodeId()));
        // Replacing matters here: instances from earlier calls stay in the project, and a second
        // selected one would hide the command whatever its category.
        ISelection::Get()->ReplaceAll(doc, refs);
        return instance;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(select(row.category), nullptr);
        EXPECT_EQ(enterInplace->IsVisible(), row.offered);
    }

    SCOPED_TRACE("registered as editable in place");
    // The same category was refused in the table above, so the registration is the only thing that
    // can make the difference.
    cv::CvEditFamilySupport::Get()->RegisterInplaceEditCategory(Builtin::BICU_LINE_FAMILY);
    ASSERT_NE(select(Builtin::BICU_LINE_FAMILY), nullptr);
    EXPECT_TRUE(enterInplace->IsVisible());
    // The selection is not touched between this line and the next check, which shows that
    // visibility follows the current registrations and not the state at the time of selecting. It
    // also takes the registration back for later tests.
    cv::CvEditFamilySupport::Get()->UnregisterInplaceEditCategory(Builtin::BICU_LINE_FAMILY);
    EXPECT_FALSE(enterInplace->IsVisible());

    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
}

// The window greys 编辑族 while no single instance is selected (the command itself stays
// enabled: it also edits a family given by name) and says why when it is asked to run then.
TEST(FamilyCommandStates, TheWindowOffersEditFamilyOnlyForOneSelectedInstance)
{
    if (!ICommandManager::Get()->GetCommand(L"cvEditFamilyCrossProcess"))
        ASSERT_TRUE(InitializeAddin());
    std::unique_ptr<MainWindow> window;
    IUiDocument* uiDoc = nullptr;
    IDocument* doc = nullptr;
    ASSERT_TRUE(corvid::test::OpenSampleInWindow(QStringLiteral("states"), window, uiDoc, doc));
    // The window's action carries the command id as its object name.
    QAction* edit = window->findChild<QAction*>(QStringLiteral("cvEditFamilyCrossProcess"));
    ASSERT_NE(edit, nullptr);
    // Each row gives a selection and whether the window's action should be usable with it; the
    // hint in the tool tip and the refusal are expected in exactly the opposite case.
    const struct {
        const char* name;
        std::vector<std::wstring> families;
        bool offered;
    } rows[] = {
        {"nothing selected", {}, false},
        {"one instance", {L"柱帽1"}, true},
        {"two instances", {L"柱帽1", L"台阶1"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GraphicsNodeReferenceOwnerPtrSet refs;
        for (const auto& family : row.families)
            refs.insert(IGraphicsNodeReference::Create(FirstInstanceOf(doc, family)->GetElementId(), GraphicsNodeId()));
        ISelection::Get()->ReplaceAll(doc, refs);
        // The command and its action are checked side by side: the command is enabled in all three
        // rows, while the action follows the selection.
        EXPECT_TRUE(ICommandManager::Get()->GetCommand(L"cvEditFamilyCrossProcess")->IsEnabled());
        EXPECT_EQ(edit->isEnabled(), row.offered);
        // The hint has to be there when the action is grey and gone when it is usable, so a tool
        // tip left over from the row before fails too.
        EXPECT_EQ(edit->toolTip().contains(QStringLiteral("请先选中一个构件")), !row.offered);
        if (!row.offered) {
            // Goes past the grey action and asks the window directly, which has to refuse by
            // itself and leave the reason in its status text.
            EXPECT_FALSE(window->RunCommand(L"cvEditFamilyCrossProcess"));
            EXPECT_EQ(window->GetStatusOutcomeText(), QStringLiteral("“编辑族”没有执行：请先选中一个构件"));
        }
    }
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
}
