/*
 * Checks the committed sample projects in two ways. The first test runs the generate_samples
 * executable into a scratch folder and compares its output byte for byte with the samples folder;
 * the second opens the projects through the application and checks the views, levels, families and
 * instances in them. The comparison walks the generated files, so the generator's output decides
 * what is compared. The samples folder is only read.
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

#include <set>

using namespace qolt;

namespace {

QString Samples() { return corvid::test::SourceDir() + QStringLiteral("/samples"); }

// A failed open is recorded with its error text but still returns null, because the fatal ASSERT
// macros need a void function. Callers therefore assert on the pointer before using it, and close
// the document themselves.
IDocument* Open(const QString& name)
{
    std::wstring error;
    IDocument* doc = IApplication::Get()->OpenDocument((Samples() + QLatin1Char('/') + name).toStdWString(), &error);
    EXPECT_NE(doc, nullptr) << QString::fromStdWString(error).toStdString();
    return doc;
}

// Walks the tree depth first and adds each reference's own transform as stored, without
// multiplying in those of its parents. A null node fails both casts and adds nothing.
void CollectTransforms(const IGraphicsNode* node, std::vector<Matrix4d>& out)
{
    if (const auto* r = dynamic_cast<const IGraphicsElementShapeReference*>(node))
        out.push_back(r->GetTransform());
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
    ASSERT_TRUE(QDir().mkpath(filesDir));
    QTemporaryDir scratch(filesDir + QStringLiteral("/regenerated-XXXXXX"));
    ASSERT_TRUE(scratch.isValid()) << scratch.errorString().toStdString();
    const QString out = scratch.path();
    QProcess generator;
    generator.start(corvid::test::BinDir() + QStringLiteral("/generate_samples"), {out});
    // False for a generator that could not start as well as for one still running after 60
    // seconds.
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // The cut keeps the leading slash: with out "/t/r" and path "/t/r/a/b.x", mid(4) gives
        // "/a/b.x", so subfolders map onto the same place under samples.
        const QString committed = Samples() + path.mid(out.size());
        QFile a(path), b(committed);
        ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << "not committed: " << committed.toStdString();
        ASSERT_TRUE(a.open(QIODevice::ReadOnly)) << path.toStdString();
        // A mismatch is not fatal, so one run can list several stale files, while a missing file
        // above stops the test.
        EXPECT_EQ(a.readAll(), b.readAll()) << "stale sample, run generate_samples: " << committed.toStdString();
        ++files;
    }
    // Without this an empty output folder would pass, since the loop would compare nothing.
    EXPECT_GT(files, 10);
}

TEST(Samples, MainProjectHoldsTheDocumentedCases)
{
    IDocument* doc = Open(QStringLiteral("sample-project.cvproj"));
    ASSERT_NE(doc, nullptr);

    // The set folds several views of one type together, and the exact comparison fails on an extra
    // type as well as on a missing one.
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
        std::vector<Matrix4d> transforms;
        CollectTransforms(instance->GetElementModelShape()->GetGraphicsElementShape(), transforms);
        for (const Matrix4d& m : transforms) {
            // A pure shift leaves entry (0, 1) at zero and is not counted; a 30 degree turn about
            // Z makes it 0.5 in size. The count is of transforms, so an instance with two turned
            // references adds two.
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
