/*
 * Computes exact sums of squared differences and dot products of 16-bit samples, over plain arrays
 * or over windows that wrap in rings, plus a float dot product. A ring call goes through
 * overRings, which has ringSegments cut the two windows into pieces that are contiguous in both
 * rings and adds up the block kernel's result for the pieces. The block functions pick the AVX2,
 * SSE2 or scalar kernel from gIsa, which is filled on first use or set by selectSegmentKernelIsa.
 * A vector kernel passes its leftover elements to the next narrower one, ending in scalar code.
 * The 16-bit kernels agree to the last bit, so the selection affects speed and not results.
 */
#include "audio/analysis/SegmentKernels.h"

#include <atomic>
#include <cstdlib>

#include "audio/buffers/SamplesBuffer.h"
#include "shell/base/NuvAssert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NUV_KERNELS_X86 1
#endif

// Points into the buffer's own storage without copying, so the buffer must outlive the operand.
// Taking iFrames as the element count holds for mono buffers, where one frame is one int16_t.
RingOperand::RingOperand(const SamplesBuffer& buffer)
    : first(reinterpret_cast<const int16_t*>(buffer.pbStart)),
      end(reinterpret_cast<const int16_t*>(buffer.pbEnd)),
      length(buffer.iFrames) {}

namespace {

// Adds 7 and clears the low three bits: 13 gives 20 and then 16, while 16 stays 16.
inline int roundUp8(int64_t n) { return int((n + 7) & ~int64_t(7)); }

// Scalar forms: the fallback, the tails of the vector forms and the reference of the tests.
int64_t ssdScalar(const int16_t* a, const int16_t* b, int64_t n) {
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        // Widened before subtracting: 32767 - (-32768) is 65535, and its square, 4294836225, does
        // not fit a signed 32-bit integer.
        int64_t d = int64_t(a[i]) - b[i];
        sum += d * d;
    }
    return sum;
}

int64_t dotScalar(const int16_t* a, const int16_t* b, int64_t n) {
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += int64_t(a[i]) * b[i];
    return sum;
}

#ifdef NUV_KERNELS_X86

inline uint64_t sumLanes64(__m128i v) {
    // _mm_store_si128 needs a 16-byte aligned target, hence the alignas.
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
}

inline uint64_t sumLanes32(__m128i v) {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    // The first lane is widened so that the whole sum is done in 64 bits and cannot wrap at 32.
    return uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// |a - b| is exact as an unsigned 16-bit number: max - min with wrap. With u = 2q + r
// (q = u >> 1 fits a signed 16-bit lane, r = u & 1): u^2 = 4(q^2 + qr) + r. The pair sums of
// q^2 + qr stay below 2^31, so each 32-bit lane is widened to 64 bits once per step.
int64_t ssdSse2(const int16_t* a, const int16_t* b, int64_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    __m128i acc0 = zero, acc1 = zero, accR = zero;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // For 32767 and -32768 the subtraction wraps to the bit pattern of 65535. Then q = 32767
        // and r = 1, q^2 + qr = 1073709056, and 4 times that plus 1 is 4294836225, which is 65535
        // squared.
        __m128i u = _mm_sub_epi16(_mm_max_epi16(va, vb), _mm_min_epi16(va, vb));
        __m128i q = _mm_srli_epi16(u, 1);
        __m128i r = _mm_and_si128(u, one);
        __m128i t = _mm_add_epi32(_mm_madd_epi16(q, q), _mm_madd_epi16(q, r));
        // A 32-bit lane grows by at most 2 per step of 8 elements, so with the int counts of the
        // public functions it stays below 2^30 and needs no widening.
        accR = _mm_add_epi32(accR, _mm_madd_epi16(r, one));
        // Interleaving with zero is a zero extension to 64 bits, correct here because t is not
        // negative.
        acc0 = _mm_add_epi64(acc0, _mm_unpacklo_epi32(t, zero));
        acc1 = _mm_add_epi64(acc1, _mm_unpackhi_epi32(t, zero));
    }
    uint64_t sum = 4 * (sumLanes64(acc0) + sumLanes64(acc1)) + sumLanes32(accR);
    // The last 0 to 7 elements go through the scalar form, so a count that is not a multiple of 8
    // is still exact.
    return int64_t(sum) + ssdScalar(a + i, b + i, n - i);
}

