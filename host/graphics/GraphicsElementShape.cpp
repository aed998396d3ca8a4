// qolt::IGraphicsElementShape: an element's shape tree.
#include "qolt/IGraphicsElementShape.h"

#include "GraphicsGroupImpl.h"

#include <algorithm>

namespace qolt {

namespace {

// Holds one element's node tree together with its element id and an optional box of its own. A box
// given to SetBox takes the place of the one merged from the children until ClearBox drops it.
// Copying, transforming and collecting ids start from the shared group code, and this class adds
// the stored box or the final tidying of the ids.
class GraphicsElementShape final : public graphics_detail::GraphicsGroupImpl<IGraphicsElementShape> {
public:
    explicit GraphicsElementShape(const ElementId& elementId) : m_elementId(elementId) {}

    GraphicsNodeType GetType() const override { return GraphicsNodeType::ElementShape; }
    OwnerPtr<IGraphicsNode> Clone() const override { return CloneShape(); }
    OwnerPtr<IGraphicsElementShape> CloneShape() const override
    {
        auto copy = NewOwner<GraphicsElementShape>(m_elementId);
        copy->CopyGroupFrom(*this);
        copy->m_box = m_box;
        copy->m_hasBox = m_hasBox;
        return copy;
    }

    ElementId GetElementId() const override { return m_elementId; }
    void SetElementId(const ElementId& id) override { m_elementId = id; }

    Box3d GetBox() const override { return m_hasBox ? m_box : ChildrenBox(); }
    void SetBox(const Box3d& box) override
    {
        m_box = box;
        m_hasBox = true;
    }
    void ClearBox() override
    {
        m_box = Box3d();
        m_hasBox = false;
    }
    bool HasStoredBox() const override { return m_hasBox; }

    void Transform(const Matrix4d& transform) override
    {
        // Children move first, then the stored box. Without a stored box nothing more is needed,
        // since GetBox works it out from the moved children.
        GraphicsGroupImpl::Transform(transform);
        if (m_hasBox)
            m_box.Transform(transform);
    }

    std::vector<ElementId> GetReferencedElementIds() const override
    {
        std::vector<ElementId> ids;
        CollectReferencedElementIds(ids);
        // The walk appends an id once per use, and unique drops only neighbouring repeats, so the
        // sort must come first: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

private:
    ElementId m_elementId;
    Box3d m_box;
    bool m_hasBox = false;
};

} // namespace

OwnerPtr<IGraphicsElementShape> IGraphicsElementShape::Create(const ElementId& elementId)
{
    return NewOwner<GraphicsElementShape>(elementId);
}

} // namespace qolt
