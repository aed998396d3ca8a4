/*
 * Turns a handful of options into complete model content for callers that need some. The usual
 * path is a chain: MakeFamilyData assembles a family in memory around MakeBoxShape, WriteFamily
 * puts it on disk, and LoadAndPlace loads that path into a document and places an instance.
 * WriteFamily and LoadAndPlace answer failure with an empty path or a null pointer and drop the
 * error text, so callers must check the result. ForEachBuildingBox stands apart and just computes
 * boxes for a callback. Inside a family the parts are tied by local ids, which must agree between
 * the shapes and the lists beside them.
 */
#include "ModelFixtures.h"

#include "graphics/BoxMesh.h"
#include "model/DrivenDimensions.h"

#include "qolt/FamilyUtils.h"
#include "qolt/FilePath.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IInstance.h"
#include "qolt/Matrix4d.h"

#include <cmath>

using namespace qolt;

namespace corvid::test {

namespace {

OwnerPtr<IGraphicsMesh> MakeBoxMesh(const Vector3d& a, const Vector3d& b)
{
    return CreateBoxMesh(a, b);
}

} // namespace

OwnerPtr<IGraphicsElementShape> MakeBoxShape(const Vector3d& min, const Vector3d& max, const ElementId& styleId,
                                             const ElementId& materialId)
{
    // The nesting is shape, group, mesh. Ownership moves outwards at each AddChild, so the ids
    // have to be set on the mesh before it is handed to the group.
    auto shape = IGraphicsElementShape::Create(ElementId::InvalidID);
    auto group = IGraphicsNodeGroup::Create();
    auto mesh = MakeBoxMesh(min, max);
    mesh->SetGraphicsStyleId(styleId);
    mesh->SetGraphicsMaterialId(materialId);
    group->AddChild(std::move(mesh));
    shape->AddChild(std::move(group));
    return shape;
}

FamilyFileData MakeFamilyData(const FamilyOptions& o)
{
    FamilyFileData data;
    data.category = o.category;
    data.fromPointFamilyTemplate = o.fromPointFamilyTemplate;
    data.isInplace = o.isInplace;
    data.inplaceCategory = o.inplaceCategory;
    data.visibleForEdit = o.visibleForEdit;
    const double s = o.size;
    // For size 1 the box runs from (-0.5, -0.5, 0) to (0.5, 0.5, 1): centred on the origin in plan
    // and standing on z = 0. Ids 1 and 2 must match the style and material entries pushed below.
    data.shape = MakeBoxShape(Vector3d(-s / 2, -s / 2, 0), Vector3d(s / 2, s / 2, s), ElementId(1), ElementId(2));

    auto style = IGraphicsStyleData::Create();
    style->SetColor(Color(200, 180, 160));
    style->SetLineWidth(1.5);
    data.styles.push_back({ElementId(1), L"混凝土表面", std::move(style)});
    auto material = IGraphicsMaterialData::Create();
    material->SetName(L"C30混凝土");
    material->SetColor(Color(190, 190, 185));
    data.materials.push_back({ElementId(2), L"C30混凝土", std::move(material)});

    if (o.withSharedGeometry) {
        data.sharedGeometries.push_back(
            {ElementId(10), L"锚块", MakeBoxShape(Vector3d(0, 0, 0), Vector3d(0.2, 0.2, 0.2), ElementId(1), ElementId(2))});
        // Two placements of the shared block on the box top: moved, and moved and turned.
        auto group = IGraphicsNodeGroup::Create();
        // For s = 1 the two translations are (0, 0, 1) and (-0.25, -0.25, 1). Id 10 refers to the
        // shared geometry pushed above.
        group->AddChild(IGraphicsElementShapeReference::Create(ElementId(10), Matrix4d::MakeTranslate(Vector3d(0, 0, s))));
        group->AddChild(IGraphicsElementShapeReference::Create(
            ElementId(10), Matrix4d::MakeTranslate(Vector3d(-s / 4, -s / 4, s)) * Matrix4d::MakeRotateZ(M_PI / 4)));
        data.shape->AddChild(std::move(group));
    }

    // Counting from 1 makes the names, the offsets (0.1, 0.2, ...) and the marks (M-1, M-2, ...)
    // differ from type to type. A count of 0 leaves a family without types, in which LoadAndPlace
    // finds nothing to place.
    for (int t = 1; t <= o.typeCount; ++t) {
        FamilyInstanceTypeData type;
        type.name = L"类型" + std::to_wstring(t);
        FamilyParameterData grade;
        grade.definition = GetParamDef_ConcreteStrengthGradeBuiltInParameter()->GetUid();
        grade.storageType = ParameterStorageType::Int;
        grade.intValue = 2;
        grade.readOnly = o.readOnlyGrade;
        FamilyParameterData volume;
        volume.definition = GetParamDef_VolumeBuiltInParameter()->GetUid();
        volume.storageType = ParameterStorageType::Double;
        volume.readOnly = true;
        FamilyParameterData level;
        level.definition = GetParamDef_BottomAssociatedLevelBuiltInParameter()->GetUid();
        level.storageType = ParameterStorageType::ElementId;
        FamilyParameterData offset;
        offset.definition = GetParamDef_BottomOffsetBuiltInParameter()->GetUid();
        offset.storageType = ParameterStorageType::Double;
        offset.doubleValue = 0.1 * t;
        FamilyParameterData mark;
        // The GUID is fixed, so the mark is the same parameter in each family built here; a fresh
        // one per call would also make two otherwise equal families differ.
        mark.definition = UniIdentity(Guid{0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}}, L"标记");
        mark.storageType = ParameterStorageType::String;
        mark.stringValue = L"M-" + std::to_wstring(t);
        type.parameters = {grade, volume, level, offset, mark};
        if (o.drivenDimensions) {
            for (const UniIdentity& uid : {DrivenDimensions::Width(), DrivenDimensions::Depth(), DrivenDimensions::Height()}) {
                FamilyParameterData dimension;
                dimension.definition = uid;
                dimension.storageType = ParameterStorageType::Double;
                // The shape is in metres and this value in millimetres: size 0.8 gives 800.0.
                dimension.doubleValue = s * 1000.0;
                type.parameters.push_back(dimension);
            }
        }
        data.instanceTypes.push_back(std::move(type));
    }
    // The 0 is the box's index among the shape's children. The group of shared blocks is added
    // after the box, so the index holds with or without it.
    if (o.drivenDimensions)
        data.drivenDimensions = DrivenDimensions::ForBox(0);
    return data;
}

