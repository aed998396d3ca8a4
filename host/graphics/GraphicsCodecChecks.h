// The checks both forms of the graphics codec make, and their little-endian arrays.
#pragma once
// What the stream and the CBOR form of the graphics codec share: the checks a decoded value must
// pass in both forms (so that a file and a frame accept the same), and the little-endian array
// bytes both forms carry.
#include "GraphicsDecodeKernels.h"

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
// vertices, keep the loop free of branches and in vector registers.
template <typename T>
class CoordinateScan {
public:
    CoordinateScan()
    {
        std::fill(std::begin(m_lanes.lo), std::end(m_lanes.lo), std::numeric_limits<T>::infinity());
        std::fill(std::begin(m_lanes.hi), std::end(m_lanes.hi), -std::numeric_limits<T>::infinity());
        std::fill(std::begin(m_lanes.zero), std::end(m_lanes.zero), T(0));
    }

    // Copies n little-endian values from `from` to `to` and takes them in.
    void CopyIn(const char* from, T* to, std::size_t n, KernelPath path = FastestKernelPath())
    {
        CopyCoordinates(from, to, n, m_lanes, path);
        m_count += n;
    }

    bool AllFinite() const
    {
        for (T z : m_lanes.zero)
            if (!(z == T(0)))
                return false;
        return true;
    }

    // The box of the vertices, bit for bit the one the mesh gathers vertex by vertex from the
    // values copied in (`stored`, all of them); meaningful when AllFinite(). Each lane keeps the
    // first of equal values it met, but which lane met its value first is not known: when an
    // axis ends at a zero that lanes hold with both signs, the sign the vertex order gives is
    // found by going over that axis of the stored values again.
    Box3d GetBox(const T* stored) const
    {
        if (m_count < 3)
            return Box3d();
        double lo[3], hi[3];
        for (std::size_t axis = 0; axis < 3; ++axis) {
            lo[axis] = Merged(m_lanes.lo, axis, true, stored);
            hi[axis] = Merged(m_lanes.hi, axis, false, stored);
        }
        return Box3d(Vector3d(lo[0], lo[1], lo[2]), Vector3d(hi[0], hi[1], hi[2]));
    }

    const CoordinateLanes<T>& Lanes() const { return m_lanes; }

    static constexpr std::size_t kLanes = CoordinateLanes<T>::kLanes;

private:
    // The smallest (or largest) of an axis's lanes.
    double Merged(const T (&lanes)[kLanes], std::size_t axis, bool lowest, const T* stored) const
    {
        double value = lanes[axis];
        bool positiveZero = false, negativeZero = false;
        for (std::size_t k = axis; k < kLanes; k += 3) {
            const double x = lanes[k];
            value = lowest ? (x < value ? x : value) : (value < x ? x : value);
            positiveZero = positiveZero || (x == 0 && !std::signbit(x));
            negativeZero = negativeZero || (x == 0 && std::signbit(x));
        }
        if (!(value == 0 && positiveZero && negativeZero))
            return value;
        // x < v ? x : v keeps the first of equal values, as the mesh does.
        double first = lowest ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        for (std::size_t i = axis; i + (3 - axis) <= m_count; i += 3) {
            const double x = stored[i];
            first = lowest ? (x < first ? x : first) : (first < x ? x : first);
        }
        return first;
    }

    CoordinateLanes<T> m_lanes;
    std::size_t m_count = 0;
};

// The largest triangle index of an array given in blocks, so that the check that every index
// names a vertex needs no pass of its own.
class IndexScan {
public:
    // Copies n little-endian indices from `from` to `to` and takes them in.
    void CopyIn(const char* from, std::uint32_t* to, std::size_t n, KernelPath path = FastestKernelPath())
    {
        m_max = CopyIndices(from, to, n, m_max, path);
        m_any = m_any || n > 0;
    }
    bool AllBelow(std::size_t vertexCount) const { return !m_any || m_max < vertexCount; }
    std::uint32_t Largest() const { return m_max; }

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
