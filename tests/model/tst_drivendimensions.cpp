// A family whose dimension parameters drive its shape: the instances in the project measure
// their type's values, a family without the field draws as before, and files written before
// the field existed open and load as they did.
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "model/DrivenDimensions.h"
#include "model/FamilyDefinitionImpl.h"
#include "model/FileEnvelope.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IUserTransaction.h"

#include "cv/CvSimplifiedParameterOverrider.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace qolt;
namespace mf = corvid::test;

namespace {

QString Text(const std::wstring& text) { return QString::fromStdWString(text); }

// Also empty when the file cannot be opened. The byte comparison at the end of the tests still
// means something, because FamilyFile::Read has already read the earlier file by then.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns a pointer into the type's own vector, so edits through it change the family data, and it
// goes stale once parameters are added or erased. Null when the type lacks the parameter; the
// edits below ask only for ones the fixture has put there.
FamilyParameterData* Find(FamilyInstanceTypeData& type, const UniIdentity& uid)
{
    for (FamilyParameterData& p : type.parameters)
        if (p.definition == uid)
            return &p;
    return nullptr;
}

// Away from the origin on each axis, so that a result in the wrong coordinates shows up; z is the
// elevation of the level 2F.
const Vector3d kAt(6, 2, 3.6);

// Gives each test a new project with one level. Family builds the data in memory, Place writes and
// loads it, and DrivenBox reads the result back in the family's own coordinates, so the expected
// boxes can be written without the insertion point.
class DrivenDimensionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = mf::TempDir(QStringLiteral("driven")).toStdWString();
        m_doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        m_level = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"2F", 3.6, true);
    }
    void TearDown() override { IApplication::Get()->CloseDocument(m_doc); }

    // A column cap of 0.8 m (宽度, 深度, 高度 800 driving its box), changed by `edit`.
    static FamilyFileData Family(const std::function<void(FamilyFileData&)>& edit = {})
    {
        mf::FamilyOptions o;
        o.category = BuiltInCategoryUniIdentities::BICU_COLUMN_CAP;
        o.size = 0.8;
        o.withSharedGeometry = true;
        o.drivenDimensions = true;
        FamilyFileData data = mf::MakeFamilyData(o);
        // The edit runs after the box has been built, so a changed parameter disagrees with the
        // drawn 0.8 m until the load applies it. The default argument is an empty function, and
        // calling that would throw.
        if (edit)
            edit(data);
        return data;
    }

    IInstance* Place(const std::wstring& name, const FamilyFileData& data)
    {
        // The file name becomes the family's name. A test that places several families needs a new
        // name for each, or KeepBoth would rename the later ones.
        return mf::LoadAndPlace(m_doc, mf::WriteFamily(m_dir, name, data), m_level->GetElementId(), kAt);
    }

    // The box of the instance's first child (the driven box), relative to the insertion point.
    static Box3d DrivenBox(const IInstance* instance)
    {
        // Only child 0 is measured: the shared blocks are child 1 and do not follow the
        // parameters, so the box of the whole shape would mix the two.
        const IGraphicsElementShape* shape = instance->GetElementModelShape()->GetGraphicsElementShape();
        Box3d box = shape->GetChild(0)->GetBox();
        box.Translate(-kAt);
        return box;
    }

    std::wstring m_dir;
    IDocument* m_doc = nullptr;
    IGenericElement* m_level = nullptr;
};

} // namespace

