/*
 * Runs queries against freshly built project documents and compares the answers with literal
 * values: levels, placed instances, temporary folders, category names, family names and files, and
 * what views show. A fixture creates a document with four levels before each test and closes all
 * open documents afterwards, so tests share no document. Where instances are needed, a family file
 * is written to the test's folder, loaded and placed, and the queries then run on the result.
 * Several tests are tables of rows checked in a loop, with a trace that names the failing row. The
 * interface language and the in-place edit registry are reached without a document, so the tests
 * that change them put them back themselves.
 */
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/ICategoryLibrary.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/TranslatorManager.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvEditFamilyUtils.h"
#include "cv/CvStructureFamUtil.h"
#include "cv/LevelUtils.h"
#include "cv/StructureFamilyUtils.h"
#include "cv/StructureInstanceLevelUtils.h"
#include "cv/StructureInstanceUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qolt;
namespace mf = corvid::test;

namespace {

// Holds raw pointers to the document and its four level elements. They are only good while the
// document is open, so a test that closes m_doc itself must not touch the level pointers
// afterwards.
class ModelQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This test's own runtime folder: TempDir may have made it with the default mode, which
        // the runtime folder check rightly refuses.
        QFile::setPermissions(corvid::test::RuntimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A fatal failure here ends SetUp, and googletest then skips the test body but still runs
        // TearDown. Without a runtime folder the temporary folder checks would have nothing to
        // work on.
        ASSERT_FALSE(RuntimeFolder::Path().isEmpty());
        m_dir = corvid::test::TempDir(QStringLiteral("q")).toStdWString();
        m_doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        // Created out of elevation order on purpose.
        m_f2 = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"2F", 3.0, true);
        m_f1 = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0.0, true);
        // The only level made with another category and with false as its last argument. It lies
        // below 1F, which lets the tests tell "lowest level" from "lowest storey".
        m_ground = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_ELEVATION, L"室外地坪", -0.3, false);
        m_f3 = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"3F", 6.0, true);
    }
    // Works without m_doc, so it also suits a test that has already closed its document, and it
    // closes extra documents that a test opened.
    void TearDown() override { IApplication::Get()->CloseAllDocuments(); }

    // Writes a family file called name into m_dir, loads it into m_doc and places one instance on
    // 1F at the given point. The options are only read, so a test can change the same object and
    // pass it again for its next family.
    IInstance* Place(const std::wstring& name, const mf::FamilyOptions& o, const Vector3d& at)
    {
        return mf::LoadAndPlace(m_doc, mf::WriteFamily(m_dir, name, mf::MakeFamilyData(o)), m_f1->GetElementId(), at);
    }

    std::wstring m_dir;
    IDocument* m_doc = nullptr;
    IGenericElement* m_f1 = nullptr;
    IGenericElement* m_f2 = nullptr;
    IGenericElement* m_f3 = nullptr;
    IGenericElement* m_ground = nullptr;
};

} // namespace

