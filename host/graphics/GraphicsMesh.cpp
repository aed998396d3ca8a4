// qolt::IGraphicsMesh: triangle meshes, their boxes and their moved copies.
#include "qolt/IGraphicsMesh.h"

#include "GraphicsCodecChecks.h"
#include "GraphicsGroupImpl.h"

#include "core/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qolt {

namespace {

// The box of points met one after another, with `value < lo ? value : lo` and
// `hi < value ? value : hi`, so a NaN coordinate never wins a comparison.
struct BoxGatherer {
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    double loX = kInf, loY = kInf, loZ = kInf;
    double hiX = -kInf, hiY = -kInf, hiZ = -kInf;

    void Add(double x, double y, double z)
    {
        loX = x < loX ? x : loX;
        loY = y < loY ? y : loY;
        loZ = z < loZ ? z : loZ;
        hiX = hiX < x ? x : hiX;
        hiY = hiY < y ? y : hiY;
        hiZ = hiZ < z ? z : hiZ;
    }
};

// Moves `count` vertices (x, y, z after one another) from `q` into `p`, which may be `q` itself,
// by the rows of the row-major matrix `v`, and gathers the box of the stored values into lo/hi.
// Every coordinate is computed in double as ((a*x + b*y) + c*z) + d and then stored in T; the
// box compares with `value < lo ? value : lo` and `hi < value ? value : hi`, so a NaN never wins.
template <typename T>
void TransformVerticesPlain(const T* q, T* p, std::size_t count, const double* v, double* lo, double* hi)
{
    const double m0 = v[0], m1 = v[1], m2 = v[2], m3 = v[3];
    const double m4 = v[4], m5 = v[5], m6 = v[6], m7 = v[7];
    const double m8 = v[8], m9 = v[9], m10 = v[10], m11 = v[11];
    BoxGatherer box;
    const std::size_t n = count * 3;
    for (std::size_t i = 0; i < n; i += 3) {
        const double x = q[i], y = q[i + 1], z = q[i + 2];
        const T tx = static_cast<T>(m0 * x + m1 * y + m2 * z + m3);
        const T ty = static_cast<T>(m4 * x + m5 * y + m6 * z + m7);
        const T tz = static_cast<T>(m8 * x + m9 * y + m10 * z + m11);
        p[i] = tx;
        p[i + 1] = ty;
        p[i + 2] = tz;
        box.Add(tx, ty, tz);
    }
    lo[0] = box.loX, lo[1] = box.loY, lo[2] = box.loZ;
    hi[0] = box.hiX, hi[1] = box.hiY, hi[2] = box.hiZ;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same arithmetic on eight float vertices at a time: the block is split into its x, y and z
// columns, each coordinate is computed in double in the plain loop's order of operations (no
// fused multiply-add) and the columns are put back in place. vminps/vmaxps keep their second
// operand when the comparison fails, the plain loop's rule for NaN; comparing the stored floats
// orders them as their doubles do. Each of the eight columns keeps its own box, so when the
// smallest (or largest) value of an axis is a zero met with both signs, which of the two the
// plain loop would have kept first is not known here: the caller then gathers the box again from
// the stored values. Returns false in that case.
#define CORVID_AVX2 __attribute__((target("avx2"), always_inline)) inline

// ((a*x + b*y) + c*z) + d in each lane.
CORVID_AVX2 __m256d RowProduct(__m256d a, __m256d b, __m256d c, __m256d d, __m256d x, __m256d y, __m256d z)
{
    __m256d r = _mm256_mul_pd(a, x);
    r = _mm256_add_pd(r, _mm256_mul_pd(b, y));
    r = _mm256_add_pd(r, _mm256_mul_pd(c, z));
    return _mm256_add_pd(r, d);
}

// True when no coordinate of the 24 is infinite, NaN or a negative zero. For such coordinates
// a row (1, 0, 0, d) gives exactly x + d: 1*x is x, 0*y and 0*z are zeros, and adding a zero
// to x changes nothing unless x is itself a negative zero.
CORVID_AVX2 bool OnlyPlainNumbers(__m256 a, __m256 b, __m256 c)
{
    const __m256i exponent = _mm256_set1_epi32(0x7f800000);
    const __m256i negativeZero = _mm256_set1_epi32(std::int32_t(0x80000000u));
    __m256i odd = _mm256_setzero_si256();
    for (const __m256 v : {a, b, c}) {
        const __m256i bits = _mm256_castps_si256(v);
        odd = _mm256_or_si256(odd, _mm256_cmpeq_epi32(_mm256_and_si256(bits, exponent), exponent));
        odd = _mm256_or_si256(odd, _mm256_cmpeq_epi32(bits, negativeZero));
    }
    return _mm256_testz_si256(odd, odd) != 0;
}

CORVID_AVX2 __m256 ToFloats(__m256d low, __m256d high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

__attribute__((target("avx2"))) bool TransformFloatsAvx2(const float* q, float* p, std::size_t count,
                                                           const double* v, double* lo, double* hi)
{
    const __m256d m0 = _mm256_set1_pd(v[0]), m1 = _mm256_set1_pd(v[1]), m2 = _mm256_set1_pd(v[2]),
                  m3 = _mm256_set1_pd(v[3]);
    const __m256d m4 = _mm256_set1_pd(v[4]), m5 = _mm256_set1_pd(v[5]), m6 = _mm256_set1_pd(v[6]),
                  m7 = _mm256_set1_pd(v[7]);
    const __m256d m8 = _mm256_set1_pd(v[8]), m9 = _mm256_set1_pd(v[9]), m10 = _mm256_set1_pd(v[10]),
                  m11 = _mm256_set1_pd(v[11]);
    // A move without rotation or scale: each row is (1, 0, 0, d) in its own column.
    const bool moveOnly = v[0] == 1 && v[5] == 1 && v[10] == 1 && v[1] == 0 && v[2] == 0 && v[4] == 0 &&
        v[6] == 0 && v[8] == 0 && v[9] == 0;
    const float kInf = std::numeric_limits<float>::infinity();
    __m256 loX = _mm256_set1_ps(kInf), loY = loX, loZ = loX;
    __m256 hiX = _mm256_set1_ps(-kInf), hiY = hiX, hiZ = hiX;
    const std::size_t blocks = count / 8;
    for (std::size_t b = 0; b < blocks; ++b, q += 24, p += 24) {
        // Lanes 0-3 hold vertices 0-3, lanes 4-7 vertices 4-7.
        const __m256 a03 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q)), _mm_loadu_ps(q + 12), 1);
        const __m256 a14 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q + 4)), _mm_loadu_ps(q + 16), 1);
        const __m256 a25 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q + 8)), _mm_loadu_ps(q + 20), 1);
        const __m256 xy = _mm256_shuffle_ps(a14, a25, _MM_SHUFFLE(2, 1, 3, 2));
        const __m256 yz = _mm256_shuffle_ps(a03, a14, _MM_SHUFFLE(1, 0, 2, 1));
        const __m256 x = _mm256_shuffle_ps(a03, xy, _MM_SHUFFLE(2, 0, 3, 0));
        const __m256 y = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256 z = _mm256_shuffle_ps(yz, a25, _MM_SHUFFLE(3, 0, 3, 1));

        const __m256d xl = _mm256_cvtps_pd(_mm256_castps256_ps128(x)), xh = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
        const __m256d yl = _mm256_cvtps_pd(_mm256_castps256_ps128(y)), yh = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
        const __m256d zl = _mm256_cvtps_pd(_mm256_castps256_ps128(z)), zh = _mm256_cvtps_pd(_mm256_extractf128_ps(z, 1));
        __m256 tx, ty, tz;
        if (moveOnly && OnlyPlainNumbers(a03, a14, a25)) {
            tx = ToFloats(_mm256_add_pd(xl, m3), _mm256_add_pd(xh, m3));
            ty = ToFloats(_mm256_add_pd(yl, m7), _mm256_add_pd(yh, m7));
            tz = ToFloats(_mm256_add_pd(zl, m11), _mm256_add_pd(zh, m11));
        } else {
            tx = ToFloats(RowProduct(m0, m1, m2, m3, xl, yl, zl), RowProduct(m0, m1, m2, m3, xh, yh, zh));
            ty = ToFloats(RowProduct(m4, m5, m6, m7, xl, yl, zl), RowProduct(m4, m5, m6, m7, xh, yh, zh));
            tz = ToFloats(RowProduct(m8, m9, m10, m11, xl, yl, zl), RowProduct(m8, m9, m10, m11, xh, yh, zh));
        }
        loX = _mm256_min_ps(tx, loX), loY = _mm256_min_ps(ty, loY), loZ = _mm256_min_ps(tz, loZ);
        hiX = _mm256_max_ps(tx, hiX), hiY = _mm256_max_ps(ty, hiY), hiZ = _mm256_max_ps(tz, hiZ);

        // Back to x, y, z after one another.
        const __m256 xyLow = _mm256_unpacklo_ps(tx, ty);   // x0 y0 x1 y1
        const __m256 zx = _mm256_shuffle_ps(tz, tx, _MM_SHUFFLE(1, 1, 0, 0)); // z0 z0 x1 x1
        const __m256 o03 = _mm256_shuffle_ps(xyLow, zx, _MM_SHUFFLE(2, 0, 1, 0));
        const __m256 yzLow = _mm256_unpacklo_ps(ty, tz);   // y0 z0 y1 z1
        const __m256 xyHigh = _mm256_unpackhi_ps(tx, ty);  // x2 y2 x3 y3
        const __m256 o14 = _mm256_shuffle_ps(yzLow, xyHigh, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256 zx2 = _mm256_shuffle_ps(tz, tx, _MM_SHUFFLE(3, 3, 2, 2)); // z2 z2 x3 x3
        const __m256 yzHigh = _mm256_unpackhi_ps(ty, tz);  // y2 z2 y3 z3
        const __m256 o25 = _mm256_shuffle_ps(zx2, yzHigh, _MM_SHUFFLE(3, 2, 2, 0));
        _mm_storeu_ps(p, _mm256_castps256_ps128(o03));
        _mm_storeu_ps(p + 4, _mm256_castps256_ps128(o14));
        _mm_storeu_ps(p + 8, _mm256_castps256_ps128(o25));
        _mm_storeu_ps(p + 12, _mm256_extractf128_ps(o03, 1));
        _mm_storeu_ps(p + 16, _mm256_extractf128_ps(o14, 1));
        _mm_storeu_ps(p + 20, _mm256_extractf128_ps(o25, 1));
    }
    double tailLo[3], tailHi[3];
    TransformVerticesPlain(q, p, count - blocks * 8, v, tailLo, tailHi);

    // The eight columns' boxes and the tail's, merged as the plain loop merges.
    alignas(32) float columns[6][8];
    _mm256_store_ps(columns[0], loX), _mm256_store_ps(columns[1], loY), _mm256_store_ps(columns[2], loZ);
    _mm256_store_ps(columns[3], hiX), _mm256_store_ps(columns[4], hiY), _mm256_store_ps(columns[5], hiZ);
    bool known = true;
    for (int axis = 0; axis < 6; ++axis) {
        const bool isLow = axis < 3;
        double value = isLow ? tailLo[axis] : tailHi[axis - 3];
        bool positiveZero = value == 0 && !std::signbit(value), negativeZero = value == 0 && std::signbit(value);
        for (int lane = 0; lane < 8; ++lane) {
            const double c = columns[axis][lane];
            value = isLow ? (c < value ? c : value) : (value < c ? c : value);
            positiveZero = positiveZero || (c == 0 && !std::signbit(c));
            negativeZero = negativeZero || (c == 0 && std::signbit(c));
        }
        if (value == 0 && positiveZero && negativeZero)
            known = false;
        (isLow ? lo[axis] : hi[axis - 3]) = value;
    }
    return known;
}