// What the instance's box measures for the type's values, and what is reported when a value
// cannot drive.
TEST_F(DrivenDimensionsTest, InstancesMeasureTheirTypesDimensionValues)
{
    // Builds an edit that sets one value of the first type. It captures copies because the edit
    // runs later, in the loop over the rows, when the arguments of this call are gone.
    auto set = [](const UniIdentity& uid, double value) {
        return [uid, value](FamilyFileData& d) { Find(d.instanceTypes[0], uid)->doubleValue = value; };
    };
    struct Row {
        const char* name;
        std::function<void(FamilyFileData&)> edit;
        Vector3d min, max;
        std::wstring warning; // after "构件“<family>”："; empty: none
    };
    // Half of the drawn 0.8 m: the box reaches from -0.4 to 0.4 in x and y, but from 0 to 0.8 in
    // z.
    const double h = 0.4;
    // Values are millimetres and the box is in metres. A width of 1200 gives 1.2 m, shared evenly
    // about the insertion point as -0.6 to 0.6. A height of 2000 only grows upwards, to 2.0,
    // because the bottom already lies at z = 0.
    const std::vector<Row> rows = {
        {"as drawn", {}, {-h, -h, 0}, {h, h, 0.8}, L""},
        {"wider", set(DrivenDimensions::Width(), 1200), {-0.6, -h, 0}, {0.6, h, 0.8}, L""},
        {"every axis",
         [&](FamilyFileData& d) {
             set(DrivenDimensions::Width(), 1000)(d);
             set(DrivenDimensions::Depth(), 500)(d);
             set(DrivenDimensions::Height(), 2000)(d);
         },
         {-0.5, -0.25, 0}, {0.5, 0.25, 2.0}, L""},
        {"integer value",
         [](FamilyFileData& d) {
             // An integer drives like a double: 1000 gives a width of 1.0 m.
             FamilyParameterData* p = Find(d.instanceTypes[0], DrivenDimensions::Width());
             p->storageType = ParameterStorageType::Int;
             p->intValue = 1000;
         },
         {-0.5, -h, 0}, {0.5, h, 0.8}, L""},
        {"missing value",
         [](FamilyFileData& d) {
             // A parameter the type lacks is passed over without a warning: the height stays 0.8
             // while the width still follows its 1200. Width is looked up after the erase, since
             // erasing moves the elements behind the removed one.
             auto& ps = d.instanceTypes[0].parameters;
             ps.erase(std::remove_if(ps.begin(), ps.end(),
                                     [](const FamilyParameterData& p) { return p.definition == DrivenDimensions::Height(); }),
                      ps.end());
             Find(d.instanceTypes[0], DrivenDimensions::Width())->doubleValue = 1200;
         },
         {-0.6, -h, 0}, {0.6, h, 0.8}, L""},
        {"text value",
         [](FamilyFileData& d) {
             // A value that is present but not a number is reported, unlike a missing one, and the
             // box keeps its drawn size.
             FamilyParameterData* p = Find(d.instanceTypes[0], DrivenDimensions::Width());
             p->storageType = ParameterStorageType::String;
             p->stringValue = L"宽";
         },
         {-h, -h, 0}, {h, h, 0.8}, L"驱动尺寸的参数“宽度”不是数值，形体保持族的尺寸"},
        {"negative value", set(DrivenDimensions::Height(), -5), {-h, -h, 0}, {h, h, 0.8},
         L"驱动尺寸的参数“高度”的值-5不大于零，形体保持族的尺寸"},
        {"zero", set(DrivenDimensions::Depth(), 0), {-h, -h, 0}, {h, h, 0.8},
         L"驱动尺寸的参数“深度”的值0不大于零，形体保持族的尺寸"},
        {"no field: the family draws as before",
         [&](FamilyFileData& d) {
             set(DrivenDimensions::Width(), 1200)(d);
             // The parameter still says 1200, but without an entry here nothing ties it to the
             // box, which stays 0.8 wide.
             d.drivenDimensions.clear();
         },
         {-h, -h, 0}, {h, h, 0.8}, L""},
        {"a node the shape lacks",
         [](FamilyFileData& d) { d.drivenDimensions = {{DrivenDimensions::Width(), 0, 7}}; },
         {-h, -h, 0}, {h, h, 0.8}, L"参数“宽度”驱动的族形体节点7不存在"},
    };
    int n = 0;
    // All rows load into the same project, so each takes its own family name; the expected warning
    // contains that name too.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Created anew for each row, so a warning from one row cannot satisfy or fail the next.
        mf::DebugWarningCapture warnings;
        const std::wstring name = L"柱帽W" + std::to_wstring(++n);
        IInstance* instance = Place(name, Family(row.edit));
        ASSERT_NE(instance, nullptr);
        const Box3d box = DrivenBox(instance);
        // Compared with a tolerance, because moving the box to the insertion point and back leaves
        // rounding errors in values such as 3.6 + 0.8 - 3.6.
        EXPECT_TRUE(box.GetMin().IsAlmostEqualTo(row.min))
            << box.GetMin().X() << " " << box.GetMin().Y() << " " << box.GetMin().Z();
        EXPECT_TRUE(box.GetMax().IsAlmostEqualTo(row.max))
            << box.GetMax().X() << " " << box.GetMax().Y() << " " << box.GetMax().Z();
        // Messages().front() is evaluated only when the expectation fails, which means there is a
        // message; on an empty list it would not be valid.
        if (row.warning.empty())
            EXPECT_TRUE(warnings.Messages().empty()) << Text(warnings.Messages().front()).toStdString();
        else
            EXPECT_TRUE(warnings.Contains(L"构件“" + name + L"”：" + row.warning)) << Text(row.warning).toStdString();
    }
}

