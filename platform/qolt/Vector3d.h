// qolt::Vector3d: 3-D vectors and points.
#pragma once
#include <cmath>

namespace qolt {

// A 3-D vector or point of doubles in project coordinates.
class Vector3d {
public:
    constexpr Vector3d() = default;
    constexpr Vector3d(double x, double y, double z) : m_x(x), m_y(y), m_z(z) {}

    constexpr double X() const { return m_x; }
    constexpr double Y() const { return m_y; }
    constexpr double Z() const { return m_z; }
    void SetX(double v) { m_x = v; }
    void SetY(double v) { m_y = v; }
    void SetZ(double v) { m_z = v; }
    void Set(double x, double y, double z) { m_x = x; m_y = y; m_z = z; }

    static constexpr Vector3d Zero() { return {}; }

    // This and the other const operators return new vectors and leave both operands alone; += and
    // -= change the left one in place.
    constexpr Vector3d operator+(const Vector3d& o) const { return {m_x + o.m_x, m_y + o.m_y, m_z + o.m_z}; }
    constexpr Vector3d operator-(const Vector3d& o) const { return {m_x - o.m_x, m_y - o.m_y, m_z - o.m_z}; }
    constexpr Vector3d operator-() const { return {-m_x, -m_y, -m_z}; }
    constexpr Vector3d operator*(double s) const { return {m_x * s, m_y * s, m_z * s}; }
    Vector3d& operator+=(const Vector3d& o) { m_x += o.m_x; m_y += o.m_y; m_z += o.m_z; return *this; }
    Vector3d& operator-=(const Vector3d& o) { m_x -= o.m_x; m_y -= o.m_y; m_z -= o.m_z; return *this; }
    // Exact comparison without a tolerance: values that went through arithmetic can differ in the
    // last bit, so compare those with IsAlmostEqualTo.
    constexpr bool operator==(const Vector3d& o) const { return m_x == o.m_x && m_y == o.m_y && m_z == o.m_z; }
    constexpr bool operator!=(const Vector3d& o) const { return !(*this == o); }

    constexpr double Dot(const Vector3d& o) const { return m_x * o.m_x + m_y * o.m_y + m_z * o.m_z; }
    constexpr Vector3d Cross(const Vector3d& o) const
    {
        // X cross Y gives Z: (1,0,0) and (0,1,0) yield (0,0,1). Swapping the operands flips the
        // sign.
        return {m_y * o.m_z - m_z * o.m_y, m_z * o.m_x - m_x * o.m_z, m_x * o.m_y - m_y * o.m_x};
    }
    double Length() const { return std::sqrt(Dot(*this)); }
    Vector3d Normalized() const
    {
        const double l = Length();
        // A zero vector has no direction and comes back unchanged, which avoids dividing by zero.
        // (0,3,4) has length 5 and becomes (0,0.6,0.8).
        return l > 0 ? *this * (1.0 / l) : *this;
    }
    bool IsAlmostEqualTo(const Vector3d& o, double tol = 1e-9) const
    {
        // The tolerance is absolute and applies per axis, bounds included: with tol 1, an offset
        // of (1,1,1) passes although its length is about 1.73.
        return std::fabs(m_x - o.m_x) <= tol && std::fabs(m_y - o.m_y) <= tol && std::fabs(m_z - o.m_z) <= tol;
    }

private:
    double m_x = 0;
    double m_y = 0;
    double m_z = 0;
};

} // namespace qolt
