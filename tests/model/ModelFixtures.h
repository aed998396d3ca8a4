#pragma once
#include "qolt/ElementId.h"
#include "qolt/FamilyFileData.h"
#include "qolt/OwnerPtr.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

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

} // namespace corvid::test