std::wstring WriteFamily(const std::wstring& folder, const std::wstring& name, const FamilyFileData& data)
{
    const std::wstring path = FilePath::Combine(folder, name + L".cvfam");
    std::wstring error;
    return FamilyFile::Write(path, data, &error) ? path : std::wstring();
}

void ForEachBuildingBox(const BuildingGrid& g, const std::function<void(const BuildingBox&)>& add)
{
    // Half widths, since columns and beams are centred on the grid lines: 0.5 gives 0.25 and 0.3
    // gives 0.15.
    const double c = g.column / 2, b = g.beamWidth / 2;
    for (int s = 0; s < g.storeys; ++s) {
        const double z = s * g.storeyHeight;
        const double top = z + g.storeyHeight;
        for (int i = 0; i < g.columnsX; ++i)
            for (int j = 0; j < g.columnsY; ++j) {
                const double x = i * g.span, y = j * g.span;
                add({BuildingPart::Column, s, i, j, Vector3d(x - c, y - c, z), Vector3d(x + c, y + c, top - g.beamDepth)});
                // The last column of a row starts no beam. The default 20 by 20 grid thus gives
                // 400 columns, 380 beams each way and one slab per storey, 1161 boxes.
                if (i + 1 < g.columnsX)
                    add({BuildingPart::BeamX, s, i, j, Vector3d(x + c, y - b, top - g.beamDepth),
                         Vector3d(x + g.span - c, y + b, top)});
                if (j + 1 < g.columnsY)
                    add({BuildingPart::BeamY, s, i, j, Vector3d(x - b, y + c, top - g.beamDepth),
                         Vector3d(x + b, y + g.span - c, top)});
            }
        // The slab shares its height band with the beams' upper part: with the defaults, storey 0
        // has beams from 3.0 to 3.6 and the slab from 3.4 to 3.6.
        add({BuildingPart::Slab, s, 0, 0, Vector3d(-g.slabOverhang, -g.slabOverhang, top - g.slab),
             Vector3d((g.columnsX - 1) * g.span + g.slabOverhang, (g.columnsY - 1) * g.span + g.slabOverhang, top)});
    }
}

IInstance* LoadAndPlace(IDocument* document, const std::wstring& familyPath, const ElementId& levelId, const Vector3d& point)
{
    std::wstring error;
    FamilyLoadOptionsDefaultImpl options(FamilyFoundStrategy::KeepBoth);
    IFamily* family = FamilyUtils::LoadFamily(document, LoadFamilyInfos(familyPath, -1, -1, nullptr), error, &options, nullptr);
    // A family that loads but has no types is treated as a failure too, because front() below
    // needs at least one.
    if (!family || family->GetInstanceTypes().empty())
        return nullptr;
    auto input = IOnePointInstanceInput::Create(document, levelId, family->GetElementId(),
                                                family->GetInstanceTypes().front()->GetBasicInformation()->GetName());
    input->SetPoint(point);
    return IInstance::CreateByOnePoint(input.get(), true, true);
}

} // namespace corvid::test