__attribute__((target("avx2"))) bool TransformDoublesAvx2(const double* q, double* p, std::size_t count,
                                                            const double* v, double* lo, double* hi)
{
    const __m256d c0 = _mm256_setr_pd(v[0], v[4], v[8], 0.0);
    const __m256d c1 = _mm256_setr_pd(v[1], v[5], v[9], 0.0);
    const __m256d c2 = _mm256_setr_pd(v[2], v[6], v[10], 0.0);
    const __m256d c3 = _mm256_setr_pd(v[3], v[7], v[11], 0.0);
    const double kInf = std::numeric_limits<double>::infinity();
    __m256d low = _mm256_set1_pd(kInf);
    __m256d high = _mm256_set1_pd(-kInf);
    for (std::size_t i = 0; i < count; ++i, q += 3, p += 3) {
        const __m256d x = _mm256_set1_pd(q[0]);
        const __m256d y = _mm256_set1_pd(q[1]);
        const __m256d z = _mm256_set1_pd(q[2]);
        __m256d r = _mm256_mul_pd(c0, x);
        r = _mm256_add_pd(r, _mm256_mul_pd(c1, y));
        r = _mm256_add_pd(r, _mm256_mul_pd(c2, z));
        r = _mm256_add_pd(r, c3);
        _mm_storeu_pd(p, _mm256_castpd256_pd128(r));
        _mm_store_sd(p + 2, _mm256_extractf128_pd(r, 1));
        low = _mm256_min_pd(r, low);
        high = _mm256_max_pd(r, high);
    }
    alignas(32) double l[4], h[4];
    _mm256_store_pd(l, low);
    _mm256_store_pd(h, high);
    lo[0] = l[0], lo[1] = l[1], lo[2] = l[2];
    hi[0] = h[0], hi[1] = h[1], hi[2] = h[2];
    return true;
}

