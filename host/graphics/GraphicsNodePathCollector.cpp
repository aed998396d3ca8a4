#include "qolt/IGraphicsNodePathCollector.h"

#include "qolt/IGraphicsElementShape.h"

namespace qolt {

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
    auto* group = dynamic_cast<IGraphicsGroupBase*>(GetLastNode());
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
        const auto* parent = dynamic_cast<const IGraphicsGroupBase*>(m_nodes[i - 1]);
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
        std::vector<GraphicsNodePath> kept;
        // Explicit stack: a tree built in code may be deeper than the decoders would accept.
        std::vector<GraphicsNodePath> pending{GraphicsNodePath(m_shape)};
        while (!pending.empty()) {
            GraphicsNodePath path = std::move(pending.back());
            pending.pop_back();
            if (const auto* group = dynamic_cast<const IGraphicsGroupBase*>(path.GetLastNode())) {
                for (int i = group->GetChildCount() - 1; i >= 0; --i)
                    pending.push_back(path.Child(i));
            }
            if (tester.Test(path))
                kept.push_back(std::move(path));
        }
        return kept;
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