// A driven node off the insertion point keeps its end nearer to it; the shared blocks on the
// box, which are not driven, stay where the family put them; an instance's own value counts
// only where it overrides the type's.
TEST_F(DrivenDimensionsTest, StretchKeepsTheNearEndAndOnlyOverriddenInstanceValuesCount)
{
    IInstance* instance = Place(L"柱帽偏", Family([](FamilyFileData& d) {
        // Becomes child 2, behind the box and the shared blocks. RemoveChild takes the mesh out of
        // its temporary shape, so the family's shape can own it.
        d.shape->AddChild(mf::MakeBoxShape(Vector3d(1, 0, 0), Vector3d(2, 1, 1))->RemoveChild(0));
        // The entry reads parameter, axis, node. 宽度 now drives two nodes along x: the fixture's
        // box and this one.
        d.drivenDimensions.push_back({DrivenDimensions::Width(), 0, 2});
        Find(d.instanceTypes[0], DrivenDimensions::Width())->doubleValue = 3000;
    }));
    ASSERT_NE(instance, nullptr);
    const IGraphicsElementShape* shape = instance->GetElementModelShape()->GetGraphicsElementShape();
    // The node was drawn from x = 1 to x = 2. At 3000 it becomes 3 m wide and keeps x = 1, the end
    // nearer to the insertion point, so the far end moves to 4. The fixture's box straddles that
    // point and grows to both sides, up to 1.5. The value sets the size; it is not a common
    // factor, as one node grows 3 times and the other 3.75 times.
    Box3d off = shape->GetChild(2)->GetBox();
    off.Translate(-kAt);
    EXPECT_TRUE(off.GetMin().IsAlmostEqualTo(Vector3d(1, 0, 0)));
    EXPECT_TRUE(off.GetMax().IsAlmostEqualTo(Vector3d(4, 1, 1)));
    EXPECT_TRUE(DrivenBox(instance).GetMax().IsAlmostEqualTo(Vector3d(1.5, 0.4, 0.8)));
    // The shared block was put at the top of the drawn box, z = 0.8, and must still be there
    // although the box below it has widened.
    const auto* blocks = dynamic_cast<const IGraphicsGroupBase*>(shape->GetChild(1));
    ASSERT_NE(blocks, nullptr);
    const auto* block = dynamic_cast<const IGraphicsElementShapeReference*>(blocks->GetChild(0));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->GetTransform().GetTranslation().IsAlmostEqualTo(kAt + Vector3d(0, 0, 0.8)));

    // The instance's own 宽度 changes nothing until its override marks the value as its own.
    IElementParameters* parameters = instance->GetElementParameters();
    OwnerPtr<IParameter> width = parameters->GetParameterByUid(DrivenDimensions::Width());
    ASSERT_NE(width, nullptr);
    // Changes the fetched parameter only; SetParameter hands the value back to the instance.
    width->SetValueAsDouble(400);
    ASSERT_TRUE(parameters->SetParameter(*width));
    // Regenerated on purpose: without this, the unchanged width would only show that the shape had
    // not been rebuilt yet.
    m_doc->GetRegenerator()->RegenerateElement(instance->GetElementId());
    EXPECT_NEAR(DrivenBox(instance).GetMax().X(), 1.5, 1e-9);
    // With the override in place, the instance's 400 wins over the type's 3000, and the box
    // reaches 0.2 to each side.
    parameters->AddParameterOverride(cv::CvSimplifiedParameterOverrider::Create(
        DrivenDimensions::Width(), true, false, true, false, false, std::wstring(), false, nullptr));
    m_doc->GetRegenerator()->RegenerateElement(instance->GetElementId());
    EXPECT_NEAR(DrivenBox(instance).GetMax().X(), 0.2, 1e-9);
}

