// Loading the family the editor reports finished: which project it lands in, the overwrite
// question, failures that must leave the project as it was, and the selection afterwards.
#include "EditFamilyInProjectProcessEventHandler.h"
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "cv/CvFamilyUtils.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/BuiltInViewType.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/RpcServerInfo.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qolt;
namespace mf = corvid::test;
using BT = UiCommonDialog::ButtonType;

namespace {

// Plain borrowed pointers into one open project. The tests never free them: TearDown closes the UI
// documents and then the documents, so a Project must not be used past that point.
struct Project {
    IDocument* doc = nullptr;
    IUiDocument* uiDoc = nullptr;
    IInstance* instance = nullptr;
};

class LoadEditedFamilyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = std::make_unique<MainWindow>();
        const std::wstring dir = corvid::test::TempDir(QString::fromStdString(
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                                     .toStdWString();
        QDir().mkpath(QString::fromStdWString(dir + L"/project"));
        QDir().mkpath(QString::fromStdWString(dir + L"/edited"));
        // One options object serves three files and is changed in between. 柱帽A goes to the project
        // folder with the default size, then size becomes 3.0 and stays so for the edited 柱帽A and
        // for 柱帽B. The two 柱帽A files share a name, which is why they need separate folders.
        mf::FamilyOptions options;
        options.category = BuiltInCategoryUniIdentities::BICU_COLUMN_CAP;
        options.withSharedGeometry = true;
        m_projectFamily = mf::WriteFamily(dir + L"/project", L"柱帽A", mf::MakeFamilyData(options));
        options.size = 3.0;
        m_editedFamily = mf::WriteFamily(dir + L"/edited", L"柱帽A", mf::MakeFamilyData(options));
        m_newFamily = mf::WriteFamily(dir + L"/edited", L"柱帽B", mf::MakeFamilyData(options));
        ASSERT_FALSE(m_projectFamily.empty() || m_editedFamily.empty() || m_newFamily.empty());
        // The file exists and can be opened but holds plain text, so the failure comes from its
        // content and not from a missing path.
        m_corruptFamily = dir + L"/edited/柱帽C.cvfam";
        ASSERT_TRUE(corvid::test::WriteFile(QString::fromStdWString(m_corruptFamily), "not a family file"));

        m_a = MakeProject();
        m_b = MakeProject();
        // Project b is opened last, so the switch pins a as the current one. Tests that expect the
        // current project to change, or to stay, start from this.
        ASSERT_TRUE(Manager()->SwitchCurrentUiDocument(m_a.uiDoc->GetId(), -1));
    }

    void TearDown() override
    {
        Manager()->CloseAllUiDocuments();
        IApplication::Get()->CloseAllDocuments();
        m_window.reset();
    }

    static IUiDocumentViewManager* Manager() { return IUiDocumentViewManager::Get(); }

    // Builds a project with one storey, a plan view and one placed instance of the default-size
    // family. The level comes first because both the plan and the instance need its id. The UI
    // document is opened last, on a finished model, and a hash taken after the return already
    // includes the placed instance.
    Project MakeProject()
    {
        Project p;
        p.doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        IGenericElement* level =
            IGenericElement::CreateLevel(p.doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0, true);
        IModelView* plan = IModelView::Create(p.doc, L"PlanViewType", L"1F 平面", BuiltInViewType::Plan);
        plan->SetWorkLevelId(level->GetElementId());
        p.instance = mf::LoadAndPlace(p.doc, m_projectFamily, level->GetElementId(), Vector3d(1000, 0, 0));
        p.uiDoc = Manager()->OpenUiDocument(p.doc);
        return p;
    }

    // What the editor sends at the end of an edit.
    void EndEdit(const std::wstring& familyFile, const std::wstring& mainDocumentPath)
    {
        // The content goes straight into the handler within this process, with no editor running.
        // Both paths are set before the move, since ownership passes to On() and the pointer is
        // empty afterwards.
        auto content = NewOwner<EditFamilySharedContent>();
        content->SetEditFamilyFilePath(familyFile);
        content->SetMainDocumentPath(mainDocumentPath);
        m_handler.On(OperationType::EndEdit, std::move(content));
    }

    // Width along X as the difference of the box's ends, so the placement at x = 1000 cancels out.
    // It tells which family definition the instance shows: 1.0 for the project's own 柱帽A, 3.0 for
    // the edited one.
    static double InstanceWidth(const IInstance* instance)
    {
        const Box3d box = instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox();
        return box.GetMax().X() - box.GetMin().X();
    }

    std::unique_ptr<MainWindow> m_window;
    cv::EditFamilyInProjectProcessEventHandler m_handler;
    std::wstring m_projectFamily, m_editedFamily, m_newFamily, m_corruptFamily;
    Project m_a, m_b;
};

} // namespace

