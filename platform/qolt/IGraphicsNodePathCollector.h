// qolt::IGraphicsNodePathCollector: the paths from an element shape to its nodes.
#pragma once
#include "qolt/OwnerPtr.h"

#include <vector>

namespace qolt {

class IDocument;
class IGraphicsElementShape;
class IGraphicsGroupBase;
class IGraphicsNode;

// A path from an element shape down to one of its nodes: the nodes and, for each node after
// the root, its child index in the previous node. Borrowed pointers into the tree.
class GraphicsNodePath {
public:
    GraphicsNodePath() = default;
    explicit GraphicsNodePath(IGraphicsElementShape* root);

    // The path extended by child `index` of its last node (which must be a group).
    GraphicsNodePath Child(int index) const;

    // True when the path is not empty, starts at an element shape, and every node is still
    // the child at the recorded index of the node before it. False after the tree has changed
    // under the path.
    bool IsValid() const;
    int GetNodeCount() const { return static_cast<int>(m_nodes.size()); }
    // Null out of range.
    IGraphicsNode* GetNode(int index) const;
    IGraphicsNode* GetLastNode() const { return m_nodes.empty() ? nullptr : m_nodes.back(); }
    // Child index of node i in node i-1; -1 for the root or out of range.
    int GetChildIndex(int index) const;

private:
    // The collector's walk extends and shortens one path in place instead of copying it per node.
    friend class GraphicsNodePathWalk;

    std::vector<IGraphicsNode*> m_nodes;
    std::vector<int> m_indices;
};

// Decides which node paths a collector keeps.
class IGraphicsNodePathTester {
public:
    virtual ~IGraphicsNodePathTester() = default;
    virtual bool Test(const GraphicsNodePath& path) const = 0;
};

// Works on the last node of each kept path; may change the node and its children (for example
// replace children of a group) but must not touch its ancestors.
class IGraphicsNodeProcessor {
public:
    virtual ~IGraphicsNodeProcessor() = default;
    virtual void Process(IGraphicsNode* node) = 0;
};

// Walks one element shape (depth first, children in order) and collects the paths a tester
// keeps. The document is carried for processors that need it; the collector does not use it.
class IGraphicsNodePathCollector {
public:
    virtual ~IGraphicsNodePathCollector() = default;

    // Null when the shape is null. Both are borrowed and must outlive the collector.
    static OwnerPtr<IGraphicsNodePathCollector> Create(const IDocument* document, IGraphicsElementShape* shape);

    virtual const IDocument* GetDocument() const = 0;
    virtual IGraphicsElementShape* GetShape() const = 0;

    // Every path (root included) the tester keeps, in depth-first pre-order.
    virtual std::vector<GraphicsNodePath> Collect(const IGraphicsNodePathTester& tester) const = 0;

    // Collects first, then hands the last node of each kept path to the processor, last path
    // first, so that a node is processed before any of its ancestors and no kept node is freed
    // by an earlier step. Nodes that a processor adds are not visited in the same run. Returns
    // how many nodes were processed.
    virtual int Run(const IGraphicsNodePathTester& tester, IGraphicsNodeProcessor& processor) = 0;
};

} // namespace qolt
