// qolt::IGraphicsElementShape: the root of one element's graphics.
#pragma once
#include "qolt/IGraphicsGroupBase.h"

namespace qolt {

// The root of one element's graphics: a group that knows its element and may keep a box of
// its own. GetBox answers the stored box when one was set, else the box of the children;
// Transform moves the children and the stored box (the box of its transformed corners).
class IGraphicsElementShape : public IGraphicsGroupBase {
public:
    static OwnerPtr<IGraphicsElementShape> Create(const ElementId& elementId);

    virtual ElementId GetElementId() const = 0;
    virtual void SetElementId(const ElementId& id) = 0;

    virtual void SetBox(const Box3d& box) = 0;
    // Back to the box of the children.
    virtual void ClearBox() = 0;
    virtual bool HasStoredBox() const = 0;

    // The ids of every style, material and referenced element shape used anywhere in the tree,
    // in ascending order, each once.
    virtual std::vector<ElementId> GetReferencedElementIds() const = 0;

    // Clone() typed as a shape.
    virtual OwnerPtr<IGraphicsElementShape> CloneShape() const = 0;
};

} // namespace qolt
