#pragma once
// What the stream and the CBOR form of the graphics codec share: the checks a decoded value must
// pass in both forms (so that a file and a frame accept the same), and the little-endian array
// bytes both forms carry.
#include "qolt/Box3d.h"
#include "qolt/IGraphicsMesh.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

namespace qolt::graphics_detail {

template <typename R>
R Fail(std::wstring* error, const std::wstring& reason)
{
    if (error)
        *error = reason;
    return R();
}

inline bool AllFinite(const double* v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i]))
            return false;
    }
    return true;
}

template <typename T>
bool AllFinite(const std::vector<T>& v)
{
    for (T x : v) {
        if (!std::isfinite(x))
            return false;
    }
    return true;
}

inline bool UsableBoxCorners(const double (&v)[6])
{
    return AllFinite(v, 6) && v[0] <= v[3] && v[1] <= v[4] && v[2] <= v[5];
}

// The checks both forms make on a decoded mesh, so that a file and a frame accept the same.
inline bool CheckMesh(const IGraphicsMesh& mesh, std::wstring* error)
{
    const bool finite = mesh.GetVertexPrecision() == VertexPrecision::Float ? AllFinite(mesh.GetFloatVertices())
                                                                             : AllFinite(mesh.GetDoubleVertices());
    if (!finite)
        return Fail<bool>(error, L"mesh vertex coordinate is not a finite number");
    if (!mesh.IsValid())
        return Fail<bool>(error, L"mesh triangle index names no vertex");
    return true;
}

// Reads little-endian T values where the bytes lie, at any alignment, so that a vector is built
// straight from wire or file bytes: one pass, no zero-filled storage to overwrite.
template <typename T>
class LittleEndianReader {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    explicit LittleEndianReader(const char* at) : m_at(at) {}
    T operator*() const
    {
        T v;
        std::memcpy(&v, m_at, sizeof v);
        return qFromLittleEndian(v);
    }
    T operator[](difference_type n) const { return *(*this + n); }
    LittleEndianReader& operator++()
    {
        m_at += sizeof(T);
        return *this;
    }
    LittleEndianReader operator++(int)
    {
        LittleEndianReader before = *this;
        ++*this;
        return before;
    }
    LittleEndianReader& operator--()
    {
        m_at -= sizeof(T);
        return *this;
    }
    LittleEndianReader operator--(int)
    {
        LittleEndianReader before = *this;
        --*this;
        return before;
    }
    LittleEndianReader& operator+=(difference_type n)
    {
        m_at += n * difference_type(sizeof(T));
        return *this;
    }
    LittleEndianReader& operator-=(difference_type n) { return *this += -n; }
    LittleEndianReader operator+(difference_type n) const { return LittleEndianReader(*this) += n; }
    LittleEndianReader operator-(difference_type n) const { return LittleEndianReader(*this) -= n; }
    difference_type operator-(const LittleEndianReader& o) const { return (m_at - o.m_at) / difference_type(sizeof(T)); }
    bool operator==(const LittleEndianReader& o) const { return m_at == o.m_at; }
    bool operator!=(const LittleEndianReader& o) const { return m_at != o.m_at; }
    bool operator<(const LittleEndianReader& o) const { return m_at < o.m_at; }

private:
    const char* m_at;
};

// Appends count values read from data (count * sizeof(T) bytes) to v.
template <typename T>
void AppendLittleEndian(std::vector<T>& v, const char* data, std::size_t count)
{
    v.insert(v.end(), LittleEndianReader<T>(data), LittleEndianReader<T>(data + count * sizeof(T)));
}

// What a reader learns about a coordinate array (x, y, z per vertex) while it copies it in, so
// that the copy is the only pass over it: whether every value is a finite number, and the box
// of the vertices. The values are given in blocks that start at a multiple of 12 values (the
// last may be shorter); twelve running minima and maxima, one per position in a run of four
// vertices, keep the loop free of branches and let the compiler use vector registers.
template <typename T>
class CoordinateScan {
public:
    CoordinateScan()
    {
        std::fill(std::begin(m_lo), std::end(m_lo), std::numeric_limits<T>::infinity());
        std::fill(std::begin(m_hi), std::end(m_hi), -std::numeric_limits<T>::infinity());
    }

