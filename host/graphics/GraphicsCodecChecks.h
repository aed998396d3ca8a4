#pragma once
// What the stream and the CBOR form of the graphics codec share: the checks a decoded value must
// pass in both forms (so that a file and a frame accept the same), and the little-endian array
// bytes both forms carry.
#include "qolt/IGraphicsMesh.h"

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <cstring>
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
