// qolt::InplaceEditSharedCameraInfo: a view's camera for the in-place editor.
#pragma once
#include "qolt/NdbObject.h"
#include "qolt/Vector3d.h"

namespace qolt {

// The camera of a view shown in the project, with its position relative to the in-place
// insertion point.
class InplaceEditSharedCameraInfo : public RpcSharedObject {
    QOLT_NDB_CLASS(InplaceEditSharedCameraInfo)
public:
    // Leaves an empty camera to be filled afterwards, either through the setters or by
    // Deserialize.
    InplaceEditSharedCameraInfo() = default;

    int GetType() const { return m_type; }
    void SetType(int type) { m_type = type; }
    // The vector getters return references into this object, so they show later Set calls and must
    // not outlive it.
    const Vector3d& GetPosition() const { return m_position; }
    void SetPosition(const Vector3d& position) { m_position = position; }
    const Vector3d& GetDirection() const { return m_direction; }
    // Stored exactly as given: the vector is neither normalised here nor checked against the up
    // direction.
    void SetDirection(const Vector3d& direction) { m_direction = direction; }
    const Vector3d& GetUpDirection() const { return m_upDirection; }
    void SetUpDirection(const Vector3d& direction) { m_upDirection = direction; }
    double GetNearDist() const { return m_nearDist; }
    // Near and far are set independently and not compared, so the caller keeps their order.
    void SetNearDist(double distance) { m_nearDist = distance; }
    double GetFarDist() const { return m_farDist; }
    void SetFarDist(double distance) { m_farDist = distance; }
    double GetFieldOfView() const { return m_fieldOfView; }
    void SetFieldOfView(double angle) { m_fieldOfView = angle; }
    double GetAspectRatio() const { return m_aspectRatio; }
    void SetAspectRatio(double ratio) { m_aspectRatio = ratio; }
    double GetOrthoWindowHeight() const { return m_orthoWindowHeight; }
    // Leaves the type and field of view untouched; both projections' values can be held at once.
    void SetOrthoWindowHeight(double height) { m_orthoWindowHeight = height; }

    // QDataStream carries no field names, so Deserialize must read the same fields in the same
    // order and widths.
    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    int m_type = 0;
    Vector3d m_position;
    Vector3d m_direction;
    Vector3d m_upDirection;
    double m_nearDist = 0;
    double m_farDist = 0;
    double m_fieldOfView = 0;
    // Zero until set, so dividing by it needs a check first.
    double m_aspectRatio = 0;
    double m_orthoWindowHeight = 0;
};

} // namespace qolt