// Pair sums of products lie in [-2147418112, 2^31]; only +2^31 wraps, to INT32_MIN, which no
// other pair sum gives. The lanes are biased to unsigned, widened and summed; wrapped lanes are
// counted and set right at the end.
int64_t dotSse2(const int16_t* a, const int16_t* b, int64_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    __m128i acc0 = zero, acc1 = zero, wrapped = zero;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i v = _mm_madd_epi16(va, vb);
        // A matching lane compares to -1, so subtracting the mask adds one to that lane's count.
        wrapped = _mm_sub_epi32(wrapped, _mm_cmpeq_epi32(v, bias));
        // Flipping the sign bit adds 2^31 modulo 2^32, which makes the lane non-negative so that
        // it can be widened with zeros.
        __m128i u = _mm_xor_si128(v, bias);
        acc0 = _mm_add_epi64(acc0, _mm_unpacklo_epi32(u, zero));
        acc1 = _mm_add_epi64(acc1, _mm_unpackhi_epi32(u, zero));
    }
    uint64_t lanes = uint64_t(i / 8) * 4;
    // The bias of 2^31 per lane comes off, and a wrapped lane gets 2^32 back because it was taken
    // as -2^31 instead of +2^31. Eight pairs of -32768 give four lanes biased to 0: 0 - 4 * 2^31 +
    // 4 * 2^32 = 2^33, which is 8 * 2^30. Unsigned arithmetic lets the intermediate value pass
    // below zero.
    uint64_t sum = sumLanes64(acc0) + sumLanes64(acc1) - (lanes << 31) + (sumLanes32(wrapped) << 32);
    return int64_t(sum) + dotScalar(a + i, b + i, n - i);
}

// The target attribute permits AVX2 instructions in this function without enabling them for the
// whole build. Such functions may run only after isaSupported has confirmed the processor.
__attribute__((target("avx2"))) inline uint64_t sumLanes64x4(__m256i v) {
    return sumLanes64(_mm256_castsi256_si128(v)) + sumLanes64(_mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"))) inline uint64_t sumLanes32x8(__m256i v) {
    return sumLanes32(_mm256_castsi256_si128(v)) + sumLanes32(_mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"))) int64_t ssdAvx2(const int16_t* a, const int16_t* b, int64_t n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    __m256i acc0 = zero, acc1 = zero, accR = zero;
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i u = _mm256_sub_epi16(_mm256_max_epi16(va, vb), _mm256_min_epi16(va, vb));
        __m256i q = _mm256_srli_epi16(u, 1);
        __m256i r = _mm256_and_si256(u, one);
        __m256i t = _mm256_add_epi32(_mm256_madd_epi16(q, q), _mm256_madd_epi16(q, r));
        accR = _mm256_add_epi32(accR, _mm256_madd_epi16(r, one));
        // The 256-bit unpacks work within each 128-bit half, so the lanes come out in a different
        // order. That is harmless because the accumulators are only summed.
        acc0 = _mm256_add_epi64(acc0, _mm256_unpacklo_epi32(t, zero));
        acc1 = _mm256_add_epi64(acc1, _mm256_unpackhi_epi32(t, zero));
    }
    uint64_t sum = 4 * (sumLanes64x4(acc0) + sumLanes64x4(acc1)) + sumLanes32x8(accR);
    _mm256_zeroupper();  // leave no dirty upper state for the SSE code that follows
    // Up to 15 elements remain. The SSE2 form takes 8 of them if it can and leaves the rest to the
    // scalar form.
    return int64_t(sum) + ssdSse2(a + i, b + i, n - i);
}

__attribute__((target("avx2"))) int64_t dotAvx2(const int16_t* a, const int16_t* b, int64_t n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi32(INT32_MIN);
    __m256i acc0 = zero, acc1 = zero, wrapped = zero;
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i v = _mm256_madd_epi16(va, vb);
        wrapped = _mm256_sub_epi32(wrapped, _mm256_cmpeq_epi32(v, bias));
        __m256i u = _mm256_xor_si256(v, bias);
        acc0 = _mm256_add_epi64(acc0, _mm256_unpacklo_epi32(u, zero));
        acc1 = _mm256_add_epi64(acc1, _mm256_unpackhi_epi32(u, zero));
    }
    // Eight 32-bit lanes per step of 16 elements; this must match the number of biases added in
    // the loop.
    uint64_t lanes = uint64_t(i / 16) * 8;
    uint64_t sum = sumLanes64x4(acc0) + sumLanes64x4(acc1) - (lanes << 31) + (sumLanes32x8(wrapped) << 32);
    _mm256_zeroupper();
    return int64_t(sum) + dotSse2(a + i, b + i, n - i);
}

