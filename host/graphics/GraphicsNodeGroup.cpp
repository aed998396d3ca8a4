// qolt::IGraphicsNodeGroup: a group of graphics nodes.
#include "qolt/IGraphicsNodeGroup.h"

#include "GraphicsGroupImpl.h"

namespace qolt {

namespace {

// Provides the concrete group node that the public factory hands out; cloning fills a freshly made
// node through CopyGroupFrom, where the mesh node's Clone relies on its copy constructor instead.
class GraphicsNodeGroup final : public graphics_detail::GraphicsGroupImpl<IGraphicsNodeGroup> {
public:
    GraphicsNodeType GetType() const override { return GraphicsNodeType::Group; }
    OwnerPtr<IGraphicsNode> Clone() const override
    {
        auto copy = NewOwner<GraphicsNodeGroup>();
        copy->CopyGroupFrom(*this);
        return copy;
    }
};

} // namespace

OwnerPtr<IGraphicsNodeGroup> IGraphicsNodeGroup::Create()
{
    return NewOwner<GraphicsNodeGroup>();
}

} // namespace qolt
