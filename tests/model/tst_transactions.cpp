/*
 * Tests that transactions on a document undo, redo and roll back exactly, judged mostly by
 * document hashes taken before and after. The fixture builds a new project with two levels, a plan
 * view and one placed instance. Two tests run a shared table of changes against it, one dropping
 * the transaction and one committing it, and return the document to its starting state after each
 * row. The other tests take single rules, such as the modified flag, the order of steps, one open
 * transaction at a time, and a document closed first.
 */
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IExternalData.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IParameter.h"
#include "qolt/IUserTransaction.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvPointElementExternalData.h"
#include "cv/CvSimplifiedParameterOverrider.h"
#include "cv/LevelUtils.h"
#include "cv/StructureInstanceLevelUtils.h"
#include "cv/YarvMoveUtils.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qolt;
namespace mf = corvid::test;

namespace {

// The members are public because the lambdas in the table of changes lie outside the class and
// still reach the second level, the view and the bigger family file.
class TransactionTest : public ::testing::Test {
public:
    void SetUp() override
    {
        m_folder = corvid::test::TempDir(QStringLiteral("tx")).toStdWString();
        m_doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        m_level1 = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0.0, true);
        m_level2 = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"2F", 3.0, true);
        m_view = IModelView::Create(m_doc, L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
        mf::FamilyOptions o;
        o.category = BuiltInCategoryUniIdentities::BICU_COLUMN_CAP;
        o.withSharedGeometry = true;
        m_familyPath = mf::WriteFamily(m_folder, L"柱帽A", mf::MakeFamilyData(o));
        // Only the size differs, and the file goes to another folder under the same family name,
        // so loading it meets the family already in the document and the found strategy matters.
        o.size = 2.0;
        m_biggerPath = mf::WriteFamily(corvid::test::TempDir(QStringLiteral("tx-new")).toStdWString(), L"柱帽A",
                                       mf::MakeFamilyData(o));
        m_instance = mf::LoadAndPlace(m_doc, m_familyPath, m_level1->GetElementId(), Vector3d(5, 5, 0));
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override { IApplication::Get()->CloseDocument(m_doc); }

    std::wstring m_folder;
    std::wstring m_familyPath;
    std::wstring m_biggerPath;
    IDocument* m_doc = nullptr;
    IGenericElement* m_level1 = nullptr;
    IGenericElement* m_level2 = nullptr;
    IModelView* m_view = nullptr;
    // Does not survive a delete that is rolled back or undone: the element returns as a new
    // object, so tests fetch it again by id.
    IInstance* m_instance = nullptr;
};

struct Change {
    // Shown in failure traces, and compared with "delete instance" by the rollback test, so
    // renaming that row changes which pointer check it gets.
    const char* name;
    std::function<void(TransactionTest&, IDocument*, IInstance*)> apply;
};

IFamily* Load(IDocument* doc, const std::wstring& path, FamilyFoundStrategy strategy)
{
    std::wstring error;
    FamilyLoadOptionsDefaultImpl options(strategy);
    return FamilyUtils::LoadFamily(doc, LoadFamilyInfos(path, -1, -1, nullptr), error, &options, nullptr);
}

// A row runs inside a transaction its caller has opened, so it must not open one itself, and it
// must alter the document hash. The list is built once and shared between tests, so the lambdas
// capture nothing and take the current fixture as an argument; a captured one would dangle in the
// next test.
const std::vector<Change>& Changes()
{
    static const std::vector<Change> changes = {
        {"rename", [](TransactionTest&, IDocument*, IInstance* i) { i->GetBasicInformation()->SetName(L"改名"); }},
        {"move", [](TransactionTest&, IDocument*, IInstance* i) { cv::YarvMoveUtils::MoveElement(i, {}, {1, 2, 3}, nullptr); }},
        {"write parameter",
         [](TransactionTest&, IDocument*, IInstance* i) {
             auto p = i->GetElementParameters()->GetParameterByUid(GetParamDef_ConcreteStrengthGradeBuiltInParameter()->GetUid());
             p->SetValueAsInt(4);
             // A failed ASSERT leaves only this lambda, not the test; the caller goes on to its
             // hash comparison.
             ASSERT_TRUE(i->GetElementParameters()->SetParameter(*p));
         }},
        {"override parameter",
         [](TransactionTest&, IDocument*, IInstance* i) {
             i->GetElementParameters()->AddParameterOverride(cv::CvSimplifiedParameterOverrider::Create(
                 GetParamDef_BottomOffsetBuiltInParameter()->GetUid(), false, true, true, false, false, L"", false, nullptr));
         }},
        {"external data",
         [](TransactionTest&, IDocument* d, IInstance* i) {
             i->GetExternalDataComponent()->RegisterExternalData(
                 L"OnTopography", NewOwner<cv::CvPointElementExternalData>(d, i->GetElementId(), ElementId(1), ElementId::InvalidID));
         }},
        {"storey level",
         [](TransactionTest& t, IDocument*, IInstance* i) {
             ASSERT_TRUE(cv::StructureInstanceLevelUtils::CreateInstanceStoreyLevel(i, t.m_level2->GetLevel()));
         }},
        {"delete instance", [](TransactionTest&, IDocument* d, IInstance* i) { ASSERT_TRUE(d->DeleteElement(i->GetElementId())); }},
        {"new level",
         [](TransactionTest&, IDocument* d, IInstance*) {
             IGenericElement::CreateLevel(d, BuiltInCategoryUniIdentities::BICU_ELEVATION, L"屋面", 9.0, false);
         }},
        {"level elevation", [](TransactionTest& t, IDocument*, IInstance*) { t.m_level2->GetLevel()->SetElevation(3.3); }},
        {"view", [](TransactionTest& t, IDocument*, IInstance* i) {
             // Two edits in one row, so a single rollback or undo has to take back both.
             t.m_view->SetWorkLevelId(t.m_level2->GetElementId());
             t.m_view->SetElementHidden(i->GetElementId(), true);
         }},
        {"overwrite family",
         [](TransactionTest& t, IDocument* d, IInstance*) { ASSERT_NE(Load(d, t.m_biggerPath, FamilyFoundStrategy::Overwrite), nullptr); }},
        {"keep both families",
         [](TransactionTest& t, IDocument* d, IInstance*) { ASSERT_NE(Load(d, t.m_biggerPath, FamilyFoundStrategy::KeepBoth), nullptr); }},
    };
    return changes;
}

} // namespace

