// Writes the sample projects and their family files:
//   generate_samples <folder>          (the repository's samples/ folder when run from ./dev or by hand)
//   generate_samples --large <file>    the large building (about 10 500 elements), built with the
//                                      tree, not committed
// The samples are committed; run it again after a change of the file format or of the samples.
#include "ModelFixtures.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IElement.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/ILevel.h"
#include "qolt/IPlane.h"

#include "cv/CorVidCategoryUniIdentities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

using namespace qolt;
namespace mf = corvid::test;
using Cat = BuiltInCategoryUniIdentities;
using CvCat = cv::CorVidCategoryUniIdentities;

namespace {

// Index 0 is the lowest storey in the list, 1F in both projects; the ground level is not in here.
// The raw pointers are handed out by the document, and nothing here frees them.
struct Storeys {
    std::vector<IGenericElement*> levels; // storeys from low to high
};

// The list must come in ascending order, since nothing sorts it and main picks storeys by index.
Storeys MakeLevels(IDocument* doc, const std::vector<std::pair<std::wstring, double>>& storeys, bool withGround)
{
    // The ground level is created in the document but not stored in the result, so the indices
    // match the caller's list with or without it.
    if (withGround)
        IGenericElement::CreateLevel(doc, Cat::BICU_ELEVATION, L"室外地坪", -0.45, false);
    Storeys s;
    for (const auto& [name, elevation] : storeys)
        s.levels.push_back(IGenericElement::CreateLevel(doc, Cat::BICU_NEW_ELEVATION, name, elevation, true));
    return s;
}

void Plan(IDocument* doc, const std::wstring& name, IGenericElement* level)
{
    IModelView* v = IModelView::Create(doc, L"PlanViewType", name, BuiltInViewType::Plan);
    const double z = level->GetLevel()->GetElevation();
    v->SetOrigin(Vector3d(0, 0, z));
    v->SetWorkPlane(IPlane::Create(Vector3d(0, 0, z), Vector3d(0, 0, 1)));
    v->SetWorkLevelId(level->GetElementId());
    // Up to just under the slab of the storey above: the storey's columns, beams and the caps
    // under the slab, not the slab itself nor anything higher.
    v->SetNumericProperty(L"ViewRangeTop", 3.3);
    v->SetNumericProperty(L"CutPlaneOffset", 1.2);
    v->SetNumericProperty(L"ViewRangeBottom", 0.0);
    v->SetNumericProperty(L"ViewDepth", -0.5);
    v->SetNumericProperty(L"Scale", 100);
}

// The camera stands at (30, -30, 30) and looks along (-1, 1, -1), straight at the project origin.
void View3D(IDocument* doc, IGenericElement* level)
{
    IModelView* v = IModelView::Create(doc, L"View3DViewType", L"三维视图", BuiltInViewType::ThreeD);
    const Vector3d dir = Vector3d(-1, 1, -1).Normalized();
    // Perpendicular to dir (-1 + 1 + 0 = 0), so the cross product below needs no normalizing. It
    // points along (-1, 1, 2), which has a positive z and keeps the picture upright.
    const Vector3d right = Vector3d(1, 1, 0).Normalized();
    v->SetOrigin(Vector3d(30, -30, 30));
    v->SetDirections(right, right.Cross(dir), dir);
    v->SetWorkLevelId(level->GetElementId());
}

// The camera stands in the plane y = -25 and looks along +Y, with +X to the right and +Z up. The
// samples lie between y = -3 and y = 12, in front of it. The work plane's normal points back,
// against the view direction.
void Elevation(IDocument* doc, const std::wstring& name, const std::wstring& type, BuiltInViewType builtIn)
{
    IModelView* v = IModelView::Create(doc, type, name, builtIn);
    v->SetOrigin(Vector3d(0, -25, 0));
    v->SetDirections(Vector3d(1, 0, 0), Vector3d(0, 0, 1), Vector3d(0, 1, 0));
    v->SetWorkPlane(IPlane::Create(Vector3d(0, -25, 0), Vector3d(0, -1, 0)));
    v->SetNumericProperty(L"Scale", 100);
}

// Filled by position from the brace lists in main, so the order of the members matters: swapping
// two of the bools would still compile and silently change the samples. A list that ends early
// leaves the rest at these defaults.
struct FamilySpec {
    std::wstring name;
    UniIdentity category;
    bool pointTemplate = true;
    bool shared = false;
    bool visible = true;
    bool inplace = true;
    UniIdentity inplaceCategory;
    double size = 0.8;
};

class Builder {
public:
    Builder(IDocument* doc, QString root) : m_doc(doc), m_root(std::move(root)) {}

