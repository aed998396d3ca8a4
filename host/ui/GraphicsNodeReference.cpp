// qolt::IGraphicsNodeReference: references to elements and nodes of their shapes.
#include "qolt/IGraphicsNodeReference.h"

namespace qolt {

namespace {
// Holds a reference to an element and a node of its shape as three values fixed at construction.
// Create() is the way to obtain one through the interface, and Clone() gives an independent copy
// with its own owner. IsEqual() and IsLess() read both sides through the virtual getters, so they
// depend on the values and not on this class.
class GraphicsNodeReference final : public IGraphicsNodeReference {
public:
    GraphicsNodeReference(const ElementId& elementId, const GraphicsNodeId& nodeId, GraphicsNodeReferenceType type)
        : m_elementId(elementId), m_nodeId(nodeId), m_type(type)
    {
    }
    ElementId GetElementId() const override { return m_elementId; }
    GraphicsNodeId GetGraphicsNodeId() const override { return m_nodeId; }
    GraphicsNodeReferenceType GetReferenceType() const override { return m_type; }
    OwnerPtr<IGraphicsNodeReference> Clone() const override
    {
        return NewOwner<GraphicsNodeReference>(m_elementId, m_nodeId, m_type);
    }

private:
    ElementId m_elementId;
    GraphicsNodeId m_nodeId;
    GraphicsNodeReferenceType m_type;
};
} // namespace

// referenceType is cast to the enum without a range check, so it must be the number of one of its
// values.
OwnerPtr<IGraphicsNodeReference> IGraphicsNodeReference::Create(const ElementId& elementId,
                                                                const GraphicsNodeId& nodeId, int referenceType)
{
    return NewOwner<GraphicsNodeReference>(elementId, nodeId, GraphicsNodeReferenceType(referenceType));
}

bool IGraphicsNodeReference::IsEqual(const IGraphicsNodeReference& other) const
{
    return GetElementId() == other.GetElementId() && GetGraphicsNodeId() == other.GetGraphicsNodeId() &&
           GetReferenceType() == other.GetReferenceType();
}

// Compares element, then node, then type, the later ones only on a tie: element 5 node 2 comes
// before element 5 node 3 whatever their types. Equal references are not less either way, in
// agreement with IsEqual().
bool IGraphicsNodeReference::IsLess(const IGraphicsNodeReference& other) const
{
    if (GetElementId() != other.GetElementId())
        return GetElementId() < other.GetElementId();
    if (GetGraphicsNodeId() != other.GetGraphicsNodeId())
        return GetGraphicsNodeId() < other.GetGraphicsNodeId();
    return int(GetReferenceType()) < int(other.GetReferenceType());
}

} // namespace qolt