// Level order comes from elevation, not from creation: 2F was created first but is expected third.
// The ground level counts in the sorted list but not in the search for a storey below.
TEST_F(ModelQueryTest, LevelsByElevationAndTheStoreyBelow)
{
    std::vector<std::wstring> names;
    for (ILevel* level : cv::LevelUtils::GetLevelsFromLowToHigh(m_doc))
        names.push_back(level->GetOwnerElement()->GetBasicInformation()->GetName());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"室外地坪", L"1F", L"2F", L"3F"}));

    struct Row {
        double elevation;
        const wchar_t* expected; // null: no storey below
    };
    // The ground level is not a storey: nothing is below 1F.
    for (const Row& row : {Row{6.0, L"2F"}, Row{3.0, L"1F"}, Row{3.5, L"2F"}, Row{0.0, nullptr}, Row{100, L"3F"}}) {
        SCOPED_TRACE(row.elevation);
        // The comparison is strict: at 3.0 the level 2F itself does not count and 1F is returned,
        // while at 3.5 the answer is 2F. At 0.0 only the ground level at -0.3 is lower, so the
        // result is null. Above the top storey, as at 100, the answer is 3F.
        ILevel* lower = cv::LevelUtils::GetLowerStoreyLevel(m_doc, row.elevation);
        if (!row.expected) {
            EXPECT_EQ(lower, nullptr);
            continue;
        }
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(lower->GetOwnerElement()->GetBasicInformation()->GetName(), row.expected);
    }

    // Both kinds of level element are reached by id; other elements carry none.
    EXPECT_EQ(cv::LevelUtils::GetLevelById(m_doc, m_ground->GetElementId()), m_ground->GetLevel());
    EXPECT_EQ(cv::LevelUtils::GetLevelById(m_doc, m_f2->GetElementId())->GetOwnerElement(), m_f2);
    // Serves as an element that exists in the document but is not a level; the id 9999 below
    // covers an element that does not exist at all.
    IModelView* view = IModelView::Create(m_doc, L"PlanViewType", L"1F", BuiltInViewType::Plan);
    EXPECT_EQ(cv::LevelUtils::GetLevelById(m_doc, view->GetElementId()), nullptr);
    EXPECT_EQ(cv::LevelUtils::GetLevelById(m_doc, ElementId(9999)), nullptr);
    // The two level categories are counted apart: three storeys here, and the ground level alone
    // under the other one.
    EXPECT_EQ(m_doc->GetElementsByCategory(BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION).size(), 3u);
    EXPECT_EQ(m_doc->GetElementsByCategory(BuiltInCategoryUniIdentities::BICU_ELEVATION).size(), 1u);
}

