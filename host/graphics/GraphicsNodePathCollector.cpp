// qolt::IGraphicsNodePathCollector: the paths to the nodes of a shape tree.
#include "qolt/IGraphicsNodePathCollector.h"

#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsNodeGroup.h"

namespace qolt {

namespace {

// Groups and element shapes are the nodes with children. The kind says which interface a node
// is, so the walk needs no run-time type search per node.
IGraphicsGroupBase* AsGroup(IGraphicsNode* node)
{
    if (!node)
        return nullptr;
    switch (node->GetType()) {
    case GraphicsNodeType::Group:
        return static_cast<IGraphicsNodeGroup*>(node);
    case GraphicsNodeType::ElementShape:
        return static_cast<IGraphicsElementShape*>(node);
    default:
        return nullptr;
    }
}

const IGraphicsGroupBase* AsGroup(const IGraphicsNode* node)
{
    return AsGroup(const_cast<IGraphicsNode*>(node));
}

} // namespace

// Depth first, children in order, over one path that grows and shrinks with the walk: a path is
// copied only when the tester keeps it.
class GraphicsNodePathWalk {
    static void Shorten(GraphicsNodePath& path)
    {
        path.m_nodes.pop_back();
        path.m_indices.pop_back();
    }

public:
    static std::vector<GraphicsNodePath> Collect(IGraphicsElementShape* root, const IGraphicsNodePathTester& tester)
    {
        std::vector<GraphicsNodePath> kept;
        // Room for the usual depth up front: the path grows by one node per level.
        GraphicsNodePath path;
        path.m_nodes.reserve(8);
        path.m_indices.reserve(8);
        if (root) {
            path.m_nodes.push_back(root);
            path.m_indices.push_back(-1);
        }
        if (tester.Test(path))
            kept.push_back(path);
        // Explicit stack: a tree built in code may be deeper than the decoders would accept.
        struct Level {
            IGraphicsGroupBase* group;
            int next;
        };
        std::vector<Level> levels;
        levels.reserve(8);
        if (IGraphicsGroupBase* group = AsGroup(path.GetLastNode()))
            levels.push_back({group, 0});
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next >= level.group->GetChildCount()) {
                levels.pop_back();
                if (!levels.empty())
                    Shorten(path);
                continue;
            }
            const int index = level.next++;
            IGraphicsNode* child = level.group->GetChildFW(index);
            if (!child) {
                // As Child() has it: no path through a missing child.
                if (tester.Test(GraphicsNodePath()))
                    kept.emplace_back();
                continue;
            }
            path.m_nodes.push_back(child);
            path.m_indices.push_back(index);
            if (tester.Test(path))
                kept.push_back(path);
            if (IGraphicsGroupBase* group = AsGroup(child))
                levels.push_back({group, 0});
            else
                Shorten(path);
        }
        return kept;
    }
};

GraphicsNodePath::GraphicsNodePath(IGraphicsElementShape* root)
{
    if (root) {
        m_nodes.push_back(root);
        m_indices.push_back(-1);
    }
}

GraphicsNodePath GraphicsNodePath::Child(int index) const
{
    GraphicsNodePath path(*this);
    IGraphicsGroupBase* group = AsGroup(GetLastNode());
    IGraphicsNode* child = group ? group->GetChildFW(index) : nullptr;
    if (!child)
        return GraphicsNodePath();
    path.m_nodes.push_back(child);
    path.m_indices.push_back(index);
    return path;
}

bool GraphicsNodePath::IsValid() const
{
    if (m_nodes.empty() || !m_nodes.front() || m_nodes.front()->GetType() != GraphicsNodeType::ElementShape)
        return false;
    for (std::size_t i = 1; i < m_nodes.size(); ++i) {
        const IGraphicsGroupBase* parent = AsGroup(m_nodes[i - 1]);
        if (!parent || !m_nodes[i] || parent->GetChild(m_indices[i]) != m_nodes[i])
            return false;
    }
    return true;
}

IGraphicsNode* GraphicsNodePath::GetNode(int index) const
{
    return index >= 0 && index < GetNodeCount() ? m_nodes[static_cast<std::size_t>(index)] : nullptr;
}

int GraphicsNodePath::GetChildIndex(int index) const
{
    return index >= 0 && index < GetNodeCount() ? m_indices[static_cast<std::size_t>(index)] : -1;
}

namespace {

class GraphicsNodePathCollector final : public IGraphicsNodePathCollector {
public:
    GraphicsNodePathCollector(const IDocument* document, IGraphicsElementShape* shape)
        : m_document(document), m_shape(shape)
    {
    }

    const IDocument* GetDocument() const override { return m_document; }
    IGraphicsElementShape* GetShape() const override { return m_shape; }

    std::vector<GraphicsNodePath> Collect(const IGraphicsNodePathTester& tester) const override
    {
        return GraphicsNodePathWalk::Collect(m_shape, tester);
    }

    int Run(const IGraphicsNodePathTester& tester, IGraphicsNodeProcessor& processor) override
    {
        std::vector<GraphicsNodePath> kept = Collect(tester);
        int processed = 0;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            // A processor that broke its contract may have detached the node; skip it then.
            if (!it->IsValid())
                continue;
            processor.Process(it->GetLastNode());
            ++processed;
        }
        return processed;
    }

private:
    const IDocument* m_document;
    IGraphicsElementShape* m_shape;
};

} // namespace

OwnerPtr<IGraphicsNodePathCollector> IGraphicsNodePathCollector::Create(const IDocument* document,
                                                                       IGraphicsElementShape* shape)
{
    if (!shape)
        return nullptr;
    return NewOwner<GraphicsNodePathCollector>(document, shape);
}

} // namespace qolt
