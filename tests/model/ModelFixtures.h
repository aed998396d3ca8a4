#pragma once
#include "qolt/ElementId.h"
#include "qolt/FamilyFileData.h"
#include "qolt/OwnerPtr.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <functional>
#include <string>

namespace qolt {
class IDocument;
class IFamily;
class IGraphicsElementShape;
class IInstance;
}

// Small builders of model content, shared by the model tests, the benchmark and the sample
// generator.
namespace corvid::test {

// A closed box mesh (12 outward triangles) from min to max, drawn with the given style and
// material ids (InvalidID: none).
qolt::OwnerPtr<qolt::IGraphicsElementShape> MakeBoxShape(const qolt::Vector3d& min, const qolt::Vector3d& max,
                                                         const qolt::ElementId& styleId = qolt::ElementId::InvalidID,
                                                         const qolt::ElementId& materialId = qolt::ElementId::InvalidID);

struct FamilyOptions {
    qolt::UniIdentity category;
    bool fromPointFamilyTemplate = true;
    bool isInplace = true;
    qolt::UniIdentity inplaceCategory;
    bool visibleForEdit = true;
    double size = 1.0;              // edge of the box shape
    bool withSharedGeometry = false; // the shape also refers to a shared block, moved and turned
    bool readOnlyGrade = false;      // the concrete strength grade cannot be written
    int typeCount = 1;
    bool drivenDimensions = false;   // 宽度, 深度, 高度 (millimetres, the box's size) drive the box
};

// A family with one box (style local id 1, material local id 2) and `typeCount` types named
// "类型1", "类型2", ... that carry the four structural parameters and a mark; with
// drivenDimensions also 宽度, 深度 and 高度, which drive the box (the shape's first child).
qolt::FamilyFileData MakeFamilyData(const FamilyOptions& options);

// Writes <folder>/<name>.cvfam and returns its path (empty on failure).
std::wstring WriteFamily(const std::wstring& folder, const std::wstring& name, const qolt::FamilyFileData& data);

// Loads the file (strategy KeepBoth) and places one instance of its first type at `point` on
// `levelId`, regenerated. Null on failure.
qolt::IInstance* LoadAndPlace(qolt::IDocument* document, const std::wstring& familyPath,
                              const qolt::ElementId& levelId, const qolt::Vector3d& point);

// A building's frame, in metres: storeys of a grid of columns with beams both ways between them
// and a floor slab on each storey.
struct BuildingGrid {
    int columnsX = 20;
    int columnsY = 20;
    int storeys = 9;
    double span = 6.0;         // between grid lines, both ways
    double storeyHeight = 3.6;
    double column = 0.5;       // square section
    double beamWidth = 0.3;
    double beamDepth = 0.6;    // the beams' tops, and the slab's, at the next storey's floor
    double slab = 0.2;
    double slabOverhang = 0.5; // beyond the outer grid lines
};

enum class BuildingPart { Column, BeamX, BeamY, Slab };

// One box of the frame. Column (i, j) of storey s stands at (i * span, j * span) from the
// storey's floor (s * storeyHeight) to the beams' underside; a beam along x from column (i, j)
// to (i + 1, j) spans between their faces; the slab covers the grid.
struct BuildingBox {
    BuildingPart part = BuildingPart::Column;
    int storey = 0;
    int i = 0;
    int j = 0;
    qolt::Vector3d min;
    qolt::Vector3d max;
};

// Every box of the frame, storey by storey from the bottom; within a storey column (i, j) with the
// beams that start at it, i outer and j inner, then the slab.
void ForEachBuildingBox(const BuildingGrid& grid, const std::function<void(const BuildingBox&)>& add);

} // namespace corvid::test
