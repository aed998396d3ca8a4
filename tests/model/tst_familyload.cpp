/*
 * Checks what loading a family file does to a project that may already hold a family of that name.
 * The fixture writes two versions of 柱墩Z1 to separate folders; tests that need an existing family
 * place the first with PlaceExisting and then load the second. The strategy decides between
 * replacing the project's family in place and adding it under a free name. Outcomes are compared
 * through widths, serialized shapes and the document's hash, so refused and undone loads must
 * leave the project exactly as it was.
 */
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyUtils.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsStyle.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IUserTransaction.h"

#include "cv/CvFamilyUtils.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace qolt;
namespace mf = corvid::test;

namespace {

// Measures the whole shape, shared blocks included. The tests expect exactly the box's edge, so
// the fixture's blocks must not reach beyond the box in x.
double Width(const IInstance* instance)
{
    const Box3d box = instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox();
    return box.GetMax().X() - box.GetMin().X();
}

// Joins the name and the encoded shape; an element without a shape is represented by its name
// alone. Equal bytes before and after a load mean that neither has changed.
QByteArray StateOf(const IElement* element)
{
    // The element's graphics and basic information stand for its state here.
    QByteArray state = QString::fromStdWString(element->GetBasicInformation()->GetName()).toUtf8();
    const IElementModelShape* holder = element->GetElementModelShape();
    if (holder && holder->GetGraphicsElementShape())
        state += GraphicsCodec::ElementShapeToCbor(*holder->GetGraphicsElementShape()).toCbor();
    return state;
}

// Answers false, which refuses the load, and leaves the strategy it is offered alone. The name is
// recorded in a mutable member because the callback is const.
class Declining : public IFamilyLoadOptions {
public:
    bool OnFamilyFound(const std::wstring& name, FamilyFoundStrategy*) const override
    {
        asked = name;
        return false;
    }
    mutable std::wstring asked;
};

// The file in the project has a 1.0 m box and one type. The edited one has a 2.0 m box, two types
// and is hidden from editing, so each difference shows which definition is in use.
class FamilyLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        m_level = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0, true);
        mf::FamilyOptions o;
        o.category = BuiltInCategoryUniIdentities::BICU_COLUMN_SUPPORT;
        o.withSharedGeometry = true;
        m_projectFile = mf::WriteFamily(corvid::test::TempDir(QStringLiteral("old")).toStdWString(), L"柱墩Z1", mf::MakeFamilyData(o));
        // The options are reused, so category and shared geometry stay equal in both files.
        o.size = 2.0;
        o.typeCount = 2;
        o.visibleForEdit = false;
        m_editedFile = mf::WriteFamily(corvid::test::TempDir(QStringLiteral("edited")).toStdWString(), L"柱墩Z1", mf::MakeFamilyData(o));
    }
    void TearDown() override { IApplication::Get()->CloseDocument(m_doc); }

    // The project's own family and one instance of it whose offset parameter the user changed.
    void PlaceExisting()
    {
        m_instance = mf::LoadAndPlace(m_doc, m_projectFile, m_level->GetElementId(), Vector3d(7, 8, 0));
        ASSERT_NE(m_instance, nullptr);
        // The parameter is changed outside the instance and takes effect only through
        // SetParameter. 0.77 serves as the user's value that an overwrite must not reset.
        auto p = m_instance->GetElementParameters()->GetParameterByUid(GetParamDef_BottomOffsetBuiltInParameter()->GetUid());
        p->SetValueAsDouble(0.77);
        ASSERT_TRUE(m_instance->GetElementParameters()->SetParameter(*p));
    }

    // Always loads the edited file. The error text goes to a local first, because LoadFamily needs
    // a string even when the caller does not ask for it.
    IFamily* Load(FamilyFoundStrategy strategy, LoadFamilyResult* result, std::wstring* error = nullptr)
    {
        std::wstring e;
        FamilyLoadOptionsDefaultImpl options(strategy);
        IFamily* f = FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(m_editedFile, -1, -1, nullptr), e, &options, result);
        if (error)
            *error = e;
        return f;
    }

    IDocument* m_doc = nullptr;
    IGenericElement* m_level = nullptr;
    IInstance* m_instance = nullptr;
    std::wstring m_projectFile;
    std::wstring m_editedFile;
};

} // namespace

