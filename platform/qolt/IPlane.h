// qolt::IPlane: infinite planes.
#pragma once
#include "qolt/OwnerPtr.h"
#include "qolt/Vector3d.h"

namespace qolt {

class Matrix4d;

// An infinite plane through an origin with a unit normal.
class IPlane {
public:
    virtual ~IPlane() = default;

    // The normal is normalised; null when it has no length (or is not finite).
    static OwnerPtr<IPlane> Create(const Vector3d& origin, const Vector3d& normal);

    virtual OwnerPtr<IPlane> Clone() const = 0;

    virtual const Vector3d& GetOrigin() const = 0;
    virtual const Vector3d& GetNormal() const = 0;
    virtual void SetOrigin(const Vector3d& origin) = 0;
    // False, and no change, for a normal without length.
    virtual bool SetNormal(const Vector3d& normal) = 0;

    // Positive on the side the normal points to.
    virtual double SignedDistanceTo(const Vector3d& point) const = 0;
    // Moves the origin as a point and turns the normal as a vector (renormalised).
    virtual void Transform(const Matrix4d& transform) = 0;

    virtual bool IsEqual(const IPlane& other) const = 0;
};

} // namespace qolt