// The three instances build on each other: the option object is changed step by step between
// placements, and the view check at the end counts all of them.
TEST_F(ModelQueryTest, InstancesAnswerPositionLevelVolumeAndFamilyFlags)
{
    mf::FamilyOptions o;
    o.category = BuiltInCategoryUniIdentities::BICU_COLUMN_CAP;
    // The edge length of the block, so the expected volume is 2 * 2 * 2 = 8.
    o.size = 2.0;
    IInstance* plain = Place(L"柱帽C1", o, Vector3d(10, 0, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_NEAR(cv::StructureInstanceUtils::GetInstanceVolume(plain), 8.0, 1e-9);
    EXPECT_EQ(plain->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint(), Vector3d(10, 0, 0));
    EXPECT_EQ(cv::StructureInstanceLevelUtils::GetInstanceStoreyLevelId(plain), m_f1->GetElementId());
    // Moves the instance from 1F, where Place put it, to 2F. The null level further down is
    // refused with false.
    EXPECT_TRUE(cv::StructureInstanceLevelUtils::CreateInstanceStoreyLevel(plain, m_f2->GetLevel()));
    EXPECT_EQ(cv::StructureInstanceLevelUtils::GetInstanceStoreyLevelId(plain), m_f2->GetElementId());
    EXPECT_FALSE(cv::StructureInstanceLevelUtils::CreateInstanceStoreyLevel(plain, nullptr));
    EXPECT_EQ(plain->GetBasicInformation()->GetCategoryUid(), BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    EXPECT_EQ(plain->GetBasicInformation()->GetInstanceTypeId(), plain->GetInstanceType()->GetElementId());

    // Shared geometry is counted through its references: two blocks of 0.2^3 on top.
    o.withSharedGeometry = true;
    IInstance* shared = Place(L"柱帽C2", o, Vector3d(0, 0, 0));
    // Expects 8 + 0.016 = 8.016. Counting the shared block once would give 8.008 and ignoring it
    // 8, both far outside the tolerance.
    EXPECT_NEAR(cv::StructureInstanceUtils::GetInstanceVolume(shared), 8.0 + 2 * 0.008, 1e-9);

    // The volume is an output value: SetParameter refuses it, the output setter writes it.
    const UniIdentity volume = GetParamDef_VolumeBuiltInParameter()->GetUid();
    auto p = plain->GetElementParameters()->GetParameterByUid(volume);
    p->SetValueAsDouble(1.0);
    std::wstring error;
    // The refusal has to come with a message the user can read, here in the default interface
    // language.
    EXPECT_FALSE(plain->GetElementParameters()->SetParameter(*p, &error));
    EXPECT_EQ(error, L"参数“体积”是只读的");
    EXPECT_TRUE(cv::StructureInstanceUtils::SetInstanceOutputParamValueByParamUid(plain, 8.0, volume));
    EXPECT_EQ(plain->GetElementParameters()->GetParameterByUid(volume)->GetValueAsDouble(), 8.0);

    // Size, category and shared geometry stay as set above; only the template flag, the edit
    // visibility and the in-place category differ for this third family.
    o.fromPointFamilyTemplate = false;
    o.visibleForEdit = false;
    o.inplaceCategory = cv::CorVidCategoryUniIdentities::CV_RETAINING_PILE;
    IInstance* other = Place(L"支护桩P1", o, Vector3d(0, 5, 0));
    EXPECT_TRUE(CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(plain));
    EXPECT_FALSE(CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(other));
    // The cast gives the null argument a definite pointer type. A missing instance answers false.
    EXPECT_FALSE(CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(static_cast<IInstance*>(nullptr)));
    EXPECT_TRUE(cv::CvEditFamilyUtils::IsVisibleEditFamily(plain->GetFamily()));
    EXPECT_FALSE(cv::CvEditFamilyUtils::IsVisibleEditFamily(other->GetFamily()));
    EXPECT_TRUE(cv::CvEditFamilySupport::Get()->FindInplaceEditCategory(cv::CorVidCategoryUniIdentities::CV_RETAINING_PILE));
    EXPECT_FALSE(cv::CvEditFamilySupport::Get()->FindInplaceEditCategory(BuiltInCategoryUniIdentities::BICU_APROLL));
    // The registry does not belong to the document, so closing the document is no substitute for
    // the matching unregister call. An entry left behind could make the "not found" check above
    // fail when the test is repeated in the same process.
    cv::CvEditFamilySupport::Get()->RegisterInplaceEditCategory(BuiltInCategoryUniIdentities::BICU_APROLL);
    EXPECT_TRUE(cv::CvEditFamilySupport::Get()->FindInplaceEditCategory(BuiltInCategoryUniIdentities::BICU_APROLL));
    cv::CvEditFamilySupport::Get()->UnregisterInplaceEditCategory(BuiltInCategoryUniIdentities::BICU_APROLL);

    // Views show every instance's graphics except the hidden ones.
    IModelView* view = IModelView::Create(m_doc, L"View3DViewType", L"三维", BuiltInViewType::ThreeD);
    // One shape for each of plain, shared and other.
    EXPECT_EQ(view->GetVisibleElementShapes().size(), 3u);
    view->SetElementHidden(other->GetElementId(), true);
    const auto shapes = view->GetVisibleElementShapes();
    // Has to be fatal, because the next line indexes the list. The remaining shapes start with
    // plain, the first instance placed.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->GetElementId(), plain->GetElementId());
}

// Follows one document's folder through its life: created on request, unchanged by repeated calls
// and by saving, and removed on closing.
TEST_F(ModelQueryTest, TemporaryFolderIsPrivateStablePerDocumentAndGoesWithIt)
{
    const std::wstring first = DocumentPathUtils::GetTempDirectoryPath(m_doc);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(DocumentPathUtils::GetTempDirectoryPath(m_doc), first);
    const QFileInfo info(QString::fromStdWString(first));
    EXPECT_TRUE(info.isDir());
    // Masks out the owner's bits and expects nothing to be left, so a single read, write or
    // execute bit for group or others fails the test.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(QString::fromStdWString(first).startsWith(corvid::test::RuntimeDir()));

    // Stays open until TearDown. It shows that two open documents get different folders, and that
    // a document never saved still has a file name to show.
    IDocument* other = IApplication::Get()->NewDocument(DocumentKind::Project);
    EXPECT_NE(DocumentPathUtils::GetTempDirectoryPath(other), first);
    EXPECT_EQ(DocumentPathUtils::GetTempDirectoryPath(nullptr), L"");
    EXPECT_EQ(DocumentPathUtils::GetProjectFileName(nullptr), L"");
    EXPECT_FALSE(DocumentPathUtils::GetProjectFileName(other).empty());

    const std::wstring path = m_dir + L"/两层.cvproj";
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(path, &error));
    EXPECT_EQ(DocumentPathUtils::GetProjectFileName(m_doc), L"两层.cvproj");
    // Saving gives the document a new path and name, but paths into the temporary folder handed
    // out earlier must stay good.
    EXPECT_EQ(DocumentPathUtils::GetTempDirectoryPath(m_doc), first);

    IApplication::Get()->CloseDocument(m_doc);
    // The closed document must not be used again; TearDown does not need the pointer.
    m_doc = nullptr;
    // Asks the file system anew instead of using info, since a QFileInfo object may answer from
    // cached data.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdWString(first)));
}

// Relies on the default interface language: only then does the category's name equal the one
// carried by its identity. The language test below expects the opposite for English.
TEST_F(ModelQueryTest, CategoriesHaveFixedIdentitiesAndNames)
{
    ICategoryLibrary* library = ICategoryLibrary::Get(m_doc);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(ICategoryLibrary::Get(nullptr), nullptr);
    for (const UniIdentity* uid : {&BuiltInCategoryUniIdentities::BICU_POINT_FAMILY, &BuiltInCategoryUniIdentities::BICU_COLUMN_CAP,
                                   &BuiltInCategoryUniIdentities::BICU_STEP_INS, &BuiltInCategoryUniIdentities::BICU_LINE_FAMILY,
                                   &BuiltInCategoryUniIdentities::BICU_PRESSURE_TOP, &BuiltInCategoryUniIdentities::BICU_APROLL,
                                   &cv::CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP,
                                   &cv::CorVidCategoryUniIdentities::CV_SUPPORT_COLUMN}) {
        const ICategory* category = library->GetCategory(*uid);
        // Ends the whole test, not just this round, since the next lines use the pointer.
        ASSERT_NE(category, nullptr);
        EXPECT_FALSE(category->GetName().empty());
        EXPECT_EQ(category->GetName(), uid->GetName());
    }
    // Same GUID, other tag: the same category.
    EXPECT_NE(library->GetCategory(UniIdentity(BuiltInCategoryUniIdentities::BICU_STEP_INS.GetGuid(), L"x")), nullptr);
    // An empty identity matches no category.
    EXPECT_EQ(library->GetCategory(UniIdentity()), nullptr);
    EXPECT_EQ(BuiltInCategoryUniIdentities::BICU_POINT_FAMILY.GetName(), L"点式族");
}

TEST_F(ModelQueryTest, CategoryNamesFollowTheInterfaceLanguage)
{
    ICategoryLibrary* library = ICategoryLibrary::Get(m_doc);
    ASSERT_NE(library, nullptr);
    // The empty language and zh_CN give the Chinese names, and a regional variant such as en_GB
    // gets the English ones.
    struct Row {
        const wchar_t* language;
        const UniIdentity* category;
        const wchar_t* name;
    };
    const Row rows[] = {
        {L"", &BuiltInCategoryUniIdentities::BICU_COLUMN_CAP, L"柱帽"},
        {L"zh_CN", &BuiltInCategoryUniIdentities::BICU_APROLL, L"散水"},
        {L"en", &BuiltInCategoryUniIdentities::BICU_COLUMN_CAP, L"Column cap"},
        {L"en", &BuiltInCategoryUniIdentities::BICU_LINE_FAMILY, L"Customised-profile line component"},
        {L"en_GB", &cv::CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP, L"Concrete pile cap"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromStdWString(row.language).toStdString());
        // Takes effect on a library fetched earlier: the same pointer serves all rows, and the
        // name is asked for again after each switch.
        TranslatorManager::Get()->SetLanguage(row.language);
        EXPECT_EQ(library->GetCategory(*row.category)->GetName(), row.name);
    }
    // Every category has a name in English too, and no two share one.
    TranslatorManager::Get()->SetLanguage(L"en");
    std::set<std::wstring> names;
    for (const ICategory* category : library->GetAllCategories()) {
        const std::wstring& name = category->GetName();
        EXPECT_FALSE(name.empty());
        // The identity keeps its Chinese name in every language, so an equal name here means the
        // translation is missing.
        EXPECT_NE(name, category->GetUniIdentity().GetName()) << "no English name";
        // The second member of insert's result is false when the name is already in the set, which
        // exposes two categories with one English name.
        EXPECT_TRUE(names.insert(name).second) << QString::fromStdWString(name).toStdString();
    }
    // The language outlives the document. Left on English, it would break later tests that compare
    // Chinese names and messages. The checks after the first switch are non-fatal, so this line is
    // still reached when one fails.
    TranslatorManager::Get()->SetLanguage(L"");
}

TEST_F(ModelQueryTest, FamilyNameRules)
{
    // Puts a family called 已有构件 into the project so that the last row has something to clash with.
    mf::LoadAndPlace(m_doc, mf::WriteFamily(m_dir, L"已有构件", mf::MakeFamilyData({})), m_f1->GetElementId(), {});
    struct Row {
        std::wstring name;
        const wchar_t* message; // null: valid
    };
    // Each invalid row breaks one rule and names its message. The 101 characters are one over the
    // limit of 100, and the row with \x3000 shows that the full-width space counts as a space at
    // the end too.
    const std::vector<Row> rows = {
        {L"柱帽1", nullptr},
        {L"Cap (2)", nullptr},
        {L"", L"构件名称不能为空"},
        {std::wstring(101, L'a'), L"构件名称不能超过100个字符"},
        {L"a/b", L"构件名称不能包含下列字符：\\ / : * ? \" < > |"},
        {L"a\\b", L"构件名称不能包含下列字符：\\ / : * ? \" < > |"},
        {L"a:b", L"构件名称不能包含下列字符：\\ / : * ? \" < > |"},
        {L"a\nb", L"构件名称不能包含控制字符"},
        {L" a", L"构件名称首尾不能有空格"},
        {L"a\x3000", L"构件名称首尾不能有空格"},
        {L"..", L"构件名称不能以“.”结尾"},
        {L"已有构件", L"项目中已有名为“已有构件”的构件"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromStdWString(row.name).toStdString());
        // Starts with text so that a valid name must actively clear the message, not just leave it
        // alone.
        std::wstring message = L"stale";
        EXPECT_EQ(cv::StructureFamilyUtils::IsFamilyNameValid(m_doc, row.name, message), row.message == nullptr);
        EXPECT_EQ(message, row.message ? row.message : L"");
    }
    std::wstring message;
    // With no project to compare against, the name that was just rejected as taken is valid.
    EXPECT_TRUE(cv::StructureFamilyUtils::IsFamilyNameValid(L"已有构件", message)); // without a document
}

// A family can be asked for by its name, which leads to the path in its configuration item, or
// directly by a file path.
TEST_F(ModelQueryTest, FamilyFileExistenceByNameAndByPath)
{
    const std::wstring present = mf::WriteFamily(m_dir, L"在", mf::MakeFamilyData({}));
    const std::wstring gone = mf::WriteFamily(m_dir, L"丢", mf::MakeFamilyData({}));
    mf::LoadAndPlace(m_doc, present, m_f1->GetElementId(), {});
    mf::LoadAndPlace(m_doc, gone, m_f1->GetElementId(), {});
    // Removed only after loading, so the project keeps a configuration item whose path leads
    // nowhere.
    QFile::remove(QString::fromStdWString(gone));
    IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, L"在")->GetFamilyDocumentPath(m_doc);

    struct Row {
        std::wstring nameOrPath;
        std::wstring message; // empty: exists
    };
    // A lost file gives the same message by name and by path, always with the full path in it. The
    // folder m_dir exists but is no readable file, so it gets a message of its own.
    const std::vector<Row> rows = {
        {L"在", L""},
        {present, L""},
        {L"丢", L"族文件“" + gone + L"”不存在"},
        {gone, L"族文件“" + gone + L"”不存在"},
        {L"没有", L""}, // no configuration item: no file that could be lost
        {L"", L"族名称为空"},
        {m_dir, L"族文件“" + m_dir + L"”无法读取"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromStdWString(row.nameOrPath).toStdString());
        std::wstring message = L"stale";
        EXPECT_EQ(cv::StructureFamilyUtils::ValidateFamilyFileExist(m_doc, row.nameOrPath, message), row.message.empty());
        EXPECT_EQ(message, row.message);
    }
    // A configuration item without a path names no file either.
    IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, L"在")->SetFamilyDocumentPath(L"");
    std::wstring message = L"stale";
    EXPECT_TRUE(cv::StructureFamilyUtils::ValidateFamilyFileExist(m_doc, L"在", message));
    EXPECT_EQ(message, L"");
}

