#pragma once
// Shared implementation of the node interfaces; private to qolt_graphics.
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/Matrix4d.h"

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

// Children held in one contiguous vector of owners.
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
        auto it = m_children.begin() + index;
        OwnerPtr<IGraphicsNode> removed = std::move(*it);
        m_children.erase(it);
        return removed;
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
        return node && node->GetType() != GraphicsNodeType::ElementShape;
    }

    std::vector<OwnerPtr<IGraphicsNode>> m_children;
};

} // namespace qolt::graphics_detail