    // Writes families/<name>.cvfam, loads it and records it relative to the project. The point's
    // z is the height above (or below) the level.
    IInstance* Place(const FamilySpec& family, IGenericElement* level, const Vector3d& xy)
    {
        mf::FamilyOptions o;
        o.category = family.category;
        o.fromPointFamilyTemplate = family.pointTemplate;
        o.withSharedGeometry = family.shared;
        o.visibleForEdit = family.visible;
        o.isInplace = family.inplace;
        o.inplaceCategory = family.inplaceCategory.IsValid() ? family.inplaceCategory : family.category;
        o.size = family.size;
        o.drivenDimensions = true;
        const std::wstring path = mf::WriteFamily((m_root + QStringLiteral("/families")).toStdWString(), family.name, mf::MakeFamilyData(o));
        const Vector3d at(xy.X(), xy.Y(), level->GetLevel()->GetElevation() + xy.Z());
        IInstance* instance = mf::LoadAndPlace(m_doc, path, level->GetElementId(), at);
        if (!instance) {
            std::fprintf(stderr, "generate_samples: cannot place %ls\n", family.name.c_str());
            std::exit(1);
        }
        IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, family.name)->SetFamilyDocumentPath(L"families/" + family.name + L".cvfam");
        instance->GetBasicInformation()->SetName(family.name + L"-" + std::to_wstring(++m_count));
        return instance;
    }

    // Another instance of an already loaded family.
    IInstance* PlaceAgain(const std::wstring& familyName, IGenericElement* level, const Vector3d& xy)
    {
        IFamily* family = IFamily::GetFamilyByName(m_doc, familyName);
        auto input = IOnePointInstanceInput::Create(m_doc, level->GetElementId(), family->GetElementId(),
                                                    family->GetInstanceTypes().front()->GetBasicInformation()->GetName());
        input->SetPoint(Vector3d(xy.X(), xy.Y(), level->GetLevel()->GetElevation() + xy.Z()));
        IInstance* instance = IInstance::CreateByOnePoint(input.get(), true, true);
        instance->GetBasicInformation()->SetName(familyName + L"-" + std::to_wstring(++m_count));
        return instance;
    }

private:
    IDocument* m_doc;
    QString m_root;
    int m_count = 0;
};

// A style or material element of the project by its name (one a loaded family brought in).
ElementId Named(IDocument* doc, const UniIdentity& category, const std::wstring& name)
{
    for (IElement* e : doc->GetAllElements())
        if (const IElementBasicInformation* info = e->GetBasicInformation())
            if (info->GetCategoryUid() == category && info->GetName() == name)
                return e->GetElementId();
    return ElementId::InvalidID;
}

// The building's frame as generic elements: columns, beams and slabs in the families' concrete.
// adjust may change a box (a column shortened under its cap) before it is added.
int AddFrame(IDocument* doc, const mf::BuildingGrid& grid, const std::function<void(mf::BuildingBox&)>& adjust)
{
    const ElementId style = Named(doc, Cat::BICU_GRAPHICS_STYLE, L"混凝土表面");
    const ElementId material = Named(doc, Cat::BICU_GRAPHICS_MATERIAL, L"C30混凝土");
    int count = 0;
    mf::ForEachBuildingBox(grid, [&](const mf::BuildingBox& original) {
        mf::BuildingBox box = original;
        if (adjust)
            adjust(box);
        const bool column = box.part == mf::BuildingPart::Column;
        const bool slab = box.part == mf::BuildingPart::Slab;
        const UniIdentity& category = column ? Cat::BICU_STRUCTURAL_COLUMN : slab ? Cat::BICU_FLOOR : Cat::BICU_STRUCTURAL_BEAM;
        const std::wstring storey = std::to_wstring(box.storey + 1) + L"F";
        std::wstring name = column ? L"柱 " : slab ? L"楼板 " : L"梁 ";
        name += slab ? storey : storey + L" " + std::to_wstring(box.i + 1) + L"-" + std::to_wstring(box.j + 1)
                              + (box.part == mf::BuildingPart::BeamX ? L"x" : box.part == mf::BuildingPart::BeamY ? L"y" : L"");
        if (!IGenericElement::CreateWithShape(doc, category, name, mf::MakeBoxShape(box.min, box.max, style, material))) {
            std::fprintf(stderr, "generate_samples: cannot add %ls\n", name.c_str());
            std::exit(1);
        }
        ++count;
    });
    return count;
}

