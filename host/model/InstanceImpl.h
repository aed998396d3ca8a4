// Family instances: their type, placement, level, values and shape.
#pragma once
#include "DrivenDimensions.h"
#include "ParameterisedElementImpl.h"

#include "qolt/IElementPosition.h"
#include "qolt/IInstance.h"

namespace qolt::model_detail {

// Declares a family instance and its location. The instance holds its type and levels by id, the
// point in a PositionImpl member and the generated shape in a holder. PositionImpl points back to
// the instance, so that moving it calls Touch there; Regenerate then has to run for the shape to
// follow.
class InstanceImpl;

class PositionImpl final : public IElementPosition, public IPositionGeometry2d {
public:
    explicit PositionImpl(InstanceImpl* owner) : m_owner(owner) {}
    const IPositionGeometry2d* GetPositionGeometry2d() const override { return this; }
    void Translate(const Vector3d& offset) override;
    void SetLocationPoint(const Vector3d& point) override;
    Vector3d GetLocationPoint() const override { return m_point; }

    // Open to InstanceImpl, which sets the point directly in InitPlacement and LoadState, without
    // a Touch.
    Vector3d m_point;

private:
    InstanceImpl* m_owner;
};

class InstanceImpl final : public ParameterisedElementImpl<IInstance> {
public:
    // PositionImpl's constructor only stores the pointer, so it can be passed before the instance
    // is fully built.
    InstanceImpl(DocumentImpl* document, ElementId id) : ParameterisedElementImpl(document, id), m_position(this) {}

    ElementKind Kind() const override { return ElementKind::Instance; }
    ElementId InstanceTypeId() const override { return m_typeId; }
    const IElementModelShape* GetElementModelShape() const override { return m_holder.m_shape ? &m_holder : nullptr; }
    IElementPosition* GetElementPosition() override { return &m_position; }
    const IElementPosition* GetElementPosition() const override { return &m_position; }

    IInstanceType* GetInstanceType() const override;
    IFamily* GetFamily() const override;
    ElementId GetAssociatedLevelId() const override { return m_associatedLevel; }
    ElementId GetStoreyLevelId() const override { return m_storeyLevel; }
    void SetStoreyLevelId(const ElementId& levelId) override;

    // The family's shape, its driven dimensions measuring this instance's values, placed at
    // the location point (none without a family shape).
    void Regenerate() override;

    // Meant for a new instance before it is added to the document, as it does not call Touch. Both
    // levels start out the same; SetStoreyLevelId later changes just the storey level.
    void InitPlacement(const ElementId& typeId, const ElementId& level, const Vector3d& point)
    {
        m_typeId = typeId;
        m_associatedLevel = level;
        m_storeyLevel = level;
        m_position.m_point = point;
    }
    // Of the instance's data only the id changes: parameters and shape stay as they were until the
    // caller updates them.
    void SetInstanceTypeId(const ElementId& typeId)
    {
        Touch();
        m_typeId = typeId;
    }

protected:
    void SaveState(QCborMap& map) const override;
    int WriteState(CborWriter& out) const override;
    void LoadState(CborReader& reader) override;

private:
    DrivenDimensions::Value DrivingValue(const UniIdentity& parameter) const;

    ElementId m_typeId;
    ElementId m_associatedLevel;
    ElementId m_storeyLevel;
    PositionImpl m_position;
    // Derived by Regenerate but also saved, so that loading restores the shape without
    // regenerating it.
    ModelShapeHolder m_holder;
};

} // namespace qolt::model_detail
