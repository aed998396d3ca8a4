/*
 * Checks the sample projects kept in the source tree in two ways. One test runs the sample
 * generator into a scratch folder and compares its output byte for byte with the committed files.
 * The other two open committed projects through the application object and query the loaded model
 * for views, levels, families, bounding boxes and visible shapes. They share the helpers that
 * locate and open a sample, and each closes the document it opened once its checks are done, since
 * elements and views are reached through that document.
 */
#include "TestSupport.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsStyle.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/Matrix4d.h"
#include "qolt/RuntimeFolder.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvEditFamilyUtils.h"
#include "cv/CvStructureFamUtil.h"
#include "cv/LevelUtils.h"
#include "cv/StructureFamilyUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace qolt;

namespace {

QString Samples() { return corvid::test::SourceDir() + QStringLiteral("/samples"); }

// Returns null after recording a failure with the loader's error text, so callers must assert on
// the result before using it. EXPECT is needed here because the fatal ASSERT macros only compile
// in functions returning void.
IDocument* Open(const QString& name)
{
    std::wstring error;
    IDocument* doc = IApplication::Get()->OpenDocument((Samples() + QLatin1Char('/') + name).toStdWString(), &error);
    EXPECT_NE(doc, nullptr) << QString::fromStdWString(error).toStdString();
    return doc;
}

// Appends to out without clearing it, parents before their children. Each transform is stored as
// its own reference holds it, not multiplied by those of enclosing references. A null node adds
// nothing, because dynamic_cast of a null pointer yields null.
void CollectTransforms(const IGraphicsNode* node, std::vector<Matrix4d>& out)
{
    if (const auto* r = dynamic_cast<const IGraphicsElementShapeReference*>(node))
        out.push_back(r->GetTransform());
    // Not an else branch: a node that is both a reference and a group gives its transform and
    // still has its children visited.
    if (const auto* g = dynamic_cast<const IGraphicsGroupBase*>(node)) {
        for (int i = 0; i < g->GetChildCount(); ++i)
            CollectTransforms(g->GetChild(i), out);
    }
}

} // namespace

TEST(Samples, CommittedFilesAreWhatTheGeneratorWrites)
{
    // A folder of this run's own: a second run of this test on the same build (two ctest runs at
    // once) shares the runtime folder, and a fixed name there would be emptied under the other
    // run's generator.
    ASSERT_FALSE(qolt::RuntimeFolder::Path().isEmpty()); // private before anything goes into it
    const QString filesDir = corvid::test::RuntimeDir() + QStringLiteral("/files");
    // QTemporaryDir creates only the last folder of its template, so the parent has to exist
    // first.
    ASSERT_TRUE(QDir().mkpath(filesDir));
    // The X's are replaced by a unique suffix, and the folder is deleted when scratch goes out of
    // scope, also when an ASSERT leaves the test early.
    QTemporaryDir scratch(filesDir + QStringLiteral("/regenerated-XXXXXX"));
    ASSERT_TRUE(scratch.isValid()) << scratch.errorString().toStdString();
    const QString out = scratch.path();
    QProcess generator;
    generator.start(corvid::test::BinDir() + QStringLiteral("/generate_samples"), {out});
    // False on a timeout after 60 seconds and also if the program could not start; the exit code
    // below only means something once the process has finished.
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    // The walk follows the generator's output, so every generated file needs an identical
    // committed twin; files found only in the samples folder are not compared.
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Cutting off the scratch prefix keeps the leading slash: with out "/t/r" and path
        // "/t/r/a.cvproj" the remainder is "/a.cvproj", which is appended to the samples folder.
        const QString committed = Samples() + path.mid(out.size());
        QFile a(path), b(committed);
        ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << "not committed: " << committed.toStdString();
        ASSERT_TRUE(a.open(QIODevice::ReadOnly)) << path.toStdString();
        // A mismatch does not stop the loop, so one run lists every stale file up to the first
        // that cannot be opened.
        EXPECT_EQ(a.readAll(), b.readAll()) << "stale sample, run generate_samples: " << committed.toStdString();
        ++files;
    }
    // Without this, a generator that exits with 0 but writes nothing would pass, as the loop would
    // never run.
    EXPECT_GT(files, 10);
}

