// qolt::Matrix4d: 4x4 transforms of doubles.
#pragma once
#include "qolt/Vector3d.h"

namespace qolt {

// A 4x4 transform of doubles, row-major, acting on column vectors: p' = M * p, translation in
// the last column. Points and vectors are treated as affine (the last row is expected to be
// 0 0 0 1; TransformPoint ignores it).
class Matrix4d {
public:
    // The identity.
    Matrix4d();
    // From 16 values in row-major order.
    explicit Matrix4d(const double (&rowMajor)[16]);

    static Matrix4d Identity() { return Matrix4d(); }
    static Matrix4d MakeTranslate(const Vector3d& offset);
    // Rotation about the Z axis through the origin, counter-clockwise seen from +Z.
    static Matrix4d MakeRotateZ(double radians);

    double Get(int row, int col) const { return m_v[row * 4 + col]; }
    void Set(int row, int col, double value) { m_v[row * 4 + col] = value; }
    // The 16 values in row-major order.
    const double* Data() const { return m_v; }

    bool IsIdentity(double tolerance = 1e-12) const;
    bool IsAlmostEqualTo(const Matrix4d& other, double tolerance = 1e-9) const;
    bool operator==(const Matrix4d& other) const;
    bool operator!=(const Matrix4d& other) const { return !(*this == other); }

    // (A * B) applied to p is A applied to (B applied to p): B first.
    Matrix4d operator*(const Matrix4d& other) const;

    Vector3d TransformPoint(const Vector3d& point) const;
    // Rotation/scale part only: no translation.
    Vector3d TransformVector(const Vector3d& vector) const;
    Vector3d GetTranslation() const { return {m_v[3], m_v[7], m_v[11]}; }

    // Inverse of a rigid transform (rotation + translation): transposed rotation, rotated back
    // translation. Exact for rigid transforms only; the result is meaningless for others.
    Matrix4d InverseRigid() const;

private:
    double m_v[16];
};

} // namespace qolt
