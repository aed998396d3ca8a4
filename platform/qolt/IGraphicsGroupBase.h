// qolt::IGraphicsGroupBase: the graphics nodes with children.
#pragma once
#include "qolt/IGraphicsNode.h"

namespace qolt {

// A node with ordered, owned children: groups and element shapes. An element shape is always a
// root and is never accepted as a child.
class IGraphicsGroupBase : public IGraphicsNode {
public:
    virtual int GetChildCount() const = 0;
    // Null when the index is out of range.
    virtual const IGraphicsNode* GetChild(int index) const = 0;
    virtual IGraphicsNode* GetChildFW(int index) = 0;

    // Takes the child; false (and the child is destroyed) for a null child or an element shape.
    virtual bool AddChild(OwnerPtr<IGraphicsNode> child) = 0;
    // Puts the node into slot index and hands back the node that was there. Null, and nothing
    // changes, when the index is out of range or the node is null or an element shape (the
    // rejected node is destroyed).
    virtual OwnerPtr<IGraphicsNode> ReplaceChild(int index, OwnerPtr<IGraphicsNode> node) = 0;
    // Hands back the removed child; null when the index is out of range.
    virtual OwnerPtr<IGraphicsNode> RemoveChild(int index) = 0;
    virtual void ReserveChildren(int count) = 0;
};

} // namespace qolt