// The transaction is never committed; leaving the inner block destroys its owner, and that is what
// rolls back.
TEST_F(TransactionTest, DroppedOwnerRestoresTheDocumentExactly)
{
    const ElementId id = m_instance->GetElementId();
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        const std::string before = m_doc->GetDocumentHash();
        {
            auto tx = IUserTransaction::Create(m_doc, L"试验", true);
            ASSERT_NE(tx, nullptr);
            change.apply(*this, m_doc, m_instance);
            // Without this, a row with no effect would pass the equality check below without
            // testing any rollback.
            ASSERT_NE(m_doc->GetDocumentHash(), before) << "the change changed nothing";
        }
        EXPECT_EQ(m_doc->GetDocumentHash(), before);
        EXPECT_FALSE(m_doc->IsInTransaction());
        EXPECT_FALSE(m_doc->CanUndo());
        // A changed element is restored in place; a deleted one comes back as a new object.
        IElement* restored = m_doc->GetElement(id);
        ASSERT_NE(restored, nullptr);
        if (std::string(change.name) != "delete instance")
            EXPECT_EQ(restored, m_instance);
        // Later rows use this pointer: after "delete instance", the "view" row needs the object
        // that replaced the old one.
        m_instance = dynamic_cast<IInstance*>(restored);
        ASSERT_NE(m_instance, nullptr);
    }
}

// Rollback must put the modified flag back to its value at the start of the transaction, not
// simply clear it: false, true, false in the first block, but true throughout in the last.
TEST_F(TransactionTest, RollbackLeavesASavedDocumentUnmodifiedAndAModifiedOneModified)
{
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(m_folder + L"/saved.cvproj", &error)) << QString::fromStdWString(error).toStdString();
    ASSERT_FALSE(m_doc->IsModified());
    // A deleted element comes back from a rollback as a new object: keep its id only.
    const ElementId instance = m_instance->GetElementId();
    m_instance = nullptr;
    {
        auto tx = IUserTransaction::Create(m_doc, L"试验", true);
        ASSERT_NE(tx, nullptr);
        ASSERT_TRUE(m_doc->DeleteElement(instance));
        EXPECT_TRUE(m_doc->IsModified());
    }
    EXPECT_FALSE(m_doc->IsModified()) << "nothing changed, yet the document asks to be saved";

    auto kept = IUserTransaction::Create(m_doc, L"试验", true);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(m_doc->DeleteElement(m_level2->GetElementId()));
    ASSERT_TRUE(kept->Commit());
    {
        auto tx = IUserTransaction::Create(m_doc, L"试验", true);
        ASSERT_NE(tx, nullptr);
        ASSERT_TRUE(m_doc->DeleteElement(instance));
    }
    EXPECT_TRUE(m_doc->IsModified()) << "the committed change before the rollback is still unsaved";
}

TEST_F(TransactionTest, CommittedChangesUndoAndRedoOneStepEach)
{
    const ElementId id = m_instance->GetElementId();
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        const std::string before = m_doc->GetDocumentHash();
        auto tx = IUserTransaction::Create(m_doc, L"步骤", true);
        change.apply(*this, m_doc, m_instance);
        ASSERT_TRUE(tx->Commit());
        tx.reset();
        const std::string after = m_doc->GetDocumentHash();
        ASSERT_NE(after, before);
        EXPECT_EQ(m_doc->GetUndoName(), L"步骤");

        ASSERT_TRUE(m_doc->Undo());
        EXPECT_EQ(m_doc->GetDocumentHash(), before);
        // One undo empties the stack, so the whole row became one step, even where it makes two
        // edits, and earlier rows left none behind.
        EXPECT_FALSE(m_doc->CanUndo());
        ASSERT_TRUE(m_doc->Redo());
        EXPECT_EQ(m_doc->GetDocumentHash(), after);
        EXPECT_FALSE(m_doc->CanRedo());

        // This leaves the row's step redoable; the next row's commit discards it, or the CanRedo
        // check above would fail there.
        ASSERT_TRUE(m_doc->Undo()); // back to the fixture's state for the next row
        m_instance = dynamic_cast<IInstance*>(m_doc->GetElement(id));
        ASSERT_NE(m_instance, nullptr);
    }
}

