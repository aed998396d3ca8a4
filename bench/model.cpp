// Opening and saving a project grows with its size: a project of 100 000 elements against one of
// 10 000, measured side by side in one run. Prints "ratio project_open_save_100k_vs_10k <v>".
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyFileData.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace qolt;

namespace {

FamilyFileData BoxFamily(int n)
{
    FamilyFileData data;
    data.category = BuiltInCategoryUniIdentities::BICU_POINT_FAMILY;
    data.fromPointFamilyTemplate = true;
    auto shape = IGraphicsElementShape::Create(ElementId::InvalidID);
    auto group = IGraphicsNodeGroup::Create();
    auto mesh = IGraphicsMesh::Create();
    const double s = 0.5 + n * 0.1;
    mesh->SetVertices(std::vector<double>{0, 0, 0, s, 0, 0, 0, s, 0, s, s, 0, 0, 0, s, s, 0, s, 0, s, s, s, s, s});
    mesh->SetTriangleIndices({0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
    mesh->SetGraphicsStyleId(ElementId(1));
    mesh->SetGraphicsMaterialId(ElementId(2));
    group->AddChild(std::move(mesh));
    shape->AddChild(std::move(group));
    data.shape = std::move(shape);
    data.styles.push_back({ElementId(1), L"样式", IGraphicsStyleData::Create()});
    data.materials.push_back({ElementId(2), L"材质", IGraphicsMaterialData::Create()});
    FamilyInstanceTypeData type;
    type.name = L"默认";
    FamilyParameterData grade;
    grade.definition = GetParamDef_ConcreteStrengthGradeBuiltInParameter()->GetUid();
    grade.storageType = ParameterStorageType::Int;
    type.parameters.push_back(grade);
    data.instanceTypes.push_back(std::move(type));
    return data;
}

// A project of about `elements` elements: a few levels, views and families, the rest instances.
std::wstring MakeProject(const QString& dir, int elements)
{
    IDocument* doc = IApplication::Get()->NewDocument(DocumentKind::Project);
    std::vector<IGenericElement*> levels;
    for (int i = 0; i < 5; ++i)
        levels.push_back(IGenericElement::CreateLevel(doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION,
                                                      std::to_wstring(i + 1) + L"F", i * 3.0, true));
    IModelView::Create(doc, L"PlanViewType", L"平面", BuiltInViewType::Plan);
    IModelView::Create(doc, L"View3DViewType", L"三维", BuiltInViewType::ThreeD);
    std::vector<IFamily*> families;
    for (int f = 0; f < 10; ++f) {
        const std::wstring path = (dir + QStringLiteral("/族%1.cvfam").arg(f)).toStdWString();
        std::wstring error;
        FamilyFile::Write(path, BoxFamily(f), &error);
        FamilyLoadOptionsDefaultImpl options;
        families.push_back(FamilyUtils::LoadFamily(doc, LoadFamilyInfos(path, -1, -1, nullptr), error, &options, nullptr));
    }
    for (int i = 0; doc->GetElementCount() < std::size_t(elements); ++i) {
        IFamily* family = families[i % families.size()];
        auto input = IOnePointInstanceInput::Create(doc, levels[i % levels.size()]->GetElementId(), family->GetElementId(), L"默认");
        input->SetPoint(Vector3d(i % 300, i / 300, 0));
        IInstance::CreateByOnePoint(input.get(), true, true);
    }
    const std::wstring path = (dir + QStringLiteral("/p%1.cvproj").arg(elements)).toStdWString();
    std::wstring error;
    doc->SaveAs(path, &error);
    IApplication::Get()->CloseDocument(doc);
    return path;
}

// One open and one save of the project, in seconds.
double OpenSave(const std::wstring& path)
{
    QElapsedTimer timer;
    timer.start();
    std::wstring error;
    IDocument* doc = IApplication::Get()->OpenDocument(path, &error);
    if (!doc) {
        std::fprintf(stderr, "bench_model: %ls\n", error.c_str());
        std::exit(1);
    }
    doc->Save(&error);
    const double seconds = timer.nsecsElapsed() / 1e9;
    IApplication::Get()->CloseDocument(doc);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::wstring small = MakeProject(dir.path(), 10000);
    const std::wstring large = MakeProject(dir.path(), 100000);
    // Interleaved, best of three each, so that both sizes see the same machine state.
    double bestSmall = 1e9, bestLarge = 1e9;
    for (int round = 0; round < 3; ++round) {
        bestSmall = std::min(bestSmall, OpenSave(small));
        bestLarge = std::min(bestLarge, OpenSave(large));
    }
    std::printf("time project_open_save_10k %.3f s\n", bestSmall);
    std::printf("time project_open_save_100k %.3f s\n", bestLarge);
    std::printf("ratio project_open_save_100k_vs_10k %.2f\n", bestLarge / bestSmall);
    return 0;
}
