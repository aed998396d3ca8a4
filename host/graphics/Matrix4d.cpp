// qolt::Matrix4d: 4x4 transforms.
#include "qolt/Matrix4d.h"

#include <cmath>

namespace qolt {

// Stores a 4x4 transform as sixteen row-major doubles, with element (row, col) at row * 4 + col
// and the translation in 3, 7 and 11. Points are columns on the right. The factories, the product
// and the rigid inverse start from the identity made here and overwrite the entries they need.
Matrix4d::Matrix4d()
    : m_v{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
{
}

Matrix4d::Matrix4d(const double (&rowMajor)[16])
{
    for (int i = 0; i < 16; ++i)
        m_v[i] = rowMajor[i];
}

Matrix4d Matrix4d::MakeTranslate(const Vector3d& offset)
{
    Matrix4d m;
    m.m_v[3] = offset.X();
    m.m_v[7] = offset.Y();
    m.m_v[11] = offset.Z();
    return m;
}

Matrix4d Matrix4d::MakeRotateZ(double radians)
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    Matrix4d m;
    m.m_v[0] = c;
    m.m_v[1] = -s;
    m.m_v[4] = s;
    m.m_v[5] = c;
    return m;
}

bool Matrix4d::IsIdentity(double tolerance) const
{
    return IsAlmostEqualTo(Matrix4d(), tolerance);
}

bool Matrix4d::IsAlmostEqualTo(const Matrix4d& other, double tolerance) const
{
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that a NaN difference counts as unequal; equal infinities
        // also fail here, though operator== accepts them.
        if (!(std::fabs(m_v[i] - other.m_v[i]) <= tolerance))
            return false;
    }
    return true;
}

bool Matrix4d::operator==(const Matrix4d& other) const
{
    for (int i = 0; i < 16; ++i) {
        if (m_v[i] != other.m_v[i])
            return false;
    }
    return true;
}

// The right operand acts first: MakeTranslate((5,0,0)) * MakeRotateZ(pi/2) takes (1,0,0) to about
// (5,1,0), the reverse order to about (0,6,0).
Matrix4d Matrix4d::operator*(const Matrix4d& other) const
{
    Matrix4d r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m_v[row * 4 + k] * other.m_v[k * 4 + col];
            r.m_v[row * 4 + col] = sum;
        }
    }
    return r;
}

Vector3d Matrix4d::TransformPoint(const Vector3d& p) const
{
    // The bottom row is ignored and there is no divide by w.
    return {m_v[0] * p.X() + m_v[1] * p.Y() + m_v[2] * p.Z() + m_v[3],
            m_v[4] * p.X() + m_v[5] * p.Y() + m_v[6] * p.Z() + m_v[7],
            m_v[8] * p.X() + m_v[9] * p.Y() + m_v[10] * p.Z() + m_v[11]};
}

Vector3d Matrix4d::TransformVector(const Vector3d& v) const
{
    return {m_v[0] * v.X() + m_v[1] * v.Y() + m_v[2] * v.Z(),
            m_v[4] * v.X() + m_v[5] * v.Y() + m_v[6] * v.Z(),
            m_v[8] * v.X() + m_v[9] * v.Y() + m_v[10] * v.Z()};
}

// Holds only for an orthonormal upper 3x3, whose transpose is its inverse; a scale of 2 would stay
// 2.
Matrix4d Matrix4d::InverseRigid() const
{
    Matrix4d r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            r.m_v[row * 4 + col] = m_v[col * 4 + row];
    }
    // Needs the transposed block filled in above, since the inverse of R*p + t moves by -(R^T *
    // t).
    const Vector3d t = r.TransformVector(GetTranslation());
    r.m_v[3] = -t.X();
    r.m_v[7] = -t.Y();
    r.m_v[11] = -t.Z();
    return r;
}

} // namespace qolt
