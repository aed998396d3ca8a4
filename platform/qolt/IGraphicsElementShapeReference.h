// qolt::IGraphicsElementShapeReference: a placed reference to another element's shape.
#pragma once
#include "qolt/IGraphicsNode.h"
#include "qolt/Matrix4d.h"

namespace qolt {

// A leaf that stands for another element's shape (shared geometry), placed by a transform.
// It holds no geometry itself: its box is empty, and Transform composes the given transform
// in front of its own (new = given * old).
class IGraphicsElementShapeReference : public IGraphicsNode {
public:
    static OwnerPtr<IGraphicsElementShapeReference> Create(const ElementId& referencedElementId,
                                                           const Matrix4d& transform);

    virtual ElementId GetReferencedElementId() const = 0;
    virtual void SetReferencedElementId(const ElementId& id) = 0;
    virtual const Matrix4d& GetTransform() const = 0;
    virtual void SetTransform(const Matrix4d& transform) = 0;
};

} // namespace qolt