TEST(Samples, MainProjectHoldsTheDocumentedCases)
{
    IDocument* doc = Open(QStringLiteral("sample-project.cvproj"));
    ASSERT_NE(doc, nullptr);

    // A set, so several views of one type count once; the comparison then fails on a missing type
    // as well as on an additional one.
    std::set<std::wstring> viewTypes;
    for (IModelView* v : IModelView::GetAllModelViews(doc))
        viewTypes.insert(v->GetViewTypeName());
    EXPECT_EQ(viewTypes, (std::set<std::wstring>{L"PlanViewType", L"View3DViewType", L"ElevationViewType", L"SectionViewType"}));
    int storeys = 0;
    for (ILevel* l : cv::LevelUtils::GetLevelsFromLowToHigh(doc))
        storeys += l->IsStoreyLevel() ? 1 : 0;
    EXPECT_EQ(storeys, 4);
    EXPECT_EQ(doc->GetElementsByCategory(BuiltInCategoryUniIdentities::BICU_ELEVATION).size(), 1u);

    std::wstring message;
    EXPECT_TRUE(cv::StructureFamilyUtils::ValidateFamilyFileExist(doc, L"柱帽1", message)) << message;
    EXPECT_FALSE(cv::StructureFamilyUtils::ValidateFamilyFileExist(doc, L"缺失族文件构件", message));
    // These two lines belong together: the family itself must be found while its configuration
    // element must not.
    EXPECT_NE(IFamily::GetFamilyByName(doc, L"无配置项构件"), nullptr);
    EXPECT_EQ(IFamilyConfigElement::GetFamilyConfigElementByName(doc, L"无配置项构件"), nullptr);
    EXPECT_FALSE(CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(IFamily::GetFamilyByName(doc, L"非模板柱帽")));
    EXPECT_FALSE(cv::CvEditFamilyUtils::IsVisibleEditFamily(IFamily::GetFamilyByName(doc, L"不可编辑构件")));

    int styles = 0, instances = 0, movedAndTurned = 0;
    for (IElement* e : doc->GetAllElements()) {
        styles += dynamic_cast<IGraphicsStyle*>(e) ? 1 : 0;
        auto* instance = dynamic_cast<IInstance*>(e);
        if (!instance)
            continue;
        ++instances;
        // Declared inside the loop because CollectTransforms appends; a shared vector would count
        // earlier instances' transforms again.
        std::vector<Matrix4d> transforms;
        CollectTransforms(instance->GetElementModelShape()->GetGraphicsElementShape(), transforms);
        for (const Matrix4d& m : transforms) {
            // A pure translation has 0 in this off-diagonal entry, so only transforms that mix the
            // x and y axes count. The tally is per transform, so one instance can add more than
            // one.
            movedAndTurned += (!m.IsIdentity() && m.Get(0, 1) != 0.0) ? 1 : 0;
        }
    }
    EXPECT_EQ(styles, 1) << "one style shared by every shape";
    EXPECT_GE(instances, 15);
    EXPECT_GE(movedAndTurned, 3);
    IApplication::Get()->CloseDocument(doc);

    IDocument* second = Open(QStringLiteral("second-project.cvproj"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(IFamily::GetFamilyByName(second, L"柱帽2"), nullptr);
    IApplication::Get()->CloseDocument(second);
}

// The main sample is a building whose in-place families sit where they serve: every column cap
// stands exactly on a column's top and under a slab, every foundation's top is the ground floor
// under a column's foot; the demo's column waits for its cap at the point the demo picks; the
// plans show their storey's frame and caps, not the slab above.
TEST(Samples, MainProjectIsABuildingWithItsFamiliesInPlace)
{
    IDocument* doc = Open(QStringLiteral("sample-project.cvproj"));
    ASSERT_NE(doc, nullptr);
    // Gives one bounding box per element of the category, which also lets the element counts be
    // checked through the vector's size.
    auto boxesOf = [doc](const UniIdentity& category) {
        std::vector<Box3d> boxes;
        for (IElement* e : doc->GetElementsByCategory(category))
            boxes.push_back(e->GetElementModelShape()->GetGraphicsElementShape()->GetBox());
        return boxes;
    };
    const std::vector<Box3d> columns = boxesOf(BuiltInCategoryUniIdentities::BICU_STRUCTURAL_COLUMN);
    const std::vector<Box3d> slabs = boxesOf(BuiltInCategoryUniIdentities::BICU_FLOOR);
    EXPECT_EQ(columns.size(), 45u);
    EXPECT_EQ(boxesOf(BuiltInCategoryUniIdentities::BICU_STRUCTURAL_BEAM).size(), 66u);
    EXPECT_EQ(slabs.size(), 3u);
    // The column whose top is at the point and that stands around it.
    auto columnTopAt = [&](double x, double y, double z) {
        // The point must lie strictly inside the column's outline in plan, so one on its edge does
        // not match. Height is compared with a tolerance because it may come from arithmetic.
        for (const Box3d& c : columns)
            if (c.GetMin().X() < x && x < c.GetMax().X() && c.GetMin().Y() < y && y < c.GetMax().Y()
                && std::fabs(c.GetMax().Z() - z) < 1e-9)
                return true;
        return false;
    };
    // Compares height only; x and y play no part, so any slab with its underside at z is enough.
    auto slabBottomAt = [&](double z) {
        for (const Box3d& s : slabs)
            if (std::fabs(s.GetMin().Z() - z) < 1e-9)
                return true;
        return false;
    };
    auto columnFootAt = [&](double x, double y) {
        for (const Box3d& c : columns)
            if (c.GetMin().X() < x && x < c.GetMax().X() && c.GetMin().Y() < y && y < c.GetMax().Y() && c.GetMin().Z() == 0.0)
                return true;
        return false;
    };
    int caps = 0, foundations = 0;
    for (IElement* e : doc->GetAllElements()) {
        auto* instance = dynamic_cast<IInstance*>(e);
        if (!instance)
            continue;
        const Box3d box = instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox();
        // Only x and y of the centre are used below; the heights come from the box's lower and
        // upper faces.
        const Vector3d middle = box.GetCenter();
        const UniIdentity category = instance->GetBasicInformation()->GetCategoryUid();
        const std::string name = QString::fromStdWString(instance->GetBasicInformation()->GetName()).toStdString();
        if (category == BuiltInCategoryUniIdentities::BICU_COLUMN_CAP) {
            ++caps;
            EXPECT_TRUE(columnTopAt(middle.X(), middle.Y(), box.GetMin().Z())) << name << " is not on a column's top";
            EXPECT_TRUE(slabBottomAt(box.GetMax().Z())) << name << " does not reach a slab";
        }
        if (category == cv::CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION
            || category == cv::CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP) {
            ++foundations;
            EXPECT_EQ(box.GetMax().Z(), 0.0) << name;
            EXPECT_TRUE(columnFootAt(middle.X(), middle.Y())) << name << " carries no column";
        }
    }
    // The exact counts also keep the checks in the loop from passing merely because no cap or
    // foundation was found.
    EXPECT_EQ(caps, 4);
    EXPECT_EQ(foundations, 3);
    // The demo's cap: picked at 12, 6, 2.6 on top of the column that waits for it.
    EXPECT_TRUE(columnTopAt(12, 6, 2.6));
    // The sum is 3.4, the height at which a slab's underside is expected; the tolerance in
    // slabBottomAt absorbs rounding in the addition.
    EXPECT_TRUE(slabBottomAt(2.6 + 0.8));

    // The 1F plan shows the ground storey's frame and the caps under the 2F slab, not that slab.
    IModelView* plan = nullptr;
    for (IModelView* v : IModelView::GetAllModelViews(doc))
        if (v->GetName() == L"1F平面")
            plan = v;
    ASSERT_NE(plan, nullptr);
    // The starting values lie far outside the building, so the first shape replaces both. With no
    // visible shapes they would remain and fail the height checks below.
    double lowest = 1e9, highest = -1e9;
    int slabsShown = 0;
    for (const IGraphicsElementShape* shape : plan->GetVisibleElementShapes()) {
        const Box3d box = shape->GetBox();
        lowest = std::min(lowest, box.GetMin().Z());
        highest = std::max(highest, box.GetMax().Z());
        const IElement* owner = doc->GetElement(shape->GetElementId());
        // The owner is tested for null before its category is read; the resulting bool adds 0 or
        // 1.
        slabsShown += owner && owner->GetBasicInformation()->GetCategoryUid() == BuiltInCategoryUniIdentities::BICU_FLOOR;
    }
    EXPECT_EQ(slabsShown, 0);
    EXPECT_DOUBLE_EQ(highest, 3.6) << "the beams under the 2F floor";
    EXPECT_DOUBLE_EQ(lowest, -2.0) << "the foundations";
    IApplication::Get()->CloseDocument(doc);
}
