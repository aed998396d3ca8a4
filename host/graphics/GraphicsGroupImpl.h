// The group part that groups and element shapes share.
#pragma once
// Shared implementation of the node interfaces; private to qolt_graphics.
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/Matrix4d.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace qolt::graphics_detail {

// Style and material ids, common to every kind of node.
template <typename Interface>
class GraphicsNodeBase : public Interface {
public:
    ElementId GetGraphicsStyleId() const override { return m_styleId; }
    void SetGraphicsStyleId(const ElementId& id) override { m_styleId = id; }
    ElementId GetGraphicsMaterialId() const override { return m_materialId; }
    void SetGraphicsMaterialId(const ElementId& id) override { m_materialId = id; }

protected:
    // Appends without clearing ids or looking for repeats, so one vector can be passed through a
    // whole tree. Ids that are not valid are left out.
    void CollectOwnIds(std::vector<ElementId>& ids) const
    {
        if (m_styleId.IsValid())
            ids.push_back(m_styleId);
        if (m_materialId.IsValid())
            ids.push_back(m_materialId);
    }
    void CopyNodeBase(const GraphicsNodeBase& from)
    {
        m_styleId = from.m_styleId;
        m_materialId = from.m_materialId;
    }

private:
    ElementId m_styleId;
    ElementId m_materialId;
};

// The children of a group, in order. Most groups of a model hold a single child, so that one is
// kept in place and a vector is allocated only from the second child on. Either way the children
// are one contiguous run of owners, [begin(), end()).
class NodeChildren {
public:
    // An empty m_more means that m_one decides between 0 and 1; otherwise m_more holds all the
    // children and m_one is not counted.
    std::size_t size() const { return m_more.empty() ? (m_one ? 1 : 0) : m_more.size(); }
    // With no children this still points at m_one, but end() is then equal to it and a loop runs
    // zero times. Adding or removing a child can move the run, so pointers from here must not be
    // kept across either.
    OwnerPtr<IGraphicsNode>* begin() { return m_more.empty() ? &m_one : m_more.data(); }
    OwnerPtr<IGraphicsNode>* end() { return begin() + size(); }
    const OwnerPtr<IGraphicsNode>* begin() const { return m_more.empty() ? &m_one : m_more.data(); }
    const OwnerPtr<IGraphicsNode>* end() const { return begin() + size(); }
    OwnerPtr<IGraphicsNode>& operator[](std::size_t index) { return begin()[index]; }
    const OwnerPtr<IGraphicsNode>& operator[](std::size_t index) const { return begin()[index]; }

    // The count is a total, not an addition. Reserving leaves m_more empty, so the first child
    // still goes to m_one and the reserved room is used from the second on.
    void reserve(std::size_t count)
    {
        if (count > 1)
            m_more.reserve(count);
    }
    void push_back(OwnerPtr<IGraphicsNode> child)
    {
        if (m_more.empty() && !m_one) {
            m_one = std::move(child);
            return;
        }
        // The second child moves the run into the vector. The first one goes in ahead of it to
        // keep the order, and both moves happen in this call, so m_more is never left with a
        // single child.
        if (m_more.empty()) {
            m_more.reserve(2);
            m_more.push_back(std::move(m_one));
        }
        m_more.push_back(std::move(child));
    }
    // Takes out the child at `index` (below size()).
    OwnerPtr<IGraphicsNode> erase(std::size_t index)
    {
        // The only valid index here is 0. Moving the owner out leaves m_one empty, which brings
        // size() to 0.
        if (m_more.empty())
            return std::move(m_one);
        OwnerPtr<IGraphicsNode> removed = std::move(m_more[index]);
        m_more.erase(m_more.begin() + static_cast<std::ptrdiff_t>(index));
        // Back to the in-place form: removing index 0 from A, B leaves B in m_one. Assigning a new
        // vector also gives up the old storage, including any room reserved earlier.
        if (m_more.size() == 1) {
            m_one = std::move(m_more.front());
            m_more = std::vector<OwnerPtr<IGraphicsNode>>();
        }
        return removed;
    }

private:
    // The only child while m_more is empty; empty itself once m_more holds the children.
    OwnerPtr<IGraphicsNode> m_one;
    std::vector<OwnerPtr<IGraphicsNode>> m_more;
};

// Implements child handling, boxes and id collection over a NodeChildren that owns its nodes.
// Indices out of range give null or no change.
template <typename Interface>
class GraphicsGroupImpl : public GraphicsNodeBase<Interface> {
public:
    int GetChildCount() const override { return static_cast<int>(m_children.size()); }
    const IGraphicsNode* GetChild(int index) const override
    {
        return InRange(index) ? m_children[static_cast<std::size_t>(index)].get() : nullptr;
    }
    IGraphicsNode* GetChildFW(int index) override
    {
        return InRange(index) ? m_children[static_cast<std::size_t>(index)].get() : nullptr;
    }
    bool AddChild(OwnerPtr<IGraphicsNode> child) override
    {
        if (!Acceptable(child.get()))
            return false;
        m_children.push_back(std::move(child));
        return true;
    }
    // After the swap, node holds the former child, which passes to the caller. On refusal the
    // group is unchanged, the result is null and the node passed in is destroyed with the
    // parameter.
    OwnerPtr<IGraphicsNode> ReplaceChild(int index, OwnerPtr<IGraphicsNode> node) override
    {
        if (!InRange(index) || !Acceptable(node.get()))
            return nullptr;
        std::swap(m_children[static_cast<std::size_t>(index)], node);
        return node;
    }
    OwnerPtr<IGraphicsNode> RemoveChild(int index) override
    {
        if (!InRange(index))
            return nullptr;
        return m_children.erase(static_cast<std::size_t>(index));
    }
    void ReserveChildren(int count) override
    {
        if (count > 0)
            m_children.reserve(static_cast<std::size_t>(count));
    }

    Box3d GetBox() const override { return ChildrenBox(); }
    void Transform(const Matrix4d& transform) override
    {
        for (auto& child : m_children)
            child->Transform(transform);
    }
    // Own ids come first, then those of each child in order, down the tree. Repeats stay in.
    void CollectReferencedElementIds(std::vector<ElementId>& ids) const override
    {
        this->CollectOwnIds(ids);
        for (const auto& child : m_children)
            child->CollectReferencedElementIds(ids);
    }

protected:
    Box3d ChildrenBox() const
    {
        Box3d box;
        for (const auto& child : m_children)
            box.Merge(child->GetBox());
        return box;
    }
    // Appends deep copies through each child's own Clone, so the target is expected to have no
    // children yet.
    void CopyGroupFrom(const GraphicsGroupImpl& from)
    {
        this->CopyNodeBase(from);
        m_children.reserve(from.m_children.size());
        for (const auto& child : from.m_children)
            m_children.push_back(child->Clone());
    }

private:
    bool InRange(int index) const { return index >= 0 && static_cast<std::size_t>(index) < m_children.size(); }
    static bool Acceptable(const IGraphicsNode* node)
    {
        // Null is refused first, which lets the loops over children call through them unchecked.
        // Element shapes are refused too, so one is never nested directly in a group.
        return node && node->GetType() != GraphicsNodeType::ElementShape;
    }

    NodeChildren m_children;
};

} // namespace qolt::graphics_detail