bool HasAvx2()
{
    return cpu::UseVectorLoops(cpu::Feature::Avx2);
}

// False when lo/hi do not hold the box and it must be gathered from the stored values.
bool TransformVertices(const float* q, float* p, std::size_t count, const double* v, double* lo, double* hi)
{
    if (HasAvx2())
        return TransformFloatsAvx2(q, p, count, v, lo, hi);
    TransformVerticesPlain(q, p, count, v, lo, hi);
    return true;
}

bool TransformVertices(const double* q, double* p, std::size_t count, const double* v, double* lo, double* hi)
{
    if (HasAvx2())
        return TransformDoublesAvx2(q, p, count, v, lo, hi);
    TransformVerticesPlain(q, p, count, v, lo, hi);
    return true;
}
#else
template <typename T>
bool TransformVertices(const T* q, T* p, std::size_t count, const double* v, double* lo, double* hi)
{
    TransformVerticesPlain(q, p, count, v, lo, hi);
    return true;
}
#endif

// Triangle index arrays are never changed in place (a mesh takes a new array or keeps its own),
// so meshes with equal arrays can hold one: copies share theirs, and an array equal to one of
// the last few set on this thread is shared with it. A model's instances of one family then
// hold their family's indices once.
using SharedIndices = std::shared_ptr<const std::vector<std::uint32_t>>;

