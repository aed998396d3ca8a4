// qolt::IInstance: family instances and how they are placed.
#pragma once
#include "qolt/IElement.h"
#include "qolt/OwnerPtr.h"
#include "qolt/Vector3d.h"

#include <string>

namespace qolt {

class IFamily;
class IInstanceType;

// What an instance is placed from: one point on a work level.
class IOnePointInstanceInput {
public:
    virtual ~IOnePointInstanceInput() = default;

    // Null when the document is null. The instance type is found by name among the family's types.
    static OwnerPtr<IOnePointInstanceInput> Create(IDocument* document, const ElementId& workLevelId,
                                                   const ElementId& familyId, const std::wstring& instanceTypeName);

    virtual IDocument* GetDocument() const = 0;
    virtual ElementId GetWorkLevelId() const = 0;
    virtual ElementId GetFamilyId() const = 0;
    virtual const std::wstring& GetInstanceTypeName() const = 0;
    // The location point; the origin unless set.
    virtual const Vector3d& GetPoint() const = 0;
    virtual void SetPoint(const Vector3d& point) = 0;
};

// A placed family instance. Basic information: its name, its family's category and its
// instance type id. Its graphics are the family's shape placed at the location point.
class IInstance : public IElement {
public:
    // The instance, with a copy of the type's parameters, its work level as associated level and
    // storey level, and its graphics generated when `regenerate` is true. Null when the input is
    // null, the family or the type is missing, or the work level is not a level of the document.
    // `checkLevel` false accepts any work level id.
    static IInstance* CreateByOnePoint(const IOnePointInstanceInput* input, bool regenerate, bool checkLevel);

    virtual IInstanceType* GetInstanceType() const = 0;
    virtual IFamily* GetFamily() const = 0;

    // The level the instance was placed on.
    virtual ElementId GetAssociatedLevelId() const = 0;
    // The storey the instance belongs to (cv::StructureInstanceLevelUtils); InvalidID if none.
    virtual ElementId GetStoreyLevelId() const = 0;
    virtual void SetStoreyLevelId(const ElementId& levelId) = 0;
};

} // namespace qolt
