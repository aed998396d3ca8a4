// qolt::IPlane: planes by origin and unit normal.
#include "qolt/IPlane.h"

#include "qolt/Matrix4d.h"

#include <cmath>
#include <limits>

namespace qolt {

namespace {

bool UsableNormal(const Vector3d& n)
{
    const double l = n.Length();
    return std::isfinite(l) && l > 0;
}

// A normal that is already of unit length is kept bit for bit, so that a plane read back from
// a file or a frame equals the one written.
Vector3d UnitNormal(const Vector3d& n)
{
    return std::fabs(n.Length() - 1.0) <= 4 * std::numeric_limits<double>::epsilon() ? n : n.Normalized();
}

class Plane final : public IPlane {
public:
    Plane(const Vector3d& origin, const Vector3d& unitNormal) : m_origin(origin), m_normal(unitNormal) {}

    OwnerPtr<IPlane> Clone() const override { return NewOwner<Plane>(*this); }
    const Vector3d& GetOrigin() const override { return m_origin; }
    const Vector3d& GetNormal() const override { return m_normal; }
    void SetOrigin(const Vector3d& origin) override { m_origin = origin; }
    bool SetNormal(const Vector3d& normal) override
    {
        if (!UsableNormal(normal))
            return false;
        m_normal = UnitNormal(normal);
        return true;
    }
    double SignedDistanceTo(const Vector3d& point) const override { return (point - m_origin).Dot(m_normal); }
    void Transform(const Matrix4d& transform) override
    {
        m_origin = transform.TransformPoint(m_origin);
        // A degenerate transform would flatten the normal; keep the old one rather than none.
        SetNormal(transform.TransformVector(m_normal));
    }
    bool IsEqual(const IPlane& other) const override
    {
        return m_origin == other.GetOrigin() && m_normal == other.GetNormal();
    }

private:
    Vector3d m_origin;
    Vector3d m_normal;
};

} // namespace

OwnerPtr<IPlane> IPlane::Create(const Vector3d& origin, const Vector3d& normal)
{
    if (!UsableNormal(normal))
        return nullptr;
    return NewOwner<Plane>(origin, UnitNormal(normal));
}

} // namespace qolt