#endif  // NUV_KERNELS_X86

bool isaSupported(KernelIsa isa) {
    switch (isa) {
        case KernelIsa::Scalar:
            return true;
#ifdef NUV_KERNELS_X86
        case KernelIsa::Sse2:
            return true;
        case KernelIsa::Avx2:
            // Needed before __builtin_cpu_supports when this is reached during static
            // initialisation, before the runtime has filled in the processor data.
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#endif
        default:
            return false;
    }
}

KernelIsa bestIsa() {
    if (isaSupported(KernelIsa::Avx2)) return KernelIsa::Avx2;
    if (isaSupported(KernelIsa::Sse2)) return KernelIsa::Sse2;
    return KernelIsa::Scalar;
}

// Holds a KernelIsa value, or -1 until one is chosen. Relaxed order is enough because no other
// data is published through it, and threads that detect at the same time arrive at the same value.
std::atomic<int> gIsa{-1};

inline KernelIsa currentIsa() {
    int isa = gIsa.load(std::memory_order_relaxed);
    if (isa < 0) {
        isa = int(bestIsa());
        gIsa.store(isa, std::memory_order_relaxed);
    }
    return KernelIsa(isa);
}

inline int64_t ssdBlock(const int16_t* a, const int16_t* b, int64_t n) {
    // An empty or negative count returns before the pointers are touched.
    if (n <= 0) return 0;
    switch (currentIsa()) {
#ifdef NUV_KERNELS_X86
        case KernelIsa::Avx2:
            return ssdAvx2(a, b, n);
        case KernelIsa::Sse2:
            return ssdSse2(a, b, n);
#endif
        default:
            return ssdScalar(a, b, n);
    }
}

inline int64_t dotBlock(const int16_t* a, const int16_t* b, int64_t n) {
    if (n <= 0) return 0;
    switch (currentIsa()) {
#ifdef NUV_KERNELS_X86
        case KernelIsa::Avx2:
            return dotAvx2(a, b, n);
        case KernelIsa::Sse2:
            return dotSse2(a, b, n);
#endif
        default:
            return dotScalar(a, b, n);
    }
}

// The block kernel is a template argument, so both sums share one way of walking the segments. An
// empty window gives 0 without its positions being checked.
template <int64_t (*Block)(const int16_t*, const int16_t*, int64_t)>
int64_t overRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                  const int16_t* positionB, int n) {
    if (n == 0) return 0;
    RingSegments s = ringSegments(ringA, ringB, positionA, positionB, n);
    if (!s.yValid) {
        NUV_ASSERT(false, "Kernel window outside its ring");
        return 0;
    }
    int64_t sum = Block(s.segment[0].a, s.segment[0].b, s.segment[0].length);
    if (s.segment[1].length > 0) sum += Block(s.segment[1].a, s.segment[1].b, s.segment[1].length);
    if (s.segment[2].length > 0) sum += Block(s.segment[2].a, s.segment[2].b, s.segment[2].length);
    return sum;
}

}  // namespace

// Cuts where either window reaches its ring's end. With rings of 1000 elements, A at 990, B at 970
// and n = 40, A has 10 elements left (rounded to 16) and B has 30 (rounded to 32). The segments
// are 16 elements from 990 and 970, 16 from 6 and 986, and 8 from 22 and 2, together 40. A refused
// window returns the default result with yValid false; n = 0 at valid positions is valid with zero
// lengths.
RingSegments ringSegments(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                          const int16_t* positionB, int n) {
    RingSegments s;
    if (n < 0 || !ringA.first || !ringB.first || ringA.length <= 0 || ringB.length <= 0) return s;
    if (positionA < ringA.first || positionA >= ringA.end || positionB < ringB.first || positionB >= ringB.end)
        return s;
    // A window longer than its ring would wrap more than once.
    if (n > ringA.length || n > ringB.length) return s;
    const int total = roundUp8(n);
    // Rounding the distance to the end keeps the piece a multiple of 8. The overrun reads the
    // post-guard copies, so the ring must have its guard filled.
    const int roundedA = roundUp8(ringA.end - positionA);
    const int roundedB = roundUp8(ringB.end - positionB);
    const int lenA = roundedA >= total ? total : roundedA;
    const int lenB = roundedB >= total ? total : roundedB;
    // After an overrun of 6 the position lands on element 6 of the ring, so the elements read from
    // the guard are not counted twice.
    auto wrap = [](const int16_t* p, const RingOperand& ring) { return p >= ring.end ? p - ring.length : p; };

    s.segment[0] = {positionA, positionB, lenA < lenB ? lenA : lenB};
    const int16_t* a2 = wrap(positionA + s.segment[0].length, ringA);
    const int16_t* b2 = wrap(positionB + s.segment[0].length, ringB);
    // The stretch where one window has wrapped and the other has not; it is empty when both reach
    // their end after the same rounded length or neither does.
    s.segment[1] = {a2, b2, std::abs(lenA - lenB)};
    const int16_t* a3 = wrap(a2 + s.segment[1].length, ringA);
    const int16_t* b3 = wrap(b2 + s.segment[1].length, ringB);
    // What remains once both have wrapped, and 0 if either window fits before its ring's end.
    s.segment[2] = {a3, b3, total - (lenA > lenB ? lenA : lenB)};
    s.yValid = true;
    return s;
}