SharedIndices ShareIndices(std::vector<std::uint32_t> indices)
{
    if (indices.empty())
        return nullptr;
    // Larger arrays are rarely repeated, and comparing them would cost more than it saves.
    constexpr std::size_t kLargestShared = 4096;
    if (indices.size() > kLargestShared)
        return std::make_shared<const std::vector<std::uint32_t>>(std::move(indices));
    thread_local std::array<SharedIndices, 8> recent;
    thread_local std::size_t next = 0;
    for (const SharedIndices& r : recent) {
        if (r && r->size() == indices.size()
            && std::memcmp(r->data(), indices.data(), indices.size() * sizeof(std::uint32_t)) == 0)
            return r;
    }
    SharedIndices shared = std::make_shared<const std::vector<std::uint32_t>>(std::move(indices));
    recent[next] = shared;
    next = (next + 1) % recent.size();
    return shared;
}

const std::vector<std::uint32_t>& NoIndices()
{
    static const std::vector<std::uint32_t> none;
    return none;
}

class GraphicsMesh final : public graphics_detail::GraphicsNodeBase<IGraphicsMesh> {
public:
    GraphicsNodeType GetType() const override { return GraphicsNodeType::Mesh; }
    OwnerPtr<IGraphicsNode> Clone() const override { return NewOwner<GraphicsMesh>(*this); }
    OwnerPtr<IGraphicsNode> CloneTransformed(const Matrix4d& transform) const override
    {
        auto copy = NewOwner<GraphicsMesh>();
        copy->SetGraphicsStyleId(GetGraphicsStyleId());
        copy->SetGraphicsMaterialId(GetGraphicsMaterialId());
        copy->m_precision = m_precision;
        copy->m_indices = m_indices;
        if (m_precision == VertexPrecision::Float)
            copy->TransformArray(m_floats, copy->m_floats, transform);
        else
            copy->TransformArray(m_doubles, copy->m_doubles, transform);
        return copy;
    }
    Box3d GetBox() const override { return m_box; }