// Loading the family again with a new width widens the project's instance in one undoable
// step; the project keeps which parameters drive the shape across a save and a reopen.
TEST_F(DrivenDimensionsTest, OverwriteLoadWidensTheInstanceAndTheProjectKeepsTheField)
{
    IInstance* instance = Place(L"柱帽D", Family());
    ASSERT_NE(instance, nullptr);
    const ElementId id = instance->GetElementId();
    // A second instance whose own 宽度 was given apart (it does not drive it: not overridden).
    auto input = IOnePointInstanceInput::Create(m_doc, m_level->GetElementId(), instance->GetFamily()->GetElementId(), L"类型1");
    input->SetPoint(kAt);
    IInstance* apart = IInstance::CreateByOnePoint(input.get(), true, true);
    ASSERT_NE(apart, nullptr);
    OwnerPtr<IParameter> given = apart->GetElementParameters()->GetParameterByUid(DrivenDimensions::Width());
    // Differs from the type's 800 without being marked as an override, so it must neither drive
    // the shape nor be lost when the family is loaded again.
    given->SetValueAsDouble(444);
    ASSERT_TRUE(apart->GetElementParameters()->SetParameter(*given));
    const ElementId apartId = apart->GetElementId();
    // Looks the element up at each call, so it also gives the current value after the load and
    // after the undo.
    auto instanceWidth = [this](const ElementId& e) {
        return m_doc->GetElement(e)->GetElementParameters()->GetParameterByUid(DrivenDimensions::Width())->GetValueAsDouble();
    };
    // Same file name in another folder: the name makes the load find the project's family, and the
    // folder leaves the first file as it was.
    const std::wstring edited = mf::WriteFamily(mf::TempDir(QStringLiteral("edited")).toStdWString(), L"柱帽D",
                                                Family([](FamilyFileData& d) {
                                                    Find(d.instanceTypes[0], DrivenDimensions::Width())->doubleValue = 1500;
                                                }));
    // Taken with both instances in place, directly before the transaction that Undo has to
    // reverse.
    const std::string before = m_doc->GetDocumentHash();
    {
        auto transaction = IUserTransaction::Create(m_doc, L"加载构件", true);
        std::wstring error;
        FamilyLoadOptionsDefaultImpl overwrite(FamilyFoundStrategy::Overwrite);
        ASSERT_NE(FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(edited, -1, -1, nullptr), error, &overwrite, nullptr), nullptr)
            << Text(error).toStdString();
        transaction->Commit();
    }
    auto* wide = dynamic_cast<IInstance*>(m_doc->GetElement(id));
    ASSERT_NE(wide, nullptr);
    // 1500 gives 0.75 to each side. Both instances are drawn that wide, but their stored widths
    // part: the one that still had the type's 800 follows to 1500, the other keeps its 444.
    EXPECT_NEAR(DrivenBox(wide).GetMax().X(), 0.75, 1e-9);
    EXPECT_EQ(instanceWidth(id), 1500) << "the instance's copy tells the width it is drawn with";
    EXPECT_EQ(instanceWidth(apartId), 444) << "a value given apart stays";
    EXPECT_NEAR(DrivenBox(dynamic_cast<IInstance*>(m_doc->GetElement(apartId))).GetMax().X(), 0.75, 1e-9);

    const std::wstring project = m_dir + L"/项目.cvproj";
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(project, &error)) << Text(error).toStdString();
    // The saved file is opened as a second document; m_doc stays open because its undo is tested
    // afterwards.
    IDocument* reopened = IApplication::Get()->OpenDocument(project, &error);
    ASSERT_NE(reopened, nullptr) << Text(error).toStdString();
    // Rebuilds the shapes from the saved family. Otherwise the check could pass on the stored
    // shape alone, even if the project had lost the field.
    reopened->GetRegenerator()->RegenerateAll();
    auto* again = dynamic_cast<IInstance*>(reopened->GetElement(id));
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(DrivenBox(again).GetMax().X(), 0.75, 1e-9);
    EXPECT_NEAR(DrivenBox(again).GetMax().Z(), 0.8, 1e-9);
    // TearDown closes only m_doc, so the reopened project is closed here.
    IApplication::Get()->CloseDocument(reopened);

    // A single Undo has to bring back everything the load changed: the document's hash, the box of
    // 0.8 m and the instance's width of 800.
    ASSERT_TRUE(m_doc->Undo());
    EXPECT_EQ(m_doc->GetDocumentHash(), before);
    EXPECT_NEAR(DrivenBox(dynamic_cast<IInstance*>(m_doc->GetElement(id))).GetMax().X(), 0.4, 1e-9);
    EXPECT_EQ(instanceWidth(id), 800);
}

