// qolt::ICamera: the camera of one canvas.
#pragma once
#include "qolt/Vector3d.h"

namespace qolt {

enum class CameraType : int {
    Orthographic = 1,
    Perspective = 2,
};

// The camera of one canvas. Directions are unit vectors in project coordinates; the field of
// view is the vertical angle in degrees (perspective cameras); the orthographic window height
// is the height, in project units, that the canvas shows (orthographic cameras). The aspect
// ratio is the canvas's width over its height.
class ICamera {
public:
    virtual ~ICamera() = default;

    // Every parameter in one query, in this order. Always true for a live camera.
    virtual bool GetAllParameters(CameraType& type, Vector3d& position, Vector3d& direction, Vector3d& upDirection,
                                  double& aspectRatio, double& nearDist, double& farDist, double& fieldOfView,
                                  double& orthoWindowHeight) const = 0;

    virtual CameraType GetType() const = 0;
    virtual Vector3d GetPosition() const = 0;
    virtual Vector3d GetDirection() const = 0;
    virtual Vector3d GetUpDirection() const = 0;
    virtual double GetAspectRatio() const = 0;
    virtual double GetNearDist() const = 0;
    virtual double GetFarDist() const = 0;
    virtual double GetFieldOfView() const = 0;
    virtual double GetOrthoWindowHeight() const = 0;

    virtual void SetType(CameraType type) = 0;
    virtual void SetPosition(const Vector3d& position) = 0;
    // Both are normalised; an up direction parallel to the direction is replaced by a
    // perpendicular one. False (no change) for a direction without length.
    virtual bool SetDirections(const Vector3d& direction, const Vector3d& upDirection) = 0;
    // False (no change) unless 0 < near < far.
    virtual bool SetNearFar(double nearDist, double farDist) = 0;
    // False (no change) outside 1 .. 179 degrees.
    virtual bool SetFieldOfView(double degrees) = 0;
    // False (no change) unless positive.
    virtual bool SetOrthoWindowHeight(double height) = 0;
};

} // namespace qolt