    void Transform(const Matrix4d& transform) override
    {
        if (m_precision == VertexPrecision::Float)
            TransformArray(m_floats, m_floats, transform);
        else
            TransformArray(m_doubles, m_doubles, transform);
    }

    void CollectReferencedElementIds(std::vector<ElementId>& ids) const override { CollectOwnIds(ids); }

    VertexPrecision GetVertexPrecision() const override { return m_precision; }
    bool SetVertices(std::vector<float> xyz) override
    {
        return TakeVertices(std::move(xyz), VertexPrecision::Float, m_floats, m_doubles);
    }
    bool SetVertices(std::vector<double> xyz) override
    {
        return TakeVertices(std::move(xyz), VertexPrecision::Double, m_doubles, m_floats);
    }
    std::size_t GetVertexCount() const override
    {
        return (m_precision == VertexPrecision::Float ? m_floats.size() : m_doubles.size()) / 3;
    }
    Vector3d GetVertex(std::size_t i) const override
    {
        if (m_precision == VertexPrecision::Float)
            return {m_floats[3 * i], m_floats[3 * i + 1], m_floats[3 * i + 2]};
        return {m_doubles[3 * i], m_doubles[3 * i + 1], m_doubles[3 * i + 2]};
    }
    const std::vector<float>& GetFloatVertices() const override { return m_floats; }
    const std::vector<double>& GetDoubleVertices() const override { return m_doubles; }

    bool SetTriangleIndices(std::vector<std::uint32_t> indices) override
    {
        if (indices.size() % 3 != 0)
            return false;
        m_indices = ShareIndices(std::move(indices));
        return true;
    }
    const std::vector<std::uint32_t>& GetTriangleIndices() const override { return m_indices ? *m_indices : NoIndices(); }
    std::size_t GetTriangleCount() const override { return GetTriangleIndices().size() / 3; }

    bool IsValid() const override
    {
        const std::size_t n = GetVertexCount();
        for (std::uint32_t i : GetTriangleIndices()) {
            if (i >= n)
                return false;
        }
        return true;
    }

    // Arrays a reader has checked, with the box it gathered while reading them.
    void AdoptChecked(std::vector<float> xyz, std::vector<std::uint32_t> indices, const Box3d& box)
    {
        m_precision = VertexPrecision::Float;
        m_floats = std::move(xyz);
        m_indices = ShareIndices(std::move(indices));
        m_box = box;
    }
    void AdoptChecked(std::vector<double> xyz, std::vector<std::uint32_t> indices, const Box3d& box)
    {
        m_precision = VertexPrecision::Double;
        m_doubles = std::move(xyz);
        m_indices = ShareIndices(std::move(indices));
        m_box = box;
    }

private:
    // Keeps whole vertices in the array of their precision and lets the other array's memory go.
    template <typename T, typename Other>
    bool TakeVertices(std::vector<T> xyz, VertexPrecision precision, std::vector<T>& kept, std::vector<Other>& dropped)
    {
        if (xyz.size() % 3 != 0)
            return false;
        m_precision = precision;
        kept = std::move(xyz);
        dropped = std::vector<Other>();
        m_box = BoxOf(kept);
        return true;
    }

