// qolt::IGraphicsNodeReference: references to elements and nodes of their shapes.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/OwnerPtr.h"

#include <cstdint>
#include <set>
#include <vector>

namespace qolt {

// Identity of one node inside an element's shape tree; -1 names the whole element.
class GraphicsNodeId {
public:
    constexpr GraphicsNodeId() = default;
    constexpr explicit GraphicsNodeId(std::int64_t value) : m_value(value) {}
    constexpr std::int64_t AsInt64() const { return m_value; }
    constexpr bool IsWholeElement() const { return m_value < 0; }
    constexpr bool operator==(const GraphicsNodeId& o) const { return m_value == o.m_value; }
    constexpr bool operator!=(const GraphicsNodeId& o) const { return m_value != o.m_value; }
    constexpr bool operator<(const GraphicsNodeId& o) const { return m_value < o.m_value; }

private:
    std::int64_t m_value = -1;
};

// What a reference points at. Stored nowhere persistent, but keep the values stable.
enum class GraphicsNodeReferenceType : std::int32_t {
    Element = 0, // the element (or one node of it, by GraphicsNodeId)
    Edge = 1,
    Face = 2,
};

// A reference to an element or to one node of its graphics, as the selection and the
// highlights hold them. A value object: two references are equal when element id, node id and
// type are equal.
class IGraphicsNodeReference {
public:
    virtual ~IGraphicsNodeReference() = default;

    // Never null; the element id is not checked against any document.
    static OwnerPtr<IGraphicsNodeReference> Create(const ElementId& elementId, const GraphicsNodeId& nodeId,
                                                   int referenceType = 0);

    virtual ElementId GetElementId() const = 0;
    virtual GraphicsNodeId GetGraphicsNodeId() const = 0;
    virtual GraphicsNodeReferenceType GetReferenceType() const = 0;
    virtual OwnerPtr<IGraphicsNodeReference> Clone() const = 0;

    bool IsEqual(const IGraphicsNodeReference& other) const;
    // Orders by element id, then node id, then type.
    bool IsLess(const IGraphicsNodeReference& other) const;
};

// Orders owners by the references' values; an empty owner comes first.
struct GraphicsNodeReferenceOwnerPtrLess {
    bool operator()(const OwnerPtr<IGraphicsNodeReference>& a, const OwnerPtr<IGraphicsNodeReference>& b) const
    {
        if (!a || !b)
            return !a && b;
        return a->IsLess(*b);
    }
};

using GraphicsNodeReferenceOwnerPtrSet =
    std::set<OwnerPtr<IGraphicsNodeReference>, GraphicsNodeReferenceOwnerPtrLess>;
using GraphicsNodeReferenceOwnerPtrVector = std::vector<OwnerPtr<IGraphicsNodeReference>>;

} // namespace qolt
