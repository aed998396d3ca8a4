// qolt::Box3d: axis-aligned boxes.
#pragma once
#include "qolt/Vector3d.h"

namespace qolt {

class Matrix4d;

// An axis-aligned box. A default box is empty (it contains nothing and merging into it gives
// the other operand); an empty box stays empty under Translate and Transform.
class Box3d {
public:
    Box3d();
    // The box spanned by two corners, in any order per axis.
    Box3d(const Vector3d& a, const Vector3d& b);

    static Box3d Empty() { return Box3d(); }

    bool IsEmpty() const;
    // Meaningless (infinite) for an empty box.
    const Vector3d& GetMin() const { return m_min; }
    const Vector3d& GetMax() const { return m_max; }
    Vector3d GetCenter() const { return (m_min + m_max) * 0.5; }

    void MergePoint(const Vector3d& point);
    void Merge(const Box3d& other);
    bool Contains(const Vector3d& point) const;

    void Translate(const Vector3d& offset);
    // The box of the 8 transformed corners.
    Box3d Transformed(const Matrix4d& transform) const;
    void Transform(const Matrix4d& transform) { *this = Transformed(transform); }

    // Two empty boxes are equal.
    bool operator==(const Box3d& other) const;
    bool operator!=(const Box3d& other) const { return !(*this == other); }
    bool IsAlmostEqualTo(const Box3d& other, double tolerance = 1e-9) const;

private:
    Vector3d m_min;
    Vector3d m_max;
};

} // namespace qolt