    // The box MergePoint would give vertex by vertex (a NaN coordinate never wins a comparison),
    // in one tight pass over the array.
    template <typename T>
    static Box3d BoxOf(const std::vector<T>& xyz)
    {
        const std::size_t n = xyz.size() - xyz.size() % 3;
        if (n == 0)
            return Box3d();
        BoxGatherer b;
        const T* p = xyz.data();
        for (std::size_t i = 0; i < n; i += 3)
            b.Add(p[i], p[i + 1], p[i + 2]);
        if (b.loX <= b.hiX && b.loY <= b.hiY && b.loZ <= b.hiZ)
            return Box3d(Vector3d(b.loX, b.loY, b.loZ), Vector3d(b.hiX, b.hiY, b.hiZ));
        // An axis with no number at all: the empty box exactly as merging would leave it.
        Box3d box;
        for (std::size_t i = 0; i < n; i += 3)
            box.MergePoint(Vector3d(p[i], p[i + 1], p[i + 2]));
        return box;
    }

    // Computed in double for both precisions; the box follows the moved vertices exactly: it is
    // gathered from the stored values in the same pass, with BoxOf's comparisons.
    // Writes the moved vertices of `from` into `to` (the same vector for a move in place).
    template <typename T>
    void TransformArray(const std::vector<T>& from, std::vector<T>& to, const Matrix4d& m)
    {
        const std::size_t n = from.size() - from.size() % 3;
        double lo[3], hi[3];
        bool boxKnown = true;
        if (&to == &from) {
            if (n != 0)
                boxKnown = TransformVertices(from.data(), to.data(), n / 3, m.Data(), lo, hi);
        } else {
            // A copy is moved block by block through a small buffer and appended, so its memory is
            // written once: sizing the vector first would fill it with zeros only to overwrite
            // them. The blocks' boxes fold as the points do (the first of equal values stays), so
            // the box is the one a single pass gives.
            constexpr std::size_t kBlockVertices = 512; // a multiple of the kernel's eight
            T buffer[kBlockVertices * 3];
            to.clear();
            to.reserve(from.size());
            for (int k = 0; k < 3; ++k)
                lo[k] = std::numeric_limits<double>::infinity(), hi[k] = -std::numeric_limits<double>::infinity();
            for (std::size_t at = 0; at < n; at += kBlockVertices * 3) {
                const std::size_t count = std::min(kBlockVertices, (n - at) / 3);
                double blockLo[3], blockHi[3];
                boxKnown = TransformVertices(from.data() + at, buffer, count, m.Data(), blockLo, blockHi) && boxKnown;
                for (int k = 0; k < 3; ++k) {
                    lo[k] = blockLo[k] < lo[k] ? blockLo[k] : lo[k];
                    hi[k] = hi[k] < blockHi[k] ? blockHi[k] : hi[k];
                }
                to.insert(to.end(), buffer, buffer + count * 3);
            }
            to.resize(from.size()); // the values of an incomplete last vertex are zeros, as before
        }
        if (n == 0) {
            m_box = Box3d();
            return;
        }
        if (boxKnown && lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])
            m_box = Box3d(Vector3d(lo[0], lo[1], lo[2]), Vector3d(hi[0], hi[1], hi[2]));
        else
            m_box = BoxOf(to); // as merging point by point leaves it (an axis without any number, say)
    }

    VertexPrecision m_precision = VertexPrecision::Float;
    std::vector<float> m_floats;
    std::vector<double> m_doubles;
    SharedIndices m_indices; // null for none
    Box3d m_box;
};

} // namespace

OwnerPtr<IGraphicsMesh> IGraphicsMesh::Create()
{
    return NewOwner<GraphicsMesh>();
}

namespace graphics_detail {

OwnerPtr<IGraphicsMesh> NewCheckedMesh(std::vector<float> xyz, std::vector<std::uint32_t> indices, const Box3d& box)
{
    auto mesh = NewOwner<GraphicsMesh>();
    mesh->AdoptChecked(std::move(xyz), std::move(indices), box);
    return mesh;
}

OwnerPtr<IGraphicsMesh> NewCheckedMesh(std::vector<double> xyz, std::vector<std::uint32_t> indices, const Box3d& box)
{
    auto mesh = NewOwner<GraphicsMesh>();
    mesh->AdoptChecked(std::move(xyz), std::move(indices), box);
    return mesh;
}

} // namespace graphics_detail

} // namespace qolt