TEST_F(LoadEditedFamilyTest, OverwriteAnswersDecideHowTheFamilyIsLoaded)
{
    // loaded says whether the document changes at all, overwritten whether the existing family is
    // the one that changes. Loaded but not overwritten therefore means that a second family
    // appears beside the first.
    struct Row {
        const char* name;
        BT answer;
        bool loaded;
        bool overwritten;
    };
    const Row rows[] = {
        {"overwrite", BT::Yes, true, true},
        {"load nothing", BT::No, false, false},
        {"keep both", BT::KeepBoth, true, false},
        {"any other answer", BT::Cancel, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh project for each row, because TearDown does not run between rows and an earlier
        // overwrite would already have altered the family. The path passed to EndEdit picks this
        // project.
        Project p = MakeProject();
        const std::string before = p.doc->GetDocumentHash();
        // Installed before EndEdit so that the question is answered by the row. It lives inside
        // the loop, so the expected count is one box per row and not a running total.
        corvid::test::MessageBoxCapture boxes;
        boxes.Answer(row.answer);
        EndEdit(m_editedFamily, DocumentPathUtils::GetTempDirectoryPath(p.doc));

        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].title, L"载入构件");
        EXPECT_EQ(boxes.Boxes()[0].text, L"构件已被载入，是否覆盖？");
        EXPECT_EQ(boxes.Boxes()[0].buttons, 14);
        // The question keeps its text; what it is about stands under it.
        const std::wstring project = DocumentPathUtils::GetProjectFileName(p.doc);
        ASSERT_FALSE(project.empty());
        EXPECT_EQ(boxes.Boxes()[0].detail, L"族：柱帽A\n项目：" + project);
        EXPECT_EQ(p.doc->GetDocumentHash() != before, row.loaded);
        // The copy's name gets a number: 柱帽A is taken, so keeping both gives 柱帽A(2). After an
        // overwrite, or after no load, that name must not exist.
        EXPECT_EQ(IFamily::GetFamilyByName(p.doc, L"柱帽A(2)") != nullptr, row.loaded && !row.overwritten);
        // Keeping both leaves the placed instance on the old family, so its width stays 1.0. An
        // overwrite changes the instance through its family, without placing it again.
        EXPECT_DOUBLE_EQ(InstanceWidth(p.instance), row.overwritten ? 3.0 : 1.0);
        // The whole load has to be one undo step: a single Undo brings back the exact earlier
        // hash, whether the family was replaced or added. The "load nothing" row has no such step
        // to take back.
        if (row.loaded) {
            EXPECT_EQ(p.doc->GetUndoName(), L"加载构件");
            ASSERT_TRUE(p.doc->Undo());
            EXPECT_EQ(p.doc->GetDocumentHash(), before);
        }
    }
}

