// The stream reader's copy-and-check loops, plain and AVX2.
#include "GraphicsDecodeKernels.h"

#include "core/CpuFeatures.h"

#include <QtEndian>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CORVID_DECODE_AVX2 1
#endif

namespace qolt::graphics_detail {

namespace {

template <typename T>
T ReadLittleEndian(const char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return qFromLittleEndian(v);
}

template <typename T>
void CopyCoordinatesPlain(const char* from, T* to, std::size_t n, CoordinateLanes<T>& lanes)
{
    constexpr std::size_t kLanes = CoordinateLanes<T>::kLanes;
    // The running values are worked on in locals: the lanes could alias `to` as far as the
    // compiler knows, and would be stored back after every value.
    T lo[kLanes], hi[kLanes], zero[kLanes];
    std::memcpy(lo, lanes.lo, sizeof lo);
    std::memcpy(hi, lanes.hi, sizeof hi);
    std::memcpy(zero, lanes.zero, sizeof zero);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) {
            const T x = ReadLittleEndian<T>(from + (i + k) * sizeof(T));
            to[i + k] = x;
            lo[k] = x < lo[k] ? x : lo[k];
            hi[k] = hi[k] < x ? x : hi[k];
            zero[k] += x * T(0);
        }
    }
    for (std::size_t k = 0; i < n; ++i, ++k) {
        const T x = ReadLittleEndian<T>(from + i * sizeof(T));
        to[i] = x;
        lo[k] = x < lo[k] ? x : lo[k];
        hi[k] = hi[k] < x ? x : hi[k];
        zero[k] += x * T(0);
    }
    std::memcpy(lanes.lo, lo, sizeof lo);
    std::memcpy(lanes.hi, hi, sizeof hi);
    std::memcpy(lanes.zero, zero, sizeof zero);
}

std::uint32_t CopyIndicesPlain(const char* from, std::uint32_t* to, std::size_t n, std::uint32_t largest)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = ReadLittleEndian<std::uint32_t>(from + i * sizeof x);
        to[i] = x;
        largest = x > largest ? x : largest;
    }
    return largest;
}

#ifdef CORVID_DECODE_AVX2
// vminpd/vminps give their first operand when it compares less and the second otherwise, and
// vmaxpd/vmaxps the first when it compares greater: x < lo ? x : lo and hi < x ? x : hi, the
// plain loop's rule for equal values, signed zeros and NaN. The products and sums are the same
// single operations (no fused multiply-add), so every lane ends with the plain loop's bits.
#define CORVID_AVX2_INLINE __attribute__((target("avx2"), always_inline)) static inline

// Four lanes of doubles are one 256-bit register ...
struct DoubleVector {
    using V = __m256d;
    CORVID_AVX2_INLINE V Load(const double* p) { return _mm256_loadu_pd(p); }
    CORVID_AVX2_INLINE void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
    CORVID_AVX2_INLINE V Zero() { return _mm256_setzero_pd(); }
    CORVID_AVX2_INLINE V Min(V a, V b) { return _mm256_min_pd(a, b); }
    CORVID_AVX2_INLINE V Max(V a, V b) { return _mm256_max_pd(a, b); }
    CORVID_AVX2_INLINE V AddProduct(V sum, V a, V b) { return _mm256_add_pd(sum, _mm256_mul_pd(a, b)); }
};

// ... and four lanes of floats one 128-bit register.
struct FloatVector {
    using V = __m128;
    CORVID_AVX2_INLINE V Load(const float* p) { return _mm_loadu_ps(p); }
    CORVID_AVX2_INLINE void Store(float* p, V v) { _mm_storeu_ps(p, v); }
    CORVID_AVX2_INLINE V Zero() { return _mm_setzero_ps(); }
    CORVID_AVX2_INLINE V Min(V a, V b) { return _mm_min_ps(a, b); }
    CORVID_AVX2_INLINE V Max(V a, V b) { return _mm_max_ps(a, b); }
    CORVID_AVX2_INLINE V AddProduct(V sum, V a, V b) { return _mm_add_ps(sum, _mm_mul_ps(a, b)); }
};

