#include "qolt/IGraphicsMesh.h"

#include "GraphicsCodecChecks.h"
#include "GraphicsGroupImpl.h"

#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qolt {

namespace {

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
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double loX = kInf, loY = kInf, loZ = kInf;
    double hiX = -kInf, hiY = -kInf, hiZ = -kInf;
    const std::size_t n = count * 3;
    for (std::size_t i = 0; i < n; i += 3) {
        const double x = q[i], y = q[i + 1], z = q[i + 2];
        const T tx = static_cast<T>(m0 * x + m1 * y + m2 * z + m3);
        const T ty = static_cast<T>(m4 * x + m5 * y + m6 * z + m7);
        const T tz = static_cast<T>(m8 * x + m9 * y + m10 * z + m11);
        p[i] = tx;
        p[i + 1] = ty;
        p[i + 2] = tz;
        const double bx = tx, by = ty, bz = tz;
        loX = bx < loX ? bx : loX;
        loY = by < loY ? by : loY;
        loZ = bz < loZ ? bz : loZ;
        hiX = hiX < bx ? bx : hiX;
        hiY = hiY < by ? by : hiY;
        hiZ = hiZ < bz ? bz : hiZ;
    }
    lo[0] = loX, lo[1] = loY, lo[2] = loZ;
    hi[0] = hiX, hi[1] = hiY, hi[2] = hiZ;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same arithmetic, one vertex per 256-bit register (x, y, z and an unused lane): each lane
// does the plain loop's operations in its order, without fused multiply-add, so the stored values
// and the box are bit for bit the plain loop's. vminpd/vmaxpd keep their second operand when a
// comparison fails, which is the plain loop's NaN and signed-zero rule.
__attribute__((target("avx2"))) void TransformFloatsAvx2(const float* q, float* p, std::size_t count,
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
        const __m256d x = _mm256_set1_pd(double(q[0]));
        const __m256d y = _mm256_set1_pd(double(q[1]));
        const __m256d z = _mm256_set1_pd(double(q[2]));
        __m256d r = _mm256_mul_pd(c0, x);
        r = _mm256_add_pd(r, _mm256_mul_pd(c1, y));
        r = _mm256_add_pd(r, _mm256_mul_pd(c2, z));
        r = _mm256_add_pd(r, c3);
        const __m128 f = _mm256_cvtpd_ps(r);
        // Exactly three floats: in place, the next vertex's x follows.
        _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(f));
        _mm_store_ss(p + 2, _mm_movehl_ps(f, f));
        const __m256d b = _mm256_cvtps_pd(f);
        low = _mm256_min_pd(b, low);
        high = _mm256_max_pd(b, high);
    }
    alignas(32) double l[4], h[4];
    _mm256_store_pd(l, low);
    _mm256_store_pd(h, high);
    lo[0] = l[0], lo[1] = l[1], lo[2] = l[2];
    hi[0] = h[0], hi[1] = h[1], hi[2] = h[2];
}

__attribute__((target("avx2"))) void TransformDoublesAvx2(const double* q, double* p, std::size_t count,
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
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void TransformVertices(const float* q, float* p, std::size_t count, const double* v, double* lo, double* hi)
{
    if (HasAvx2())
        TransformFloatsAvx2(q, p, count, v, lo, hi);
    else
        TransformVerticesPlain(q, p, count, v, lo, hi);
}

void TransformVertices(const double* q, double* p, std::size_t count, const double* v, double* lo, double* hi)
{
    if (HasAvx2())
        TransformDoublesAvx2(q, p, count, v, lo, hi);
    else
        TransformVerticesPlain(q, p, count, v, lo, hi);
}
#else
template <typename T>
void TransformVertices(const T* q, T* p, std::size_t count, const double* v, double* lo, double* hi)
{
    TransformVerticesPlain(q, p, count, v, lo, hi);
}
#endif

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
        if (xyz.size() % 3 != 0)
            return false;
        m_precision = VertexPrecision::Float;
        m_floats = std::move(xyz);
        m_doubles = std::vector<double>();
        m_box = BoxOf(m_floats);
        return true;
    }
    bool SetVertices(std::vector<double> xyz) override
    {
        if (xyz.size() % 3 != 0)
            return false;
        m_precision = VertexPrecision::Double;
        m_doubles = std::move(xyz);
        m_floats = std::vector<float>();
        m_box = BoxOf(m_doubles);
        return true;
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
        m_indices = std::move(indices);
        return true;
    }
    const std::vector<std::uint32_t>& GetTriangleIndices() const override { return m_indices; }
    std::size_t GetTriangleCount() const override { return m_indices.size() / 3; }

    bool IsValid() const override
    {
        const std::size_t n = GetVertexCount();
        for (std::uint32_t i : m_indices) {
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
        m_indices = std::move(indices);
        m_box = box;
    }
    void AdoptChecked(std::vector<double> xyz, std::vector<std::uint32_t> indices, const Box3d& box)
    {
        m_precision = VertexPrecision::Double;
        m_doubles = std::move(xyz);
        m_indices = std::move(indices);
        m_box = box;
    }

private:
    // The box MergePoint would give vertex by vertex (a NaN coordinate never wins a comparison),
    // in one tight pass over the array.
    template <typename T>
    static Box3d BoxOf(const std::vector<T>& xyz)
    {
        const std::size_t n = xyz.size() - xyz.size() % 3;
        if (n == 0)
            return Box3d();
        constexpr double kInf = std::numeric_limits<double>::infinity();
        double loX = kInf, loY = kInf, loZ = kInf;
        double hiX = -kInf, hiY = -kInf, hiZ = -kInf;
        const T* p = xyz.data();
        for (std::size_t i = 0; i < n; i += 3) {
            const double x = p[i], y = p[i + 1], z = p[i + 2];
            loX = x < loX ? x : loX;
            loY = y < loY ? y : loY;
            loZ = z < loZ ? z : loZ;
            hiX = hiX < x ? x : hiX;
            hiY = hiY < y ? y : hiY;
            hiZ = hiZ < z ? z : hiZ;
        }
        if (loX <= hiX && loY <= hiY && loZ <= hiZ)
            return Box3d(Vector3d(loX, loY, loZ), Vector3d(hiX, hiY, hiZ));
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
        if (&to != &from)
            to.resize(from.size());
        const std::size_t n = to.size() - to.size() % 3;
        if (n == 0) {
            m_box = Box3d();
            return;
        }
        double lo[3], hi[3];
        TransformVertices(from.data(), to.data(), n / 3, m.Data(), lo, hi);
        if (lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])
            m_box = Box3d(Vector3d(lo[0], lo[1], lo[2]), Vector3d(hi[0], hi[1], hi[2]));
        else
            m_box = BoxOf(to); // an axis without any number: as merging point by point leaves it
    }

    VertexPrecision m_precision = VertexPrecision::Float;
    std::vector<float> m_floats;
    std::vector<double> m_doubles;
    std::vector<std::uint32_t> m_indices;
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