// Without a family of that name both strategies simply load it.
TEST_F(FamilyLoadTest, ProjectWithoutTheFamilyLoadsItUnderItsNameWithEitherStrategy)
{
    for (FamilyFoundStrategy strategy : {FamilyFoundStrategy::KeepBoth, FamilyFoundStrategy::Overwrite}) {
        SCOPED_TRACE(int(strategy));
        // A new project for each strategy; in a shared one the second pass would already find the
        // family loaded by the first.
        IDocument* doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        std::wstring error;
        LoadFamilyResult result;
        FamilyLoadOptionsDefaultImpl options(strategy);
        IFamily* family = FamilyUtils::LoadFamily(doc, LoadFamilyInfos(m_editedFile, -1, -1, nullptr), error, &options, &result);
        ASSERT_NE(family, nullptr) << QString::fromStdWString(error).toStdString();
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(family->GetName(), L"柱墩Z1");
        // False for Overwrite too: the flag tells whether a family was replaced, not which
        // strategy was asked for.
        EXPECT_FALSE(result.overwritten);
        EXPECT_EQ(family->GetBasicInformation()->GetCategoryUid(), BuiltInCategoryUniIdentities::BICU_COLUMN_SUPPORT);
        ASSERT_EQ(family->GetInstanceTypes().size(), 2u);
        EXPECT_EQ(family->GetInstanceTypes()[1]->GetBasicInformation()->GetName(), L"类型2");
        EXPECT_EQ(family->GetInstanceTypes()[1]->GetFamily(), family);
        const IFamilyConfigElement* config = IFamilyConfigElement::GetFamilyConfigElementByName(doc, L"柱墩Z1");
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->GetFamilyDocumentPath(doc), m_editedFile);
        // The file's local style, material and shared geometry ids are now project elements.
        for (const ElementId& id : family->GetFamilyShape()->GetReferencedElementIds())
            EXPECT_NE(doc->GetElement(id), nullptr) << id.AsInt64();
        IApplication::Get()->CloseDocument(doc);
    }
}

// The family keeps its identity while its definition is exchanged, so references from existing
// instances stay valid and the instances are redrawn where they stand.
TEST_F(FamilyLoadTest, OverwriteReplacesTheFamilyAndRegeneratesItsInstancesInPlace)
{
    PlaceExisting();
    IFamily* old = m_instance->GetFamily();
    const ElementId typeId = m_instance->GetInstanceType()->GetElementId();
    ASSERT_DOUBLE_EQ(Width(m_instance), 1.0);

    LoadFamilyResult result;
    IFamily* family = Load(FamilyFoundStrategy::Overwrite, &result);
    // The very same object, now with the new content; a new family beside or instead of the old
    // one would leave the instance pointing elsewhere.
    ASSERT_EQ(family, old);
    EXPECT_TRUE(result.overwritten);
    EXPECT_EQ(result.familyName, L"柱墩Z1");
    EXPECT_EQ(IFamily::GetAllFamilies(m_doc).size(), 1u);
    EXPECT_FALSE(family->IsVisibleForEdit());
    ASSERT_EQ(family->GetInstanceTypes().size(), 2u);
    // The type that the instance uses keeps its id, and the file's second type is added behind it.
    EXPECT_EQ(family->GetInstanceTypeIds().front(), typeId);

    // The instance keeps its id, position and parameters; its geometry is the new family's.
    EXPECT_EQ(m_doc->GetElement(m_instance->GetElementId()), m_instance);
    EXPECT_EQ(m_instance->GetInstanceType()->GetElementId(), typeId);
    EXPECT_EQ(m_instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint(), Vector3d(7, 8, 0));
    EXPECT_DOUBLE_EQ(Width(m_instance), 2.0);
    // The box is centred on the insertion point in x: 7 - 2.0 / 2 = 6. With the old edge of 1.0 it
    // would begin at 6.5.
    EXPECT_DOUBLE_EQ(m_instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox().GetMin().X(), 6.0);
    EXPECT_DOUBLE_EQ(m_instance->GetElementParameters()
                         ->GetParameterByUid(GetParamDef_BottomOffsetBuiltInParameter()->GetUid())
                         ->GetValueAsDouble(),
                     0.77);
    EXPECT_EQ(IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, L"柱墩Z1")->GetFamilyDocumentPath(m_doc), m_editedFile);
    // The old shared geometry went with the old definition; the style is shared, not doubled.
    for (const ElementId& id : m_instance->GetElementModelShape()->GetGraphicsElementShape()->GetReferencedElementIds())
        EXPECT_NE(m_doc->GetElement(id), nullptr) << id.AsInt64();
    // Both files bring the same style. One in the project at the end means the second load reused
    // the first one's.
    int styles = 0;
    for (IElement* e : m_doc->GetAllElements())
        styles += dynamic_cast<IGraphicsStyle*>(e) ? 1 : 0;
    EXPECT_EQ(styles, 1);
}