// The field round-trips through a family file, is left out when empty (so a family without it is
// written byte for byte as before), and a malformed entry is refused with the file's error.
TEST_F(DrivenDimensionsTest, FamilyFilesKeepTheFieldAndRefuseMalformedEntries)
{
    // A fourth entry after the fixture's three. Its node of -1 has to survive the round trip; the
    // rows below show that -2 is refused.
    const FamilyFileData written = Family([](FamilyFileData& d) { d.drivenDimensions.push_back({DrivenDimensions::Height(), 2, -1}); });
    const std::wstring path = mf::WriteFamily(m_dir, L"柱帽F", written);
    FamilyFileData read;
    std::wstring error;
    ASSERT_TRUE(FamilyFile::Read(path, read, &error)) << Text(error).toStdString();
    EXPECT_TRUE(read.drivenDimensions == written.drivenDimensions);
    EXPECT_EQ(read.drivenDimensions.back().node, -1);

    struct Row {
        const char* name;
        QCborValue field;
        QString reason;
    };
    // The entry the rows start from. Each row spoils one thing, so the reported reason can be tied
    // to it.
    QCborMap good;
    good.insert(QLatin1String("parameter"), model_detail::ToCbor(DrivenDimensions::Width()));
    good.insert(QLatin1String("axis"), 0);
    // Works on a copy, so rows do not affect each other. A default-constructed QCborValue is
    // undefined and stands for "leave this key out"; another value replaces the key or adds it.
    auto with = [&good](const char* key, const QCborValue& value) {
        QCborMap m = good;
        if (value.isUndefined())
            m.remove(QLatin1String(key));
        else
            m.insert(QLatin1String(key), value);
        return QCborArray{m};
    };
    const std::vector<Row> rows = {
        {"not an array", QCborValue(3), QStringLiteral("字段“drivenDimensions”类型不对")},
        {"axis 3", with("axis", 3), QStringLiteral("坐标轴3未知")},
        {"no axis", with("axis", QCborValue()), QStringLiteral("缺少字段“axis”")},
        {"no parameter", with("parameter", QCborValue()), QStringLiteral("字段“parameter”不是类别标识")},
        {"node -2", with("node", -2), QStringLiteral("节点-2无效")},
    };
    // The rest of the family is valid, so a refusal can come only from the replaced field.
    const QCborMap body = model_detail::FamilyDataToCbor(written);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QCborMap bad = body;
        bad.insert(QLatin1String("drivenDimensions"), row.field);
        const QString badPath = QString::fromStdWString(m_dir) + QStringLiteral("/坏.cvfam");
        QFile f(badPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Wrapped as a proper family file, so that reading gets past the envelope and reaches the
        // malformed field.
        f.write(model_detail::WrapFile("corvid-family", 1, bad));
        // Closing flushes the data; Read opens the same path right after.
        f.close();
        // Starts out filled, so that a failed Read which had cleared or half-filled its output
        // would be noticed.
        FamilyFileData untouched = written;
        ASSERT_FALSE(FamilyFile::Read(badPath.toStdWString(), untouched, &error));
        EXPECT_TRUE(Text(error).startsWith(QStringLiteral("族文件内容无效："))) << Text(error).toStdString();
        EXPECT_TRUE(Text(error).contains(row.reason)) << Text(error).toStdString();
        EXPECT_TRUE(untouched.drivenDimensions == written.drivenDimensions);
    }
}

