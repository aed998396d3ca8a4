// qolt::IGraphicsNode: the nodes an element's shape is made of.
#pragma once
#include "qolt/Box3d.h"
#include "qolt/ElementId.h"
#include "qolt/OwnerPtr.h"

#include <cstdint>
#include <vector>

namespace qolt {

class Matrix4d;

// The kinds of node an element shape is made of. The values travel on the channel and are
// stored in files: never renumber. Each kind is one interface: a Group node is an
// IGraphicsNodeGroup, a Mesh an IGraphicsMesh, an ElementShapeReference an
// IGraphicsElementShapeReference and an ElementShape an IGraphicsElementShape.
enum class GraphicsNodeType : std::int32_t {
    Group = 1,
    Mesh = 2,
    ElementShapeReference = 3,
    ElementShape = 4,
};

// A node of an element's shape tree. A node owns its children (groups) or its arrays
// (meshes); Clone is always deep. Not thread-safe; a tree is used by one thread at a time.
class IGraphicsNode {
public:
    virtual ~IGraphicsNode() = default;

    virtual GraphicsNodeType GetType() const = 0;

    // A deep copy of the node and everything below it, of the same concrete kind.
    virtual OwnerPtr<IGraphicsNode> Clone() const = 0;
    // Clone() followed by Transform(transform) on the copy, with the same result; meshes make
    // the moved copy in one pass over their vertices.
    virtual OwnerPtr<IGraphicsNode> CloneTransformed(const Matrix4d& transform) const
    {
        OwnerPtr<IGraphicsNode> copy = Clone();
        copy->Transform(transform);
        return copy;
    }

    // The node's bounding box in the coordinates of its parent; empty when it holds no
    // geometry. A shape reference answers empty: its geometry belongs to the referenced element.
    virtual Box3d GetBox() const = 0;

    // Moves all geometry below the node (vertices, reference transforms, stored boxes).
    virtual void Transform(const Matrix4d& transform) = 0;

    // The graphics style and material the node is drawn with; InvalidID when it has none and
    // takes the one of its parent.
    virtual ElementId GetGraphicsStyleId() const = 0;
    virtual void SetGraphicsStyleId(const ElementId& id) = 0;
    virtual ElementId GetGraphicsMaterialId() const = 0;
    virtual void SetGraphicsMaterialId(const ElementId& id) = 0;

    // Appends the valid ids of the other elements the node and its subtree use: styles,
    // materials and referenced element shapes. Duplicates are not removed.
    virtual void CollectReferencedElementIds(std::vector<ElementId>& ids) const = 0;
};

} // namespace qolt
