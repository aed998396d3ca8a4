// qolt::IGraphicsElementShapeReference: a placed reference to another element's shape.
#include "qolt/IGraphicsElementShapeReference.h"

#include "GraphicsGroupImpl.h"

namespace qolt {

namespace {

// Stands in a node tree for another element's shape, holding just that element's id and a
// placement matrix. It never looks the element up, so transforming changes the matrix alone and
// cloning copies the two values with the style and material ids.
class GraphicsElementShapeReference final
    : public graphics_detail::GraphicsNodeBase<IGraphicsElementShapeReference> {
public:
    GraphicsElementShapeReference(const ElementId& referenced, const Matrix4d& transform)
        : m_referenced(referenced), m_transform(transform)
    {
    }

    GraphicsNodeType GetType() const override { return GraphicsNodeType::ElementShapeReference; }
    OwnerPtr<IGraphicsNode> Clone() const override { return NewOwner<GraphicsElementShapeReference>(*this); }
    // The default box whatever is referenced: the extent of the other element's shape has to be
    // found by resolving the id.
    Box3d GetBox() const override { return Box3d(); }
    // The new matrix goes on the left of the stored one. Matrix products depend on order, so
    // swapping the factors would give another placement.
    void Transform(const Matrix4d& transform) override { m_transform = transform * m_transform; }
    void CollectReferencedElementIds(std::vector<ElementId>& ids) const override
    {
        CollectOwnIds(ids);
        if (m_referenced.IsValid())
            ids.push_back(m_referenced);
    }

    ElementId GetReferencedElementId() const override { return m_referenced; }
    void SetReferencedElementId(const ElementId& id) override { m_referenced = id; }
    const Matrix4d& GetTransform() const override { return m_transform; }
    void SetTransform(const Matrix4d& transform) override { m_transform = transform; }

private:
    ElementId m_referenced;
    Matrix4d m_transform;
};

} // namespace

OwnerPtr<IGraphicsElementShapeReference> IGraphicsElementShapeReference::Create(const ElementId& referencedElementId,
                                                                               const Matrix4d& transform)
{
    return NewOwner<GraphicsElementShapeReference>(referencedElementId, transform);
}

} // namespace qolt
