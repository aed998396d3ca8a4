// The end of an in-place edit on the project's side: the family loaded into the project that
// started the edit in one transaction, a new family's instance placed, levelled, given its
// category's parameters and moved; failures that leave the project as it was; cancel; a finish
// that comes when no edit runs.
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "ComponentEditProjectState.h"
#include "InplaceEditProcessChatServer.h"
#include "InplaceEditProjectProcessEventHandler.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvPointElementExternalData.h"
#include "cv/CvSimplifiedParameterOverrider.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IElementModelShape.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IElementPosition.h"
#include "qolt/IExternalData.h"
#include "qolt/IFamily.h"
#include "qolt/IHighlights.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IParameter.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/UiCommonDialog.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qolt;
namespace mf = corvid::test;
using corvid::test::DebugWarningCapture;
using corvid::test::InstancesOf;
using corvid::test::MessageBoxCapture;
using Cat = BuiltInCategoryUniIdentities;
using CvCat = cv::CorVidCategoryUniIdentities;

namespace {

// The undo name a finish leaves behind. The tests compare it with GetUndoName to see that the
// newest step of the project is the finish itself and not some later or smaller transaction.
const std::wstring kTransaction = L"完成编辑并返回项目环境";

// One open project with the ids and the instance the tests refer to. The pointers own nothing: the
// application and the view manager hold the documents, so doc, uiDoc and existing must not be used
// once the project is closed.
struct Project {
    IDocument* doc = nullptr;
    IUiDocument* uiDoc = nullptr;
    // 1F at elevation 0 and 2F at 3.6, which makes level1 the lowest storey.
    ElementId level1, level2;
    IInstance* existing = nullptr; // an instance of 柱帽A
};

// Feeds finish and cancel messages straight into the project's handler, with family files written
// by the test itself, so no editor process is needed. Two projects of the same build are open,
// which lets a test tell the project that started the edit from the one that happens to be
// current.
class FinishEditTest : public ::testing::Test {
protected:
    // The order matters: the family file has to be on disk before MakeProject, which loads it into
    // both projects. The switch at the end makes m_a current, whichever project was opened last.
    void SetUp() override
    {
        m_window = std::make_unique<MainWindow>();
        m_dir = corvid::test::TempDir(QString::fromStdString(
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .toStdWString();
        mf::FamilyOptions options;
        options.category = Cat::BICU_COLUMN_CAP;
        m_projectFamily = mf::WriteFamily(m_dir, L"柱帽A", mf::MakeFamilyData(options));
        m_a = MakeProject();
        m_b = MakeProject();
        ASSERT_TRUE(IUiDocumentViewManager::Get()->SwitchCurrentUiDocument(m_a.uiDoc->GetId(), -1));
    }

    // A test may end with its edit still running, so the watch on the editor is stopped before the
    // projects go. The views are closed before the documents they show, and the window last.
    void TearDown() override
    {
        cv::InplaceEditProcessChatServer::Get()->Stop();
        IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        IApplication::Get()->CloseAllDocuments();
        m_window.reset();
    }

    // Builds a project with two levels, a plan on 1F and one placed instance of the family. The
    // view is opened at the end, when the document already has its content.
    Project MakeProject()
    {
        Project p;
        p.doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        p.level1 = IGenericElement::CreateLevel(p.doc, Cat::BICU_NEW_ELEVATION, L"1F", 0, true)->GetElementId();
        p.level2 = IGenericElement::CreateLevel(p.doc, Cat::BICU_NEW_ELEVATION, L"2F", 3.6, true)->GetElementId();
        IModelView* plan = IModelView::Create(p.doc, L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
        plan->SetWorkLevelId(p.level1);
        p.existing = mf::LoadAndPlace(p.doc, m_projectFamily, p.level1, Vector3d(1000, 0, 0));
        p.uiDoc = IUiDocumentViewManager::Get()->OpenUiDocument(p.doc);
        return p;
    }

    // The state an in-place edit leaves behind once it runs for project p.
    void BeginEdit(const Project& p, bool creating, const ElementId& workLevel, const Vector3d& insertionPoint,
                   const ElementId& editingElement = ElementId::InvalidID)
    {
        // The content stands for what the project noted when the edit began. With creating set, a
        // valid editingElement is the element the new instance replaces; the default InvalidID
        // means that nothing is replaced.
        auto start = NewOwner<InplaceEditSharedContent>();
        start->SetInsertionPoint(insertionPoint);
        start->SetEditingElementId(editingElement);
        ComponentEditProjectState* state = ComponentEditProjectState::Get();
        state->SetInplaceEditSharedContent(std::move(start));
        state->SetIsCreating(creating);
        state->SetWorkLevelId(workLevel);
        // The server runs as it does during a real edit, so IsRunning tells a test afterwards
        // whether the handler ended the edit or left it open.
        cv::InplaceEditProcessChatServer::Get()->Start(nullptr);
        // The edit is tied to p by the document's runtime id, not by which project is current.
        // This is what lets a finish find its project after the user has switched to another one.
        state->BeginInplaceEdit(p.doc->GetRuntimeId());
    }

    // Writes a family file into the test's directory and returns its path. The size is the edge of
    // the family's box: the default 2.0 gives a volume of 8, and 3.0 gives a box 3 wide.
    std::wstring Family(const std::wstring& name, const UniIdentity& category, double size = 2.0)
    {
        mf::FamilyOptions options;
        options.category = category;
        options.size = size;
        return mf::WriteFamily(m_dir, name, mf::MakeFamilyData(options));
    }

    // Hands the handler the same content a finish from the editor carries. The call returns when
    // the finish has been dealt with, so the tests check the project right after it. File and name
    // are separate arguments so that a test can send a name the file does not contain.
    void Finish(const std::wstring& file, const std::wstring& name)
    {
        auto content = NewOwner<EditFamilySharedContent>();
        content->SetEditFamilyFilePath(file);
        content->SetFamilyName(name);
        m_handler.On(OperationType::FinishEdit, std::move(content));
    }

    // Minimized while an edit runs and maximized again when it ends; the tests read the state from
    // here.
    std::unique_ptr<MainWindow> m_window;
    cv::InplaceEditProjectProcessEventHandler m_handler;
    std::wstring m_dir, m_projectFamily;
    // The edits run for m_a except in the second half of the two-project test, where m_b starts
    // one and is then closed.
    Project m_a, m_b;
};

} // namespace

// With creating off, the finish has to update the family already in the project. The existing
// instance takes the new shape, its box now 3.0 wide, while the number of elements and of
// instances stays as it was.
TEST_F(FinishEditTest, AnEditedFamilyReplacesTheProjectsFamilyInOneTransaction)
{
    const std::wstring edited = Family(L"柱帽A", Cat::BICU_COLUMN_CAP, 3.0);
    const std::size_t elements = m_a.doc->GetElementCount();
    // Emptied first, so that the check after the finish shows that an edit begun with no selection
    // ends with none.
    ISelection::Get()->ReplaceAll(m_a.doc, {});
    BeginEdit(m_a, false, m_a.level1, Vector3d(1000, 0, 0), m_a.existing->GetElementId());

    Finish(edited, L"柱帽A");
    EXPECT_EQ(m_a.doc->GetUndoName(), kTransaction);
    EXPECT_EQ(m_a.doc->GetElementCount(), elements);
    ASSERT_EQ(InstancesOf(m_a.doc, L"柱帽A").size(), 1u);
    const Box3d box = m_a.existing->GetElementModelShape()->GetGraphicsElementShape()->GetBox();
    EXPECT_DOUBLE_EQ(box.GetMax().X() - box.GetMin().X(), 3.0);
    EXPECT_TRUE(ISelection::Get()->GetSelectedObjects(m_a.doc).empty());
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
    // One undo takes the whole finish back.
    ASSERT_TRUE(m_a.doc->Undo());
    // Building the project leaves no undo step of its own, so a finish split over two transactions
    // would show here as a step still left.
    EXPECT_FALSE(m_a.doc->CanUndo());
}

// Runs a new family of each listed category through the finish. The rows share one project and are
// not undone in between, so each needs a family name of its own for the count of one instance to
// hold.
TEST_F(FinishEditTest, ANewFamilyIsPlacedLevelledAndGivenItsCategorysParameters)
{
    struct Row {
        const char* name;
        std::wstring family;
        UniIdentity category;
        bool workOn2F;
        bool storeyIsLower; // the storey below the work level
        bool parameters;    // external data, defaults and overriders
    };
    // The first five categories get the external data, defaults and overriders, the last two do
    // not. The column cap has two rows because its storey depends on whether there is a level
    // below the work level.
    const Row rows[] = {
        {"column cap above a lower storey", L"柱帽N", Cat::BICU_COLUMN_CAP, true, true, true},
        {"column cap on the lowest storey", L"柱帽L", Cat::BICU_COLUMN_CAP, false, false, true},
        {"column support", L"柱墩N", Cat::BICU_COLUMN_SUPPORT, true, false, true},
        {"step", L"台阶N", Cat::BICU_STEP_INS, true, false, true},
        {"pile cap", L"承台N", CvCat::BICU_CONCRETE_PILE_FOUNDATION_CAP, true, false, true},
        {"independent foundation", L"独立基础N", CvCat::BICU_CONCRETE_INDEPENDENT_FOUNDATION, true, false, true},
        {"point family, outside the five", L"点式N", Cat::BICU_POINT_FAMILY, true, false, false},
        {"pile foundation, outside the five", L"桩基N", CvCat::BICU_CONCRETE_PILE_FOUNDATION, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ElementId workLevel = row.workOn2F ? m_a.level2 : m_a.level1;
        BeginEdit(m_a, true, workLevel, Vector3d(100, 200, 0));
        Finish(Family(row.family, row.category), row.family);

        const std::vector<IInstance*> created = InstancesOf(m_a.doc, row.family);
        ASSERT_EQ(created.size(), 1u);
        IInstance* instance = created.front();
        EXPECT_EQ(m_a.doc->GetUndoName(), kTransaction);
        EXPECT_EQ(instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint(), Vector3d(100, 200, 0));
        // A cap worked on 2F belongs to the storey below, 1F. A cap worked on 1F has nothing below
        // it and stays on 1F, while a column support worked on 2F stays on 2F.
        EXPECT_EQ(instance->GetStoreyLevelId(), row.storeyIsLower ? m_a.level1 : workLevel);

        const IExternalData* external = instance->GetExternalDataComponent()->GetExternalData(L"OnTopography");
        const IElementParameters* parameters = instance->GetElementParameters();
        const auto grade = parameters->GetParameterByUid(GetParamDef_ConcreteStrengthGradeBuiltInParameter()->GetUid());
        const auto volume = parameters->GetParameterByUid(GetParamDef_VolumeBuiltInParameter()->GetUid());
        const UniIdentity& levelUid = GetParamDef_BottomAssociatedLevelBuiltInParameter()->GetUid();
        const UniIdentity& offsetUid = GetParamDef_BottomOffsetBuiltInParameter()->GetUid();
        // Comparing two booleans checks both directions: the data must be there for the five and
        // must be absent for the others.
        EXPECT_EQ(external != nullptr, row.parameters);
        EXPECT_EQ(grade->GetValueAsInt(), row.parameters ? 4 : 2);
        // The box gives 2 x 2 x 2 = 8, and 7.9 leaves room for rounding. For a category outside
        // the five the volume must not have been filled in.
        EXPECT_EQ(volume->GetValueAsDouble() > 7.9, row.parameters); // a 2 x 2 x 2 box
        EXPECT_EQ(parameters->IsParameterVisible(levelUid), !row.parameters);
        EXPECT_EQ(parameters->IsParameterVisible(offsetUid), !row.parameters);
        // Both overriders as the application's plain overrider takes them: hidden, read-only,
        // value overridden, not in schedules, an instance parameter, no display name, not
        // required, no validator.
        for (const UniIdentity* uid : {&levelUid, &offsetUid}) {
            // The cast gives null for a missing overrider and also for one of another class, so
            // for the five categories this checks the class too. Outside the five null is
            // expected, and the loop moves on.
            const auto* overrider = dynamic_cast<const cv::CvSimplifiedParameterOverrider*>(parameters->GetParameterOverride(*uid));
            EXPECT_EQ(overrider != nullptr, row.parameters);
            if (!overrider)
                continue;
            EXPECT_EQ(overrider->GetParameterUid(), *uid);
            EXPECT_FALSE(overrider->IsVisible());
            EXPECT_TRUE(overrider->IsReadOnly());
            EXPECT_TRUE(overrider->IsValueOverridden());
            EXPECT_FALSE(overrider->IsShownInSchedule());
            EXPECT_FALSE(overrider->IsTypeParameter());
            EXPECT_TRUE(overrider->GetDisplayName().empty());
            EXPECT_FALSE(overrider->IsRequired());
            EXPECT_EQ(overrider->GetValidator(), nullptr);
        }
        // For the last two rows external is null, the cast of it is null as well, and the block is
        // skipped.
        if (auto* data = dynamic_cast<const cv::CvPointElementExternalData*>(external)) {
            EXPECT_EQ(data->GetInstanceId(), instance->GetElementId());
            // The data keeps the level the user worked on, even where the storey differs: for the
            // first row this is 2F while the instance stands on 1F.
            EXPECT_EQ(data->GetWorkLevelId(), workLevel);
            EXPECT_EQ(data->GetTopographyId(), ElementId::InvalidID);
        }
    }
}

// Creating is on and an editing element is given as well, so the new instance takes the place of
// the old one, which is deleted.
TEST_F(FinishEditTest, ANewInstanceReplacingAnElementTakesItsSelectionAndHighlight)
{
    // The id is copied up front because the finish deletes the element, after which m_a.existing
    // can no longer be asked for it.
    const ElementId old = m_a.existing->GetElementId();
    ISelection::Get()->ReplaceAll(m_a.doc, {});
    GraphicsNodeReferenceOwnerPtrSet selected;
    selected.insert(IGraphicsNodeReference::Create(old, GraphicsNodeId()));
    ISelection::Get()->ReplaceAll(m_a.doc, selected);
    BeginEdit(m_a, true, m_a.level1, Vector3d(5, 5, 0), old);

    Finish(Family(L"柱帽R", Cat::BICU_COLUMN_CAP), L"柱帽R");
    EXPECT_EQ(m_a.doc->GetElement(old), nullptr);
    const std::vector<IInstance*> created = InstancesOf(m_a.doc, L"柱帽R");
    ASSERT_EQ(created.size(), 1u);
    const auto& selection = ISelection::Get()->GetSelectedObjects(m_a.doc);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ((*selection.begin())->GetElementId(), created.front()->GetElementId());
    // Selection and highlight are kept apart, so a finish that moved one and forgot the other
    // would leave the deleted element marked in the view.
    const auto highlights = IHighlights::Get()->GetHighlights(m_a.doc);
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights.front()->GetElementId(), created.front()->GetElementId());
}

// The rows stop the finish at different points. A name that does not match and an instance that
// cannot be created come up when the family has already been loaded, so the equal hash there shows
// that the load was rolled back too.
TEST_F(FinishEditTest, AFinishThatStopsLeavesTheProjectAsItWasAndSaysSoOnce)
{
    struct Row {
        const char* name;
        // A function, so that the family is written when its row runs; the first row instead names
        // a path at which no file was written.
        std::function<std::wstring()> file;
        std::wstring familyName;
        bool creating;
        ElementId workLevel;
        std::wstring warning;
    };
    const Row rows[] = {
        {"file that is no family", [&] { return m_dir + L"/none.cvfam"; }, L"x", true, m_a.level1, L"加载族文档失败"},
        {"name that is not the loaded family", [&] { return Family(L"柱帽S", Cat::BICU_COLUMN_CAP); }, L"别的族", true,
         m_a.level1, L"pFamily为空"},
        {"no work level", [&] { return Family(L"柱帽T", Cat::BICU_COLUMN_CAP); }, L"柱帽T", true, ElementId::InvalidID,
         L"workPlaneId无效"},
        {"work level that is no level", [&] { return Family(L"柱帽U", Cat::BICU_COLUMN_CAP); }, L"柱帽U", true,
         m_a.existing->GetElementId(), L"创建实例失败"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring file = row.file();
        // Taken for each row just before its edit; since a failed finish changes nothing, the rows
        // do not disturb one another.
        const std::string hash = m_a.doc->GetDocumentHash();
        const std::wstring undo = m_a.doc->GetUndoName();
        BeginEdit(m_a, row.creating, row.workLevel, Vector3d(1, 2, 0));
        DebugWarningCapture warnings;
        MessageBoxCapture boxes;
        // The box comes over a whole document: the finish's transaction is gone by then.
        bool boxOverOpenTransaction = false;
        const int observer = UiCommonDialog::AddObserver(
            [&](const UiCommonDialog::Record&) { boxOverOpenTransaction = m_a.doc->IsInTransaction(); });
        Finish(file, row.familyName);
        // The observer holds the local flag by reference, so it has to be removed before the flag
        // goes out of scope at the end of the row.
        UiCommonDialog::RemoveObserver(observer);
        EXPECT_FALSE(boxOverOpenTransaction);
        EXPECT_TRUE(warnings.Contains(row.warning));
        EXPECT_EQ(m_a.doc->GetDocumentHash(), hash);
        EXPECT_EQ(m_a.doc->GetUndoName(), undo);
        EXPECT_FALSE(m_a.doc->IsInTransaction());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        // The user's work is still in the saved file, so the message has to name its path.
        EXPECT_NE(boxes.Boxes().front().text.find(file), std::wstring::npos);
        // A failed finish ends the edit as well, which lets the next row begin a new one.
        EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    }
}

// First the user switches to the other project during the edit, then the project of the edit is
// closed. In neither case may the current project receive the family in place of the one that
// started the edit.
TEST_F(FinishEditTest, TheFamilyGoesIntoTheProjectThatStartedTheEditOrNowhere)
{
    const std::string hashB = m_b.doc->GetDocumentHash();
    BeginEdit(m_a, true, m_a.level1, Vector3d(0, 0, 0));
    ASSERT_TRUE(IUiDocumentViewManager::Get()->SwitchCurrentUiDocument(m_b.uiDoc->GetId(), -1));
    Finish(Family(L"柱帽P", Cat::BICU_COLUMN_CAP), L"柱帽P");
    EXPECT_EQ(InstancesOf(m_a.doc, L"柱帽P").size(), 1u);
    EXPECT_EQ(m_b.doc->GetDocumentHash(), hashB);

    // The project of the edit is closed meanwhile: the user is told, nothing is loaded elsewhere.
    BeginEdit(m_b, true, m_b.level1, Vector3d(0, 0, 0));
    // Taken anew, as m_a has received 柱帽P by now.
    const std::string hashA = m_a.doc->GetDocumentHash();
    IUiDocumentViewManager::Get()->CloseUiDocument(m_b.uiDoc->GetId());
    // From here on the pointers in m_b are dead. TearDown does not touch them, since it closes
    // what is left through the managers.
    IApplication::Get()->CloseDocument(m_b.doc);
    MessageBoxCapture boxes;
    const std::wstring file = Family(L"柱帽Q", Cat::BICU_COLUMN_CAP);
    Finish(file, L"柱帽Q");
    EXPECT_EQ(m_a.doc->GetDocumentHash(), hashA);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes().front().text.find(file), std::wstring::npos);
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
}

TEST_F(FinishEditTest, ASecondFinishAndAFinishAfterCancelLoadNothing)
{
    const std::wstring file = Family(L"柱帽D", Cat::BICU_COLUMN_CAP);
    BeginEdit(m_a, true, m_a.level1, Vector3d(0, 0, 0));
    Finish(file, L"柱帽D");
    ASSERT_EQ(InstancesOf(m_a.doc, L"柱帽D").size(), 1u);
    const std::string hash = m_a.doc->GetDocumentHash();
    // Begins after the first finish, so the warning found below belongs to the repeated one.
    DebugWarningCapture warnings;
    // The same message again: the first finish has ended the edit, and the handler turns the
    // second away before it loads anything. Without that a second instance would stand at the same
    // point.
    Finish(file, L"柱帽D");
    EXPECT_EQ(InstancesOf(m_a.doc, L"柱帽D").size(), 1u);
    EXPECT_EQ(m_a.doc->GetDocumentHash(), hash);
    EXPECT_TRUE(warnings.Contains(L"没有正在进行的在位编辑"));

    // Cancel ends the edit and changes nothing; a finish after it loads nothing either.
    BeginEdit(m_a, true, m_a.level1, Vector3d(0, 0, 0));
    // A cancel carries no content, so the handler has to do without one.
    m_handler.On(OperationType::CancelEdit, nullptr);
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(m_a.doc->GetDocumentHash(), hash);
    // A name not used before, so that even one instance of it would show that the finish was taken
    // after the cancel.
    Finish(Family(L"柱帽E", Cat::BICU_COLUMN_CAP), L"柱帽E");
    EXPECT_TRUE(InstancesOf(m_a.doc, L"柱帽E").empty());
}

// A finish whose content is of the wrong class cannot be carried out, yet it must not cost the
// user the edit: the editor is still open and may send a proper finish later.
TEST_F(FinishEditTest, AFinishOfAnotherClassKeepsTheEditRunning)
{
    BeginEdit(m_a, true, m_a.level1, Vector3d(0, 0, 0));
    DebugWarningCapture warnings;
    // RpcServerInfo is a valid content of another message, so the handler gets a pointer that is
    // not null and has to notice the class by itself.
    m_handler.On(OperationType::FinishEdit, NewOwner<RpcServerInfo>(5000));
    EXPECT_TRUE(warnings.Contains(L"pContent为空"));
    EXPECT_TRUE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    // Still minimized: the window comes back when the edit ends, and this one has not ended.
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMinimized);
}
