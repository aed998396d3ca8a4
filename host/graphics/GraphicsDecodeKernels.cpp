// The stream reader's copy-and-check loops, plain and AVX2.
#include "GraphicsDecodeKernels.h"

#include "core/CpuFeatures.h"

#include <QtEndian>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set only where the compiler has the target attribute and __builtin_cpu_supports. x86-64 is
// little-endian, so the vector loops can load values without swapping bytes.
#define CORVID_DECODE_AVX2 1
#endif

namespace qolt::graphics_detail {

namespace {

// The memcpy is needed because `at` may have any alignment. The bytes are swapped only on a
// big-endian host.
template <typename T>
T ReadLittleEndian(const char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return qFromLittleEndian(v);
}

// Value i goes to lane i % 12, and since 12 is a multiple of 3 a lane keeps to one axis: value 13
// is the y of vertex 4 and lands in lane 1, also a y lane. The lanes are continued, not reset, so
// the caller must set them before the first block.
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
            // x * 0 is a zero for a finite x and NaN for an infinity or NaN, and a NaN stays in
            // the sum. The minima and maxima can't show a NaN, because both comparisons are false
            // for it and leave lo and hi as they were.
            zero[k] += x * T(0);
        }
    }
    // Fewer than 12 values are left here, so k stays within the lanes. With n = 30 the blocks
    // cover 24 values and the last 6 go to lanes 0 to 5.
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
// Four lanes at a time, written with the compiler's vector types: the comparisons select lane by
// lane exactly as the plain loop does (x < lo ? x : lo, hi < x ? x : hi, the rule for equal
// values, signed zeros and NaN; vminpd/vminps and vmaxpd/vmaxps do the same), and the products
// and sums are the same single operations (no fused multiply-add), so every lane ends with the
// plain loop's bits. Twelve lanes are three such vectors, which the unrolled loops keep in
// registers.
template <typename V>
__attribute__((target("avx2"), always_inline)) inline V LoadLanes(const void* at)
{
    V v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename V>
__attribute__((target("avx2"), always_inline)) inline void StoreLanes(void* at, const V& v)
{
    std::memcpy(at, &v, sizeof v);
}

template <typename T>
__attribute__((target("avx2"))) void CopyCoordinatesAvx2(const char* from, T* to, std::size_t n, CoordinateLanes<T>& lanes)
{
    typedef T V __attribute__((vector_size(4 * sizeof(T))));
    V lo[3], hi[3], zero[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        lo[k] = LoadLanes<V>(lanes.lo + 4 * k);
        hi[k] = LoadLanes<V>(lanes.hi + 4 * k);
        zero[k] = LoadLanes<V>(lanes.zero + 4 * k);
    }
    const V nought = {};
    std::size_t i = 0;
    for (; i + 12 <= n; i += 12) {
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const V x = LoadLanes<V>(from + (i + 4 * k) * sizeof(T));
            StoreLanes(to + i + 4 * k, x);
            lo[k] = x < lo[k] ? x : lo[k];
            hi[k] = hi[k] < x ? x : hi[k];
            zero[k] = zero[k] + x * nought;
        }
    }
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        StoreLanes(lanes.lo + 4 * k, lo[k]);
        StoreLanes(lanes.hi + 4 * k, hi[k]);
        StoreLanes(lanes.zero + 4 * k, zero[k]);
    }
    // The last values of the array start again at lane 0, as in the plain loop.
    CopyCoordinatesPlain(from + i * sizeof(T), to + i, n - i, lanes);
}

// The largest index is an unsigned maximum, which comes out the same in any order.
__attribute__((target("avx2"))) std::uint32_t CopyIndicesAvx2(const char* from, std::uint32_t* to, std::size_t n,
                                                                std::uint32_t largest)
{
    const auto* q = reinterpret_cast<const __m256i*>(from);
    auto* p = reinterpret_cast<__m256i*>(to);
    // Both accumulators start at `largest`, so it takes part in the result even when no block
    // runs. The cast to int only carries the bits: 4294967295 is passed as -1, and the epu32
    // maximum reads it as unsigned again.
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
    // Eight lanes are folded to four, then two, then one. For 3, 9, 4, 7 swapping the halves gives
    // 4, 7, 3, 9 and the maximum 4, 9, 4, 9; swapping neighbours then brings 9 into every lane,
    // and lane 0 is read.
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

namespace {
template <typename T>
void CopyCoordinatesOn(const char* from, T* to, std::size_t n, CoordinateLanes<T>& lanes, KernelPath path)
{
#ifdef CORVID_DECODE_AVX2
    if (path == KernelPath::Avx2)
        return CopyCoordinatesAvx2<T>(from, to, n, lanes);
#endif
    (void)path;
    CopyCoordinatesPlain(from, to, n, lanes);
}
} // namespace

void CopyCoordinates(const char* from, double* to, std::size_t n, CoordinateLanes<double>& lanes, KernelPath path)
{
    CopyCoordinatesOn(from, to, n, lanes, path);
}

void CopyCoordinates(const char* from, float* to, std::size_t n, CoordinateLanes<float>& lanes, KernelPath path)
{
    CopyCoordinatesOn(from, to, n, lanes, path);
}

// The same condition on path holds as for CopyCoordinates.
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