// Reports a failure on stderr and returns false, which main turns into exit code 1.
bool Save(IDocument* doc, const QString& path)
{
    std::wstring error;
    if (!doc->SaveAs(path.toStdWString(), &error)) {
        std::fprintf(stderr, "generate_samples: %ls\n", error.c_str());
        return false;
    }
    std::printf("wrote %s (%zu elements)\n", qPrintable(path), doc->GetElementCount());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--large") {
        // Nine storeys of a 20 x 20 grid (the view bench's building), a plan per storey and a
        // 3D view; no families.
        IDocument* doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        const mf::BuildingGrid grid;
        std::vector<std::pair<std::wstring, double>> storeys;
        for (int s = 0; s < grid.storeys; ++s)
            storeys.emplace_back(std::to_wstring(s + 1) + L"F", s * grid.storeyHeight);
        storeys.emplace_back(L"屋面", grid.storeys * grid.storeyHeight);
        Storeys levels = MakeLevels(doc, storeys, true);
        for (int s = 0; s < grid.storeys; ++s)
            Plan(doc, std::to_wstring(s + 1) + L"F平面", levels.levels[std::size_t(s)]);
        View3D(doc, levels.levels[0]);
        AddFrame(doc, grid, nullptr);
        return Save(doc, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : qEnvironmentVariable("CORVID_SOURCE_DIR") + QStringLiteral("/samples");
    QDir(root + QStringLiteral("/families")).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/families"));

    // --- the main sample: four storeys, five views, the in-place categories and the odd cases
    IDocument* a = IApplication::Get()->NewDocument(DocumentKind::Project);
    Storeys s = MakeLevels(a, {{L"1F", 0.0}, {L"2F", 3.6}, {L"3F", 7.2}, {L"屋面", 10.8}}, true);
    Plan(a, L"1F平面", s.levels[0]);
    Plan(a, L"2F平面", s.levels[1]);
    View3D(a, s.levels[0]);
    Elevation(a, L"南立面", L"ElevationViewType", BuiltInViewType::Elevation);
    Elevation(a, L"1-1剖面", L"SectionViewType", BuiltInViewType::Section);

    // The building: a 5 x 3 grid of columns 6 m apart on each of the three storeys, beams both
    // ways, a slab under each storey above (mf::ForEachBuildingBox). The families sit where they
    // serve: a column cap (0.8 m) hangs from the slab of its storey on the column's top, which
    // ends under it; foundations and the pile cap lie under the columns' feet, their tops at
    // ground floor level.
    mf::BuildingGrid grid;
    grid.columnsX = 5;
    grid.columnsY = 3;
    grid.storeys = 3;
    grid.beamDepth = 1.0; // under the slab: the 0.8 m a column cap fills on a column's top
    // A cap (0.8 m) under the slab (0.2 m): its foot lies the beams' depth below its storey.
    const double capDrop = -grid.beamDepth;

    Builder b(a, root);
    b.Place({L"点式构件1", Cat::BICU_POINT_FAMILY}, s.levels[0], {0, 0, 0});
    b.Place({L"柱帽1", Cat::BICU_COLUMN_CAP, true, true}, s.levels[1], {6, 0, capDrop});
    b.PlaceAgain(L"柱帽1", s.levels[1], {12, 0, capDrop});
    b.Place({L"柱墩1", Cat::BICU_COLUMN_SUPPORT}, s.levels[0], {6, 6, 0});
    b.Place({L"台阶1", Cat::BICU_STEP_INS, true, false, true, true, {}, 1.5}, s.levels[0], {-4, -3, 0});
    b.Place({L"独立基础1", CvCat::BICU_CONCRETE_INDEPENDENT_FOUNDATION, true, true, true, true, {}, 2.0}, s.levels[0], {0, 6, -2.0});
    b.PlaceAgain(L"独立基础1", s.levels[0], {12, 6, -2.0});
    b.Place({L"承台1", CvCat::BICU_CONCRETE_PILE_FOUNDATION_CAP, true, true, true, true, {}, 1.6}, s.levels[0], {18, 6, -1.6});
    b.Place({L"桩基础1", CvCat::BICU_CONCRETE_PILE_FOUNDATION}, s.levels[0], {18, 0, -0.8});
    b.Place({L"支护桩1", CvCat::CV_RETAINING_PILE, true, true}, s.levels[0], {-6, 12, -0.8});
    b.Place({L"支撑立柱1", CvCat::CV_SUPPORT_COLUMN}, s.levels[2], {6, 12, 0});
    // Edited in place as a category outside the module's nine, through the registry.
    b.Place({L"散水1", Cat::BICU_APROLL, true, false, true, true, Cat::BICU_APROLL}, s.levels[0], {-8, 0, 0});
    // Not made from the point-family template, although of an in-place category.
    b.Place({L"非模板柱帽", Cat::BICU_COLUMN_CAP, false}, s.levels[2], {0, 0, capDrop});
    // Not offered for editing in the family editor.
    b.Place({L"不可编辑构件", Cat::BICU_POINT_FAMILY, true, false, false}, s.levels[0], {24, 0, 0});
    // Its family file is gone from disk.
    b.Place({L"缺失族文件构件", Cat::BICU_COLUMN_CAP}, s.levels[1], {24, 12, capDrop});
    QFile::remove(root + QStringLiteral("/families/缺失族文件构件.cvfam"));
    // A family without configuration item.
    b.Place({L"无配置项构件", Cat::BICU_POINT_FAMILY}, s.levels[0], {24, 6, 0});
    a->DeleteElement(IFamilyConfigElement::GetFamilyConfigElementByName(a, L"无配置项构件")->GetElementId());
    // Columns that carry a cap end under it; so does the one at grid (12, 6) of the ground
    // storey, whose cap the demo makes in place.
    const std::vector<std::array<int, 3>> capped = {{1, 0, 0}, {2, 0, 0}, {4, 2, 0}, {0, 0, 1}, {2, 1, 0}};
    AddFrame(a, grid, [&](mf::BuildingBox& box) {
        if (box.part != mf::BuildingPart::Column)
            return;
        const bool underCap = std::find(capped.begin(), capped.end(), std::array<int, 3>{box.i, box.j, box.storey}) != capped.end();
        if (!underCap)
            box.max.SetZ(box.max.Z() + grid.beamDepth - grid.slab); // up to the slab
    });
    if (!Save(a, root + QStringLiteral("/sample-project.cvproj")))
        return 1;

    // --- the second project, for the cases with two open projects
    IDocument* second = IApplication::Get()->NewDocument(DocumentKind::Project);
    Storeys t = MakeLevels(second, {{L"1F", 0.0}, {L"2F", 4.2}}, false);
    Plan(second, L"1F平面", t.levels[0]);
    View3D(second, t.levels[0]);
    Elevation(second, L"东立面", L"ElevationViewType", BuiltInViewType::Elevation);
    Builder c(second, root);
    c.Place({L"柱帽2", Cat::BICU_COLUMN_CAP, true, true}, t.levels[1], {3, 3, 0});
    c.Place({L"台阶2", Cat::BICU_STEP_INS}, t.levels[0], {0, -2, 0});
    if (!Save(second, root + QStringLiteral("/second-project.cvproj")))
        return 1;
    return 0;
}