// Files of the format before the field: they open, load and regenerate as before, and a family
// read from one is written again byte for byte.
TEST_F(DrivenDimensionsTest, FilesWrittenBeforeTheFieldOpenAndLoadAsBefore)
{
    const QString earlier = mf::SourceDir() + QStringLiteral("/tests/model/data/earlier");
    const std::wstring familyPath = (earlier + QStringLiteral("/柱帽2.cvfam")).toStdWString();
    FamilyFileData old;
    std::wstring error;
    ASSERT_TRUE(FamilyFile::Read(familyPath, old, &error)) << Text(error).toStdString();
    // A missing field is read as an empty list and not as an error.
    EXPECT_TRUE(old.drivenDimensions.empty());
    // An empty list is left out on writing, which is what makes the byte comparison below
    // possible.
    const std::wstring copy = mf::WriteFamily(m_dir, L"柱帽2", old);
    EXPECT_EQ(ReadAll(Text(copy)), ReadAll(Text(familyPath)));

    IDocument* project = IApplication::Get()->OpenDocument((earlier + QStringLiteral("/second-project.cvproj")).toStdWString(), &error);
    ASSERT_NE(project, nullptr) << Text(error).toStdString();
    IFamily* family = IFamily::GetFamilyByName(project, L"柱帽2");
    ASSERT_NE(family, nullptr);
    // The instance is found through its family, as the test knows no element id in this older
    // project.
    IInstance* instance = nullptr;
    for (IElement* e : project->GetAllElements())
        if (auto* i = dynamic_cast<IInstance*>(e); i && i->GetFamily() == family)
            instance = i;
    ASSERT_NE(instance, nullptr);
    // A copy by value, taken before the load, so it still holds the box stored in the file when
    // the shape is replaced.
    const Box3d stored = instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox();
    FamilyLoadOptionsDefaultImpl overwrite(FamilyFoundStrategy::Overwrite);
    ASSERT_NE(FamilyUtils::LoadFamily(project, LoadFamilyInfos(familyPath, -1, -1, nullptr), error, &overwrite, nullptr), nullptr)
        << Text(error).toStdString();
    // Loading a family without the field must redraw the instance in its drawn size, leaving
    // nothing changed.
    EXPECT_TRUE(instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox().IsAlmostEqualTo(stored));
    IApplication::Get()->CloseDocument(project);
}