// The same edited file is loaded twice, so the second pass has to skip the name taken by the
// first: (2), then (3). The instance stays with the original family.
TEST_F(FamilyLoadTest, KeepBothLeavesTheProjectsFamilyAndAddsTheNextFreeName)
{
    PlaceExisting();
    IFamily* old = m_instance->GetFamily();
    // The states are taken before the first load and compared after both, so a change made by
    // either pass is caught.
    const QByteArray oldFamily = StateOf(old);
    const QByteArray oldInstance = StateOf(m_instance);
    const std::wstring oldPath = IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, L"柱墩Z1")->GetFamilyDocumentPath(m_doc);

    for (const wchar_t* expected : {L"柱墩Z1(2)", L"柱墩Z1(3)"}) {
        LoadFamilyResult result;
        IFamily* family = Load(FamilyFoundStrategy::KeepBoth, &result);
        ASSERT_NE(family, nullptr);
        EXPECT_NE(family, old);
        EXPECT_EQ(family->GetName(), expected);
        EXPECT_EQ(result.familyName, expected);
        EXPECT_FALSE(result.overwritten);
        EXPECT_EQ(IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, expected)->GetFamilyDocumentPath(m_doc), m_editedFile);
    }
    EXPECT_EQ(StateOf(old), oldFamily);
    EXPECT_EQ(StateOf(m_instance), oldInstance);
    EXPECT_EQ(m_instance->GetFamily(), old);
    EXPECT_EQ(IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, L"柱墩Z1")->GetFamilyDocumentPath(m_doc), oldPath);
}

// A refusal by the options is not an error: the result is null, but the error text is empty.
TEST_F(FamilyLoadTest, OptionsThatDeclineLoadNothing)
{
    PlaceExisting();
    const std::string before = m_doc->GetDocumentHash();
    Declining options;
    // Filled beforehand to show that LoadFamily clears the text, and that the emptiness checked
    // below is not just its initial state.
    std::wstring error = L"stale";
    EXPECT_EQ(FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(m_editedFile, -1, -1, nullptr), error, &options, nullptr), nullptr);
    EXPECT_EQ(options.asked, L"柱墩Z1");
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(m_doc->GetDocumentHash(), before);
}

// The load, the data attached to the types and the regeneration of the instance must all disappear
// with one Undo.
TEST_F(FamilyLoadTest, LoadInsideATransactionIsOneUndoStep)
{
    PlaceExisting();
    // Taken after the existing instance is placed, so the undo has to return to that state and not
    // to an empty project.
    const std::string before = m_doc->GetDocumentHash();
    auto tx = IUserTransaction::Create(m_doc, L"加载构件", true);
    cv::FamilyLoadOptionsWithUI options(FamilyFoundStrategy::Overwrite);
    std::wstring error;
    IFamily* family = cv::CvFamilyUtils::LoadFamily(m_doc, m_editedFile, error, &options);
    ASSERT_NE(family, nullptr);
    // Each type, also the one the edited file adds, must carry this data after loading through
    // CvFamilyUtils.
    for (IInstanceType* type : family->GetInstanceTypes())
        EXPECT_NE(type->GetExternalDataComponent()->GetExternalData(L"CvStructureTypeData"), nullptr);
    // The transaction has to be committed before Undo can take it back as one step.
    tx->Commit();
    EXPECT_DOUBLE_EQ(Width(m_instance), 2.0);
    ASSERT_TRUE(m_doc->Undo());
    EXPECT_EQ(m_doc->GetDocumentHash(), before);
    EXPECT_DOUBLE_EQ(Width(m_instance), 1.0);
}

// The target document is checked as well as the name. The same error string serves all calls, so
// each failure must replace the text of the one before.
TEST_F(FamilyLoadTest, RefusesFamilyDocumentsAndBadNames)
{
    std::wstring error;
    FamilyLoadOptionsDefaultImpl options;
    IDocument* familyDoc = IApplication::Get()->NewDocument(DocumentKind::Family);
    EXPECT_EQ(FamilyUtils::LoadFamily(familyDoc, LoadFamilyInfos(m_editedFile, -1, -1, nullptr), error, &options, nullptr), nullptr);
    EXPECT_EQ(error, L"族文档中不能载入族");
    EXPECT_EQ(FamilyUtils::LoadFamily(nullptr, LoadFamilyInfos(m_editedFile, -1, -1, nullptr), error, &options, nullptr), nullptr);
    EXPECT_EQ(error, L"没有可载入族的项目");
    IApplication::Get()->CloseDocument(familyDoc);

    // The family takes its name from the file, so the leading space is refused at load time
    // although the file could be written.
    const std::wstring blank = mf::WriteFamily(corvid::test::TempDir(QStringLiteral("blank")).toStdWString(), L" 前有空格",
                                               mf::MakeFamilyData({}));
    // Taken just before the refused load: a name that is turned down must leave no trace in the
    // project.
    const std::string before = m_doc->GetDocumentHash();
    EXPECT_EQ(FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(blank, -1, -1, nullptr), error, &options, nullptr), nullptr);
    EXPECT_EQ(error, L"族文件名不能作为族名称：构件名称首尾不能有空格");
    EXPECT_EQ(m_doc->GetDocumentHash(), before);
}