TEST_F(LoadEditedFamilyTest, NewFamilyLoadsWithoutAskingIntoTheCurrentProject)
{
    corvid::test::MessageBoxCapture boxes;
    const std::string hashB = m_b.doc->GetDocumentHash();
    // The end of an edit brings the project's window back from the task bar.
    m_window->setWindowState(Qt::WindowMinimized);
    // Makes sure the window really was minimized; otherwise the check after EndEdit would pass
    // without the handler doing anything.
    ASSERT_TRUE(m_window->isMinimized());
    EndEdit(m_newFamily, DocumentPathUtils::GetTempDirectoryPath(m_a.doc));
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_NE(IFamily::GetFamilyByName(m_a.doc, L"柱帽B"), nullptr);
    EXPECT_EQ(m_b.doc->GetDocumentHash(), hashB);
    EXPECT_EQ(Manager()->GetCurrentUiDocument(), m_a.uiDoc);
}

TEST_F(LoadEditedFamilyTest, FamilyGoesToTheProjectThatStartedTheEdit)
{
    // SetUp left a current, so a load that ignored the sent path would end up in a and change this
    // hash.
    const std::string hashA = m_a.doc->GetDocumentHash();
    EndEdit(m_newFamily, DocumentPathUtils::GetTempDirectoryPath(m_b.doc));
    EXPECT_EQ(Manager()->GetCurrentUiDocument(), m_b.uiDoc);
    EXPECT_NE(IFamily::GetFamilyByName(m_b.doc, L"柱帽B"), nullptr);
    EXPECT_EQ(IFamily::GetFamilyByName(m_a.doc, L"柱帽B"), nullptr);
    EXPECT_EQ(m_a.doc->GetDocumentHash(), hashA);
}

TEST_F(LoadEditedFamilyTest, UnknownOrCaseDifferentPathMeansTheCurrentProject)
{
    QString upper = QString::fromStdWString(DocumentPathUtils::GetTempDirectoryPath(m_b.doc)).toUpper();
    // A path without letters would come out of toUpper() unchanged and match b exactly, so the
    // second row would no longer test letter case.
    ASSERT_NE(upper.toStdWString(), DocumentPathUtils::GetTempDirectoryPath(m_b.doc));
    const struct {
        const char* name;
        std::wstring path;
    } rows[] = {{"closed project", L"/nowhere/closed-project"}, {"letter case", upper.toStdWString()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string hashB = m_b.doc->GetDocumentHash();
        EndEdit(m_newFamily, row.path);
        EXPECT_EQ(Manager()->GetCurrentUiDocument(), m_a.uiDoc);
        EXPECT_NE(IFamily::GetFamilyByName(m_a.doc, L"柱帽B"), nullptr);
        EXPECT_EQ(m_b.doc->GetDocumentHash(), hashB);
        // Takes 柱帽B out of a again. The next row then starts without it, so finding the family
        // there proves a new load, and no overwrite question arises.
        ASSERT_TRUE(m_a.doc->Undo());
    }
}

TEST_F(LoadEditedFamilyTest, LoaderFailureShowsItsTextAndChangesNothing)
{
    corvid::test::MessageBoxCapture boxes;
    const std::string before = m_a.doc->GetDocumentHash();
    EndEdit(m_corruptFamily, DocumentPathUtils::GetTempDirectoryPath(m_a.doc));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, L"打开文件");
    EXPECT_EQ(boxes.Boxes()[0].buttons, 1);
    // The loader's own reason, as it wrote it.
    std::wstring reason;
    // The same file is loaded directly to learn the expected text. It goes into b so that a's hash
    // and undo state still show what the handler did.
    cv::FamilyLoadOptionsWithUI options(FamilyFoundStrategy::KeepBoth);
    EXPECT_EQ(cv::CvFamilyUtils::LoadFamily(m_b.doc, m_corruptFamily, reason, &options), nullptr);
    // Two empty strings would also compare equal, so the reason must hold text before it is
    // compared with the box.
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(boxes.Boxes()[0].text, reason);
    EXPECT_EQ(m_a.doc->GetDocumentHash(), before);
    // The project may have undo steps from its own setup, so CanUndo() alone proves nothing. What
    // must not be there is a load step on top.
    EXPECT_FALSE(m_a.doc->CanUndo() && m_a.doc->GetUndoName() == L"加载构件");
}