// A plan with a view range on its level shows the shapes that reach into the range (from the
// depth below the level to the top above it; a shape that only touches a bound is out); a plan
// without a range and a 3D view show every shape.
TEST_F(ModelQueryTest, PlanShowsWhatReachesIntoItsViewRange)
{
    // Bottom and top are absolute heights, while the view's range is given relative to its level.
    struct Box {
        const wchar_t* name;
        double bottom, top;
        bool inRangedPlan;
    };
    // The 2F plan (elevation 3) with its range from 2.5 to 5.
    const Box boxes[] = {
        {L"2F column", 3.0, 5.5, true},
        {L"beam under 2F", 2.0, 3.0, true},
        {L"slab touching the top", 5.0, 5.2, false},
        {L"1F column ending at the depth", 0.0, 2.5, false},
        {L"3F column", 6.0, 9.0, false},
        {L"thin thing inside", 4.0, 4.0, true},
    };
    // Lets a shape found in a view be traced back to its row. The pointers lead into boxes, which
    // lives until the end of the test.
    std::map<ElementId, const Box*> byId;
    for (const Box& b : boxes) {
        IGenericElement* e = IGenericElement::CreateWithShape(m_doc, BuiltInCategoryUniIdentities::BICU_STRUCTURAL_COLUMN, b.name,
                                                              mf::MakeBoxShape(Vector3d(0, 0, b.bottom), Vector3d(1, 1, b.top)));
        ASSERT_NE(e, nullptr);
        byId[e->GetElementId()] = &b;
    }
    IModelView* ranged = IModelView::Create(m_doc, L"PlanViewType", L"2F平面", BuiltInViewType::Plan);
    ranged->SetWorkLevelId(m_f2->GetElementId());
    // Offsets from the work level at 3.0: the top is 3 + 2 = 5 and the depth 3 - 0.5 = 2.5.
    ranged->SetNumericProperty(L"ViewRangeTop", 2.0);
    // Puts the range's bottom at 3.0, but the depth is the bound that decides: the beam from 2.0
    // to 3.0 only touches 3.0 and is still shown.
    ranged->SetNumericProperty(L"ViewRangeBottom", 0.0);
    ranged->SetNumericProperty(L"ViewDepth", -0.5);
    // Has the same work level as the ranged plan but no range values, so the level alone must not
    // hide anything.
    IModelView* plain = IModelView::Create(m_doc, L"PlanViewType", L"无范围平面", BuiltInViewType::Plan);
    plain->SetWorkLevelId(m_f2->GetElementId());
    IModelView* view3d = IModelView::Create(m_doc, L"View3DViewType", L"三维", BuiltInViewType::ThreeD);
    view3d->SetWorkLevelId(m_f2->GetElementId());
    ranged->SetNumericProperty(L"Scale", 100);
    // Returns the names of the boxes a view shows. Shapes are matched by pointer with each
    // element's own shape, so the view has to hand out the same objects and not copies.
    auto shown = [&](IModelView* view) {
        std::set<std::wstring> names;
        for (const IGraphicsElementShape* shape : view->GetVisibleElementShapes())
            for (const auto& [id, box] : byId)
                if (m_doc->GetElement(id)->GetElementModelShape()->GetGraphicsElementShape() == shape)
                    names.insert(box->name);
        return names;
    };
    std::set<std::wstring> inRange, all;
    for (const Box& b : boxes) {
        all.insert(b.name);
        if (b.inRangedPlan)
            inRange.insert(b.name);
    }
    // A box is in when its top is above 2.5 and its bottom below 5. The slab starts at exactly 5.0
    // and the 1F column ends at exactly 2.5, so both are out; the flat box at 4.0 has no height
    // but lies inside and is shown.
    EXPECT_EQ(shown(ranged), inRange);
    EXPECT_EQ(shown(plain), all);
    EXPECT_EQ(shown(view3d), all);
}
