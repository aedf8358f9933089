#pragma once

#include <cstdint>

class SamplesBuffer;

// Sums of squared differences and dot products over windows of 16-bit sample rings, and the
// float dot product of the FIR filter.
//
// A window of n elements covers N = n rounded up to a multiple of 8 elements and may wrap past
// its ring's end; it is cut into at most three pairs of non-wrapping segments. The first
// segment may run up to 7 elements into the ring's post-guard, which holds copies of the ring's
// first elements (every SamplesBuffer keeps 16 such elements).
//
// The 16-bit kernels are exact: differences are taken at full width (no 16-bit wrap), products
// and their sums in 64-bit integers (no pair-sum overflow). The float results are the exact
// integer sums rounded once to float, so they are the same with every instruction set.

// A ring seen as its element storage (one channel: one element is one frame).
struct RingOperand {
    const int16_t* first = nullptr;
    const int16_t* end = nullptr;  // one past the last element; the post-guard starts here
    int length = 0;                // elements in the ring

    RingOperand() = default;
    RingOperand(const int16_t* start, int elements) : first(start), end(start + elements), length(elements) {}
    explicit RingOperand(const SamplesBuffer& buffer);
};

struct SegmentPair {
    const int16_t* a = nullptr;
    const int16_t* b = nullptr;
    int length = 0;  // a multiple of 8, possibly 0
};

struct RingSegments {
    SegmentPair segment[3];
    // False when the window cannot be cut (a position outside its ring, n < 0, or a window
    // longer than either ring): all lengths are then 0.
    bool yValid = false;
};

RingSegments ringSegments(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                          const int16_t* positionB, int n);

// Block kernels over count elements from a and b (count is normally a multiple of 8; any
// other count is taken exactly). Unaligned operands are fine.
int64_t iiSumSquaredDifferences(const int16_t* a, const int16_t* b, int count);
int64_t iiDotProductInt16(const int16_t* a, const int16_t* b, int count);
float sumSquaredDifferences(const int16_t* a, const int16_t* b, int count);
float dotProductInt16(const int16_t* a, const int16_t* b, int count);

// Over the segments of two windows. An invalid window gives 0 and an assertion.
int64_t iiSumSquaredDifferencesOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                                         const int16_t* positionB, int n);
int64_t iiDotProductOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                              const int16_t* positionB, int n);
float sumSquaredDifferencesOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                                     const int16_t* positionB, int n);
float dotProductOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                          const int16_t* positionB, int n);
float sumSquaredDifferencesInRing(const RingOperand& ring, const int16_t* p, const int16_t* q, int n);
// With p == q: the sum of squares of the window.
float dotProductInRing(const RingOperand& ring, const int16_t* p, const int16_t* q, int n);

// Four float partial sums (element i into sum i mod 4) over the first 4*floor(n/4) elements,
// combined as ((s1 + s0) + s2) + s3 in extended precision; 0 when n < 4.
float dotProductFloat(const float* a, const float* b, int n);

// Instruction set of the 16-bit kernels, chosen from the processor at first use.
enum class KernelIsa { Scalar = 0, Sse2 = 1, Avx2 = 2 };
KernelIsa segmentKernelIsa();
const char* segmentKernelIsaName(KernelIsa isa);
// For tests and benchmarks: false (and no change) when the processor lacks the set.
bool selectSegmentKernelIsa(KernelIsa isa);