TEST_F(LoadEditedFamilyTest, NoProjectOpenTellsTheUser)
{
    // Closes the UI documents but leaves the documents open in the application. The path sent
    // below still belongs to an open document, which shows that the handler needs a UI document,
    // and m_a.doc can still be searched at the end.
    Manager()->CloseAllUiDocuments();
    corvid::test::MessageBoxCapture boxes;
    EndEdit(m_newFamily, DocumentPathUtils::GetTempDirectoryPath(m_a.doc));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, L"载至项目");
    EXPECT_EQ(boxes.Boxes()[0].text, L"CORVID当前没有任何项目，不能被载至项目！");
    EXPECT_EQ(boxes.Boxes()[0].buttons, 1);
    EXPECT_EQ(IFamily::GetFamilyByName(m_a.doc, L"柱帽B"), nullptr);
}

TEST_F(LoadEditedFamilyTest, SelectionKeepsNoReferenceToElementsTheLoadRemoved)
{
    IFamily* family = IFamily::GetFamilyByName(m_a.doc, L"柱帽A");
    ASSERT_NE(family, nullptr);
    // The family's shared geometry is replaced by an overwrite; the instance stays.
    const IGraphicsElementShape* familyShape = family->GetFamilyShape();
    ASSERT_NE(familyShape, nullptr);
    ElementId geometryId;
    // Picks a generic element that the family's shape refers to; if there are several, the last
    // one wins. The null check comes first because a referenced id need not lead to an element.
    for (const ElementId& id : familyShape->GetReferencedElementIds())
        if (m_a.doc->GetElement(id) && m_a.doc->GetElement(id)->GetElementKind() == ElementKind::Generic)
            geometryId = id;
    ASSERT_TRUE(geometryId.IsValid());
    ISelection* selection = ISelection::Get();
    selection->Add(m_a.doc, *IGraphicsNodeReference::Create(geometryId, GraphicsNodeId()));
    selection->Add(m_a.doc, *IGraphicsNodeReference::Create(m_a.instance->GetElementId(), GraphicsNodeId()));
    ASSERT_EQ(selection->GetSelectedObjects(m_a.doc).size(), 2u);

    corvid::test::MessageBoxCapture boxes;
    boxes.Answer(BT::Yes);
    EndEdit(m_editedFamily, DocumentPathUtils::GetTempDirectoryPath(m_a.doc));
    // The overwrite must really have removed the geometry. If it had survived, a selection that
    // still held it would be correct and the checks below would mean nothing.
    ASSERT_EQ(m_a.doc->GetElement(geometryId), nullptr);

    const auto& selected = selection->GetSelectedObjects(m_a.doc);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ((*selected.begin())->GetElementId(), m_a.instance->GetElementId());
}

TEST_F(LoadEditedFamilyTest, WrongContentOrOperationLoadsNothing)
{
    corvid::test::DebugWarningCapture warnings;
    const std::string before = m_a.doc->GetDocumentHash();
    // Content of the wrong type gives the same warning as null content, so the handler treats both
    // alike.
    m_handler.On(OperationType::EndEdit, NewOwner<RpcServerInfo>(1234));
    m_handler.On(OperationType::EndEdit, nullptr);
    // The content is null here too, yet the warning names the operation: the type of operation is
    // judged before the content. The whole list is compared in order, so an extra warning fails
    // the test as well.
    m_handler.On(OperationType::ViewData, nullptr);
    EXPECT_EQ(warnings.Messages(), (std::vector<std::wstring>{L"pContent为空", L"pContent为空", L"未识别类型：5"}));
    EXPECT_EQ(m_a.doc->GetDocumentHash(), before);
}