int64_t iiSumSquaredDifferences(const int16_t* a, const int16_t* b, int count) { return ssdBlock(a, b, count); }
int64_t iiDotProductInt16(const int16_t* a, const int16_t* b, int count) { return dotBlock(a, b, count); }
// A float has 24 significant bits, so sums above 2^24 may be rounded. Use the integer form where
// close sums must be told apart.
float sumSquaredDifferences(const int16_t* a, const int16_t* b, int count) { return float(ssdBlock(a, b, count)); }
float dotProductInt16(const int16_t* a, const int16_t* b, int count) { return float(dotBlock(a, b, count)); }

int64_t iiSumSquaredDifferencesOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                                         const int16_t* positionB, int n) {
    return overRings<ssdBlock>(ringA, ringB, positionA, positionB, n);
}

int64_t iiDotProductOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                              const int16_t* positionB, int n) {
    return overRings<dotBlock>(ringA, ringB, positionA, positionB, n);
}

float sumSquaredDifferencesOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                                     const int16_t* positionB, int n) {
    return float(iiSumSquaredDifferencesOverRings(ringA, ringB, positionA, positionB, n));
}

float dotProductOverRings(const RingOperand& ringA, const RingOperand& ringB, const int16_t* positionA,
                          const int16_t* positionB, int n) {
    return float(iiDotProductOverRings(ringA, ringB, positionA, positionB, n));
}

float sumSquaredDifferencesInRing(const RingOperand& ring, const int16_t* p, const int16_t* q, int n) {
    return sumSquaredDifferencesOverRings(ring, ring, p, q, n);
}

float dotProductInRing(const RingOperand& ring, const int16_t* p, const int16_t* q, int n) {
    return dotProductOverRings(ring, ring, p, q, n);
}

// Up to three trailing elements are ignored: n = 10 uses elements 0 to 7. Null operands give 0.
float dotProductFloat(const float* a, const float* b, int n) {
    if (n < 4 || !a || !b) return 0.0f;
    const int blocks = n / 4;
    float s[4];
#ifdef NUV_KERNELS_X86
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < blocks; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(a + 4 * k), _mm_loadu_ps(b + 4 * k)));
    _mm_storeu_ps(s, acc);
#else
    // Keeps the same four partial sums as the SSE form, because float addition is not associative
    // and a single running sum would round differently.
    s[0] = s[1] = s[2] = s[3] = 0.0f;
    for (int k = 0; k < blocks; ++k)
        for (int j = 0; j < 4; ++j) {
            float product = a[4 * k + j] * b[4 * k + j];
            s[j] += product;
        }
#endif
    // The order of these additions is part of the result; changing it can change the last bits.
    long double total = ((static_cast<long double>(s[1]) + s[0]) + s[2]) + s[3];
    return float(total);
}

KernelIsa segmentKernelIsa() { return currentIsa(); }

const char* segmentKernelIsaName(KernelIsa isa) {
    switch (isa) {
        case KernelIsa::Avx2:
            return "avx2";
        case KernelIsa::Sse2:
            return "sse2";
        default:
            return "scalar";
    }
}

// Applies to the whole process. The kernels read the choice again for each block, so a switch
// during a ring sum can take effect between segments without altering the total.
bool selectSegmentKernelIsa(KernelIsa isa) {
    if (!isaSupported(isa)) return false;
    gIsa.store(int(isa), std::memory_order_relaxed);
    return true;
}