// Twelve lanes are three registers of four.
template <typename T, typename Vec>
__attribute__((target("avx2"))) void CopyCoordinatesAvx2(const char* from, T* to, std::size_t n, CoordinateLanes<T>& lanes)
{
    using V = typename Vec::V;
    V lo0 = Vec::Load(lanes.lo), lo1 = Vec::Load(lanes.lo + 4), lo2 = Vec::Load(lanes.lo + 8);
    V hi0 = Vec::Load(lanes.hi), hi1 = Vec::Load(lanes.hi + 4), hi2 = Vec::Load(lanes.hi + 8);
    V z0 = Vec::Load(lanes.zero), z1 = Vec::Load(lanes.zero + 4), z2 = Vec::Load(lanes.zero + 8);
    const V nought = Vec::Zero();
    const auto* q = reinterpret_cast<const T*>(from);
    std::size_t i = 0;
    for (; i + 12 <= n; i += 12) {
        const V x0 = Vec::Load(q + i), x1 = Vec::Load(q + i + 4), x2 = Vec::Load(q + i + 8);
        Vec::Store(to + i, x0);
        Vec::Store(to + i + 4, x1);
        Vec::Store(to + i + 8, x2);
        lo0 = Vec::Min(x0, lo0), lo1 = Vec::Min(x1, lo1), lo2 = Vec::Min(x2, lo2);
        hi0 = Vec::Max(x0, hi0), hi1 = Vec::Max(x1, hi1), hi2 = Vec::Max(x2, hi2);
        z0 = Vec::AddProduct(z0, x0, nought);
        z1 = Vec::AddProduct(z1, x1, nought);
        z2 = Vec::AddProduct(z2, x2, nought);
    }
    Vec::Store(lanes.lo, lo0), Vec::Store(lanes.lo + 4, lo1), Vec::Store(lanes.lo + 8, lo2);
    Vec::Store(lanes.hi, hi0), Vec::Store(lanes.hi + 4, hi1), Vec::Store(lanes.hi + 8, hi2);
    Vec::Store(lanes.zero, z0), Vec::Store(lanes.zero + 4, z1), Vec::Store(lanes.zero + 8, z2);
    // The last values of the array start again at lane 0, as in the plain loop.
    CopyCoordinatesPlain(from + i * sizeof(T), to + i, n - i, lanes);
}

// The largest index is an unsigned maximum, which comes out the same in any order.
__attribute__((target("avx2"))) std::uint32_t CopyIndicesAvx2(const char* from, std::uint32_t* to, std::size_t n,
                                                                std::uint32_t largest)
{
    const auto* q = reinterpret_cast<const __m256i*>(from);
    auto* p = reinterpret_cast<__m256i*>(to);
    __m256i m0 = _mm256_set1_epi32(int(largest)), m1 = m0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16, q += 2, p += 2) {
        const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
        _mm256_storeu_si256(p, a);
        _mm256_storeu_si256(p + 1, b);
        m0 = _mm256_max_epu32(m0, a);
        m1 = _mm256_max_epu32(m1, b);
    }
    m0 = _mm256_max_epu32(m0, m1);
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(m0), _mm256_extracti128_si256(m0, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    largest = std::uint32_t(_mm_cvtsi128_si32(m));
    return CopyIndicesPlain(from + i * sizeof(std::uint32_t), to + i, n - i, largest);
}
#endif

} // namespace

KernelPath FastestKernelPath()
{
    return cpu::UseVectorLoops(cpu::Feature::Avx2) ? KernelPath::Avx2 : KernelPath::Plain;
}

bool CanRun(KernelPath path)
{
    if (path == KernelPath::Plain)
        return true;
#ifdef CORVID_DECODE_AVX2
    return cpu::ProcessorHas(cpu::Feature::Avx2);
#else
    return false;
#endif
}

void CopyCoordinates(const char* from, double* to, std::size_t n, CoordinateLanes<double>& lanes, KernelPath path)
{
#ifdef CORVID_DECODE_AVX2
    if (path == KernelPath::Avx2)
        return CopyCoordinatesAvx2<double, DoubleVector>(from, to, n, lanes);
#endif
    (void)path;
    CopyCoordinatesPlain(from, to, n, lanes);
}

void CopyCoordinates(const char* from, float* to, std::size_t n, CoordinateLanes<float>& lanes, KernelPath path)
{
#ifdef CORVID_DECODE_AVX2
    if (path == KernelPath::Avx2)
        return CopyCoordinatesAvx2<float, FloatVector>(from, to, n, lanes);
#endif
    (void)path;
    CopyCoordinatesPlain(from, to, n, lanes);
}

std::uint32_t CopyIndices(const char* from, std::uint32_t* to, std::size_t n, std::uint32_t largest, KernelPath path)
{
#ifdef CORVID_DECODE_AVX2
    if (path == KernelPath::Avx2)
        return CopyIndicesAvx2(from, to, n, largest);
#endif
    (void)path;
    return CopyIndicesPlain(from, to, n, largest);
}

} // namespace qolt::graphics_detail