TEST_F(TransactionTest, UndoStackWalksBackThroughSeveralSteps)
{
    // hashes[0] is the state before any move and hashes[n] the state after move n, so undoing step
    // 3 must give hashes[2].
    std::vector<std::string> hashes{m_doc->GetDocumentHash()};
    for (int step = 1; step <= 3; ++step) {
        auto tx = IUserTransaction::Create(m_doc, L"移动" + std::to_wstring(step), true);
        cv::YarvMoveUtils::MoveElement(m_instance, {}, {1, 0, 0}, nullptr);
        tx->Commit();
        hashes.push_back(m_doc->GetDocumentHash());
    }
    for (int step = 3; step >= 1; --step) {
        EXPECT_EQ(m_doc->GetUndoName(), L"移动" + std::to_wstring(step));
        ASSERT_TRUE(m_doc->Undo());
        EXPECT_EQ(m_doc->GetDocumentHash(), hashes[step - 1]);
    }
    // X went 5, 6, 7, 8 and back to 5. The pointer is still good because a moved element is
    // restored in place.
    EXPECT_EQ(m_instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint(), Vector3d(5, 5, 0));
    // Redoes the first move only, leaving the second and third redoable, so the commit below has
    // something to drop.
    ASSERT_TRUE(m_doc->Redo());
    // A new commit after an undo drops what could have been redone.
    auto tx = IUserTransaction::Create(m_doc, L"改名", true);
    m_instance->GetBasicInformation()->SetName(L"新名");
    tx->Commit();
    EXPECT_FALSE(m_doc->CanRedo());
}

TEST_F(TransactionTest, OneTransactionAtATimeAndNoUndoWhileOpen)
{
    auto tx = IUserTransaction::Create(m_doc, L"外", true);
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(IUserTransaction::Create(m_doc, L"内", true), nullptr);
    EXPECT_EQ(IUserTransaction::Create(nullptr, L"无文档", true), nullptr);
    m_instance->GetBasicInformation()->SetName(L"甲");
    // The refused undo must leave the transaction open, which the successful commit on the next
    // line shows.
    EXPECT_FALSE(m_doc->Undo());
    EXPECT_TRUE(tx->Commit());
    // The owner is still in scope but finished, so both calls return false, and it does not stop
    // the next transaction from opening.
    EXPECT_FALSE(tx->Commit());
    EXPECT_FALSE(tx->Rollback());
    EXPECT_NE(IUserTransaction::Create(m_doc, L"下一个", true), nullptr);
}

// Ids keep rising across a rollback: if the dropped level had id 40, the next one gets 41 or more.
// Reuse would let a stored id find a different element.
TEST_F(TransactionTest, IdsOfRolledBackElementsAreNotReused)
{
    ElementId rolledBack;
    {
        auto tx = IUserTransaction::Create(m_doc, L"新标高", true);
        rolledBack = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_ELEVATION, L"临时", 1.0, false)
                         ->GetElementId();
    }
    EXPECT_EQ(m_doc->GetElement(rolledBack), nullptr);
    IGenericElement* next = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_ELEVATION, L"下一个", 2.0, false);
    EXPECT_GT(next->GetElementId().AsInt64(), rolledBack.AsInt64());
}

TEST_F(TransactionTest, NotUndoableCommitKeepsTheChangeWithoutAStep)
{
    // With false as the last argument, the commit records no undo step; the other tests pass true.
    auto tx = IUserTransaction::Create(m_doc, L"不记录", false);
    m_instance->GetBasicInformation()->SetName(L"乙");
    tx->Commit();
    EXPECT_EQ(m_instance->GetBasicInformation()->GetName(), L"乙");
    EXPECT_FALSE(m_doc->CanUndo());
}

// Closing the document ends its open transaction, so the owner left behind reports closed and
// refuses to commit. A separate document is used because TearDown closes the fixture's own.
TEST_F(TransactionTest, TransactionOutlivingItsDocumentIsHarmless)
{
    IDocument* other = IApplication::Get()->NewDocument(DocumentKind::Project);
    auto tx = IUserTransaction::Create(other, L"孤儿", true);
    IGenericElement::CreateLevel(other, BuiltInCategoryUniIdentities::BICU_ELEVATION, L"临时", 1.0, false);
    ASSERT_TRUE(IApplication::Get()->CloseDocument(other));
    EXPECT_FALSE(tx->IsOpen());
    EXPECT_FALSE(tx->Commit());
    tx.reset(); // nothing to roll back any more
}
