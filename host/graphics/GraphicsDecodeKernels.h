// The stream reader's copy-and-check loops, plain and vector.
#pragma once
// The stream reader's inner loops: each copies little-endian values from where they lie (any
// alignment) into an array, and folds in the same pass what the reader checks of them, so that
// reading a mesh's arrays costs one pass over them. The plain loops define the results; the
// vector loops give the same bits and are taken when the processor has them.
#include <cstddef>
#include <cstdint>

namespace qolt::graphics_detail {

enum class KernelPath { Plain, Avx2 };

// The path the reader takes: the vector one where the processor has it, unless the plain loops
// are asked for (see core/CpuFeatures.h).
KernelPath FastestKernelPath();
// Whether path can run on this processor (the tests compare the two paths).
bool CanRun(KernelPath path);

// Twelve running minima, maxima and sums of x * 0 of a coordinate array, one per position in a
// run of four vertices. Blocks given to CopyCoordinates start at a multiple of 12 values.
template <typename T>
struct CoordinateLanes {
    static constexpr std::size_t kLanes = 12;
    T lo[kLanes];
    T hi[kLanes];
    T zero[kLanes];
};

// Copies n values from `from` to `to` and folds each into lanes: lo = x < lo ? x : lo,
// hi = hi < x ? x : hi, zero += x * 0 (which stays 0 for finite values only; past any other it
// is a NaN, whose sign and payload may differ between the loops: only its being 0 or not counts).
void CopyCoordinates(const char* from, double* to, std::size_t n, CoordinateLanes<double>& lanes, KernelPath path);
void CopyCoordinates(const char* from, float* to, std::size_t n, CoordinateLanes<float>& lanes, KernelPath path);

// Copies n indices from `from` to `to`; returns the largest of them and `largest`.
std::uint32_t CopyIndices(const char* from, std::uint32_t* to, std::size_t n, std::uint32_t largest, KernelPath path);

} // namespace qolt::graphics_detail