    void Add(const T* p, std::size_t n)
    {
        // The running values are worked on in locals: the members could alias p as far as the
        // compiler knows, and would be stored back after every value.
        T lo[kLanes], hi[kLanes], zero[kLanes];
        std::copy(std::begin(m_lo), std::end(m_lo), lo);
        std::copy(std::begin(m_hi), std::end(m_hi), hi);
        std::copy(std::begin(m_zero), std::end(m_zero), zero);
        std::size_t i = 0;
        for (; i + kLanes <= n; i += kLanes) {
            for (std::size_t k = 0; k < kLanes; ++k) {
                const T x = p[i + k];
                lo[k] = x < lo[k] ? x : lo[k];
                hi[k] = hi[k] < x ? x : hi[k];
                // x * 0 is 0 for a finite x and NaN otherwise; NaN stays NaN in the sum.
                zero[k] += x * T(0);
            }
        }
        for (std::size_t k = 0; i < n; ++i, ++k) {
            const T x = p[i];
            lo[k] = x < lo[k] ? x : lo[k];
            hi[k] = hi[k] < x ? x : hi[k];
            zero[k] += x * T(0);
        }
        std::copy(lo, lo + kLanes, m_lo);
        std::copy(hi, hi + kLanes, m_hi);
        std::copy(zero, zero + kLanes, m_zero);
        m_count += n;
    }

    bool AllFinite() const
    {
        for (T z : m_zero)
            if (!(z == T(0)))
                return false;
        return true;
    }

    // The box of the vertices; meaningful when AllFinite().
    Box3d GetBox() const
    {
        if (m_count < 3)
            return Box3d();
        double lo[3] = {m_lo[0], m_lo[1], m_lo[2]}, hi[3] = {m_hi[0], m_hi[1], m_hi[2]};
        for (std::size_t k = 3; k < kLanes; ++k) {
            lo[k % 3] = std::min(lo[k % 3], double(m_lo[k]));
            hi[k % 3] = std::max(hi[k % 3], double(m_hi[k]));
        }
        return Box3d(Vector3d(lo[0], lo[1], lo[2]), Vector3d(hi[0], hi[1], hi[2]));
    }

    static constexpr std::size_t kLanes = 12;

private:
    T m_lo[kLanes];
    T m_hi[kLanes];
    T m_zero[kLanes] = {};
    std::size_t m_count = 0;
};

// The largest triangle index of an array given in blocks, so that the check that every index
// names a vertex needs no pass of its own.
class IndexScan {
public:
    void Add(const std::uint32_t* p, std::size_t n)
    {
        std::uint32_t m = m_max;
        for (std::size_t i = 0; i < n; ++i)
            m = p[i] > m ? p[i] : m;
        m_max = m;
        m_any = m_any || n > 0;
    }
    bool AllBelow(std::size_t vertexCount) const { return !m_any || m_max < vertexCount; }

private:
    std::uint32_t m_max = 0;
    bool m_any = false;
};

// A mesh made of arrays a reader has checked already: sizes multiples of 3, every coordinate
// finite, every index below the vertex count, and box the box of the vertices.
OwnerPtr<IGraphicsMesh> NewCheckedMesh(std::vector<float> xyz, std::vector<std::uint32_t> indices, const Box3d& box);
OwnerPtr<IGraphicsMesh> NewCheckedMesh(std::vector<double> xyz, std::vector<std::uint32_t> indices, const Box3d& box);

template <typename T>
bool FromLittleEndianBytes(const char* data, std::size_t bytes, std::vector<T>& out)
{
    if (bytes % sizeof(T) != 0)
        return false;
    std::vector<T> v;
    AppendLittleEndian(v, data, bytes / sizeof(T));
    out.swap(v);
    return true;
}

template <typename T>
QByteArray ToLittleEndianBytes(const std::vector<T>& v)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size() * sizeof(T)));
#else
    QByteArray bytes(int(v.size() * sizeof(T)), Qt::Uninitialized);
    for (std::size_t i = 0; i < v.size(); ++i)
        qToLittleEndian(v[i], bytes.data() + i * sizeof(T));
    return bytes;
#endif
}

} // namespace qolt::graphics_detail
