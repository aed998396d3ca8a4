// qolt::Box3d: axis-aligned boxes.
#include "qolt/Box3d.h"

#include "qolt/Matrix4d.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qolt {

namespace {
// Holds a box as its least and greatest corners, with the empty box as inverted infinities, so
// that growing by a point or a box is a plain per-axis minimum and maximum. Operations that would
// move, transform or compare those infinities test IsEmpty first, and Transformed gathers its
// result by merging points into a new empty box.
constexpr double kInf = std::numeric_limits<double>::infinity();

Vector3d Min(const Vector3d& a, const Vector3d& b)
{
    return {std::min(a.X(), b.X()), std::min(a.Y(), b.Y()), std::min(a.Z(), b.Z())};
}
Vector3d Max(const Vector3d& a, const Vector3d& b)
{
    return {std::max(a.X(), b.X()), std::max(a.Y(), b.Y()), std::max(a.Z(), b.Z())};
}
} // namespace

// Merging (2, 3, 4) into this state gives min(inf, 2) = 2 and max(-inf, 2) = 2 on X, so the first
// point becomes both corners.
Box3d::Box3d()
    : m_min(kInf, kInf, kInf)
    , m_max(-kInf, -kInf, -kInf)
{
}

Box3d::Box3d(const Vector3d& a, const Vector3d& b)
    : m_min(Min(a, b))
    , m_max(Max(a, b))
{
}

bool Box3d::IsEmpty() const
{
    // Written so that a NaN corner also counts as empty.
    return !(m_min.X() <= m_max.X() && m_min.Y() <= m_max.Y() && m_min.Z() <= m_max.Z());
}

void Box3d::MergePoint(const Vector3d& point)
{
    m_min = Min(m_min, point);
    m_max = Max(m_max, point);
}

void Box3d::Merge(const Box3d& other)
{
    // A box with NaN on one axis counts as empty but may hold real numbers on the others, which
    // would otherwise widen this box.
    if (other.IsEmpty())
        return;
    m_min = Min(m_min, other.m_min);
    m_max = Max(m_max, other.m_max);
}

bool Box3d::Contains(const Vector3d& p) const
{
    return m_min.X() <= p.X() && p.X() <= m_max.X() && m_min.Y() <= p.Y() && p.Y() <= m_max.Y()
        && m_min.Z() <= p.Z() && p.Z() <= m_max.Z();
}

void Box3d::Translate(const Vector3d& offset)
{
    if (IsEmpty())
        return;
    m_min += offset;
    m_max += offset;
}

Box3d Box3d::Transformed(const Matrix4d& transform) const
{
    if (IsEmpty())
        return Box3d();
    Box3d r;
    // The bits of corner choose the side per axis: 5 (binary 101) is max X, min Y, max Z. A
    // rotation can make any of the eight the outermost, so two corners would not do.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3d p((corner & 1) ? m_max.X() : m_min.X(), (corner & 2) ? m_max.Y() : m_min.Y(),
                         (corner & 4) ? m_max.Z() : m_min.Z());
        r.MergePoint(transform.TransformPoint(p));
    }
    return r;
}

bool Box3d::operator==(const Box3d& other) const
{
    // Two empty boxes are equal whatever their corners hold.
    if (IsEmpty() || other.IsEmpty())
        return IsEmpty() && other.IsEmpty();
    return m_min == other.m_min && m_max == other.m_max;
}

bool Box3d::IsAlmostEqualTo(const Box3d& other, double tolerance) const
{
    if (IsEmpty() || other.IsEmpty())
        return IsEmpty() && other.IsEmpty();
    return m_min.IsAlmostEqualTo(other.m_min, tolerance) && m_max.IsAlmostEqualTo(other.m_max, tolerance);
}

} // namespace qolt
