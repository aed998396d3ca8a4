// qolt::InplaceEditSharedElementInfo: one surrounding element of an in-place edit.
#pragma once
#include "qolt/IGraphicsElementShape.h"
#include "qolt/NdbObject.h"
#include "qolt/UniIdentity.h"

namespace qolt {

// One surrounding element of an in-place edit: its category and its own copy of the element's
// graphics, already moved into the family editor's coordinates.
class InplaceEditSharedElementInfo : public RpcSharedObject {
    QOLT_NDB_CLASS(InplaceEditSharedElementInfo)
public:
    InplaceEditSharedElementInfo() = default;

    const UniIdentity& GetCategoryUid() const { return m_categoryUid; }
    void SetCategoryUid(const UniIdentity& id) { m_categoryUid = id; }
    // Null when no shape was set.
    const IGraphicsElementShape* GetGRep() const { return m_gRep.get(); }
    IGraphicsElementShape* GetGRepFW() { return m_gRep.get(); }
    void SetGRep(OwnerPtr<IGraphicsElementShape> shape) { m_gRep = std::move(shape); }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    UniIdentity m_categoryUid;
    OwnerPtr<IGraphicsElementShape> m_gRep;
};

} // namespace qolt
