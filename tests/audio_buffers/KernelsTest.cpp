// Segment kernels: segmentation, exactness against a plain scalar sum over random wrapping
// windows on every instruction set, overflow boundaries and the float dot product.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/analysis/SegmentKernels.h"
#include "audio/buffers/SamplesBuffer.h"

namespace {

// A ring with its post-guard maintained, built from a vector.
struct Ring {
    SamplesBuffer buffer;
    explicit Ring(const std::vector<int16_t>& v) : buffer(int(v.size()), false, 44100, 0) {
        buffer.writeFramesAt(0, v.data(), int(v.size()));
        buffer.copyPostGuard();
    }
    RingOperand op() const { return RingOperand(buffer); }
    // Does not wrap, so a test can also form a start just past the ring. value() below does wrap
    // and takes indices from zero up.
    const int16_t* at(int i) const { return op().first + i; }
    int16_t value(int64_t i) const { return op().first[i % op().length]; }
};

// The plain sum the kernels must match. They work in groups of eight, so the count is rounded up
// first: 10 covers 16 elements, and 0 stays 0. Differences are taken in 64 bits, since 32767 -
// (-32768) does not fit in 16.
int64_t refSsd(const Ring& a, const Ring& b, int pa, int pb, int n) {
    int total = (n + 7) & ~7;
    int64_t s = 0;
    for (int i = 0; i < total; ++i) {
        int64_t d = int64_t(a.value(pa + i)) - b.value(pb + i);
        s += d * d;
    }
    return s;
}

// Uses the same rounding up to eight as refSsd, so the extra elements count here too.
int64_t refDot(const Ring& a, const Ring& b, int pa, int pb, int n) {
    int total = (n + 7) & ~7;
    int64_t s = 0;
    for (int i = 0; i < total; ++i) s += int64_t(a.value(pa + i)) * b.value(pb + i);
    return s;
}

// Probing selects: a set that the machine supports stays active afterwards. Callers therefore
// create an IsaRestore first and select the set they want for each pass.
std::vector<KernelIsa> supportedIsas() {
    std::vector<KernelIsa> v;
    for (KernelIsa isa : {KernelIsa::Scalar, KernelIsa::Sse2, KernelIsa::Avx2})
        if (selectSegmentKernelIsa(isa)) v.push_back(isa);
    return v;
}

// Reads the active set when it is created and puts it back on scope exit, also when an ASSERT
// returns early, so later tests run on the same kernels as before.
struct IsaRestore {
    KernelIsa saved = segmentKernelIsa();
    ~IsaRestore() { selectSegmentKernelIsa(saved); }
};

}  // namespace

TEST(RingSegments, Table) {
    std::vector<int16_t> va(1000), vb(600);
    Ring a(va), b(vb);
    struct Case {
        int pa, pb, n;
        int len[3];
        int offA[3], offB[3];  // element offsets of the segment starts (checked when len > 0)
    };
    // A segment ends at the nearer ring end, rounded up to eight, and may run into the post-guard.
    // For {980, 570, 64}, A has 20 elements left and B 30. The first segment takes 24, so A goes
    // on at 4. B then has 6 left, which gives 8, and it goes on at 2. The other 32 form the last
    // segment.
    const Case cases[] = {
        {0, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {100, 200, 10, {16, 0, 0}, {100, 0, 0}, {200, 0, 0}},        // n = 10 covers 16
        {936, 0, 64, {64, 0, 0}, {936, 0, 0}, {0, 0, 0}},            // ends exactly at A's end
        {100, 560, 64, {40, 24, 0}, {100, 140, 0}, {560, 0, 0}},     // wraps in B only
        {980, 570, 64, {24, 8, 32}, {980, 4, 12}, {570, 594, 2}},    // wrap at different distances
        {900, 590, 200, {16, 88, 96}, {900, 916, 4}, {590, 6, 94}},  // three segments
        {995, 595, 16, {8, 0, 8}, {995, 0, 3}, {595, 0, 3}},         // same rounded distance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pa << "," << c.pb << "," << c.n);
        RingSegments s = ringSegments(a.op(), b.op(), a.at(c.pa), b.at(c.pb), c.n);
        // Stops before the segments are read, as they mean nothing when the window could not be
        // cut.
        ASSERT_TRUE(s.yValid);
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(s.segment[k].length, c.len[k]) << k;
            sum += s.segment[k].length;
            if (c.len[k] > 0) {
                EXPECT_EQ(s.segment[k].a - a.op().first, c.offA[k]) << k;
                EXPECT_EQ(s.segment[k].b - b.op().first, c.offB[k]) << k;
            }
        }
        EXPECT_EQ(sum, (c.n + 7) & ~7);
    }
    // Windows that cannot be cut.
    EXPECT_FALSE(ringSegments(a.op(), b.op(), a.at(0), b.at(0), 601).yValid);
    // Element 1000 is one past A's last, so it is no valid start although the guard makes it
    // readable. A negative count is refused as well, like the 601 elements above that exceed B's
    // 600.
    EXPECT_FALSE(ringSegments(a.op(), b.op(), a.at(1000), b.at(0), 8).yValid);
    EXPECT_FALSE(ringSegments(a.op(), b.op(), a.at(0), b.at(0), -1).yValid);
}

TEST(SegmentKernels, RandomWindowsMatchScalarSums) {
    IsaRestore restore;
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> extreme(0, 3);
    for (KernelIsa isa : supportedIsas()) {
        ASSERT_TRUE(selectSegmentKernelIsa(isa));
        SCOPED_TRACE(segmentKernelIsaName(isa));
        for (int trial = 0; trial < 300; ++trial) {
            // Lengths start at 1, so some rings are shorter than one group of eight and the
            // rounded window passes over them more than once.
            int lenA = 1 + int(rng() % 3000), lenB = 1 + int(rng() % 3000);
            std::vector<int16_t> va(static_cast<size_t>(lenA)), vb(static_cast<size_t>(lenB));
            // Full scale, with runs of the extremes that break 16-bit and pair-sum arithmetic.
            for (auto& x : va) x = int16_t(extreme(rng) == 0 ? (rng() & 1 ? 32767 : -32768) : sample(rng));
            for (auto& x : vb) x = int16_t(extreme(rng) == 0 ? (rng() & 1 ? 32767 : -32768) : sample(rng));
            Ring a(va), b(vb);
            int pa = int(rng() % unsigned(lenA)), pb = int(rng() % unsigned(lenB));
            // The count stays within the shorter ring, since a longer window is refused; zero is
            // included.
            int n = int(rng() % unsigned(std::min(lenA, lenB) + 1));
            // The sums are 64-bit integers, so they must match exactly, with no tolerance.
            ASSERT_EQ(iiSumSquaredDifferencesOverRings(a.op(), b.op(), a.at(pa), b.at(pb), n), refSsd(a, b, pa, pb, n))
                << lenA << " " << lenB << " " << pa << " " << pb << " " << n;
            ASSERT_EQ(iiDotProductOverRings(a.op(), b.op(), a.at(pa), b.at(pb), n), refDot(a, b, pa, pb, n));
            EXPECT_EQ(sumSquaredDifferencesInRing(a.op(), a.at(pa), a.at(pa), std::min(n, lenA)), 0.0f);
            // The float version is the exact integer sum rounded once, which is why it can be
            // compared for equality.
            EXPECT_EQ(dotProductInRing(a.op(), a.at(pa), a.at(pa), n), float(refDot(a, a, pa, pa, n)));
        }
    }
}

TEST(SegmentKernels, OverflowBoundaries) {
    IsaRestore restore;
    // The pairs sit where narrower arithmetic breaks. 30000 and -30000 differ by 60000, too much
    // for 16 bits, and its square, 3.6e9, is too much for signed 32. Two products of -32768 by
    // itself add up to 2^31, one more than a signed 32-bit pair sum can hold.
    struct Case {
        int16_t a, b;
        int64_t ssdPerElement, dotPerElement;
    } cases[] = {
        {30000, -30000, 60000LL * 60000, -900000000LL},
        {16384, -16384, 32768LL * 32768, -268435456LL},
        {-32768, -32768, 0, 1073741824LL},
        {32767, -32768, 65535LL * 65535, -1073709056LL},
        {-32768, 32767, 65535LL * 65535, -1073709056LL},
        {0, 0, 0, 0},
    };
    for (KernelIsa isa : supportedIsas()) {
        selectSegmentKernelIsa(isa);
        for (const Case& c : cases) {
            // One, two and three groups of eight, then a long run whose total needs more than 32
            // bits.
            for (int count : {8, 16, 24, 4096}) {
                std::vector<int16_t> a(size_t(count), c.a), b(size_t(count), c.b);
                EXPECT_EQ(iiSumSquaredDifferences(a.data(), b.data(), count), c.ssdPerElement * count)
                    << segmentKernelIsaName(isa) << " " << c.a << " " << c.b;
                EXPECT_EQ(iiDotProductInt16(a.data(), b.data(), count), c.dotPerElement * count)
                    << segmentKernelIsaName(isa) << " " << c.a << " " << c.b;
            }
        }
        // A half-scale square wave against itself shifted by half a period: the true distance.
        std::vector<int16_t> sq(800);
        // The period is 200 samples. Shifted by 100, each pair differs by 32767; shifted by 200,
        // the wave meets itself and the distance is zero.
        for (int i = 0; i < 800; ++i) sq[size_t(i)] = int16_t((i / 100) % 2 ? -16384 : 16383);
        EXPECT_EQ(sumSquaredDifferences(sq.data(), sq.data() + 100, 400), float(400.0 * 32767.0 * 32767.0));
        EXPECT_EQ(sumSquaredDifferences(sq.data(), sq.data() + 200, 400), 0.0f);
    }
    // With a count of zero the null pointers must not be read.
    EXPECT_EQ(sumSquaredDifferences(nullptr, nullptr, 0), 0.0f);
    EXPECT_EQ(dotProductInt16(nullptr, nullptr, 0), 0.0f);
}

TEST(SegmentKernels, FloatDotProduct) {
    alignas(16) float buf[64];
    for (int i = 0; i < 64; ++i) buf[i] = float(i + 1);
    const float* a = buf;
    const float* b = buf + 1;  // 4-byte aligned only
    EXPECT_EQ(dotProductFloat(a, b, 0), 0.0f);
    // Only whole groups of four count, and the rest is dropped: 3 elements give 0, 4 give 2 + 6 +
    // 12 + 20 = 40, and 7 give the same 40.
    EXPECT_EQ(dotProductFloat(a, b, 3), 0.0f);
    EXPECT_EQ(dotProductFloat(a, b, 4), 1 * 2 + 2 * 3 + 3 * 4 + 4 * 5);
    EXPECT_EQ(dotProductFloat(a, b, 7), dotProductFloat(a, b, 4));
    // Against the four partial sums in the same order.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(1003), y(1003);
    for (auto& v : x) v = u(rng);
    for (auto& v : y) v = u(rng);
    // Float addition depends on its order, so the reference keeps four running sums, element i
    // going to sum i % 4. It stops at 1000 because the last three of the 1003 elements are
    // dropped.
    float s[4] = {0, 0, 0, 0};
    for (int i = 0; i < 1000; ++i) {
        float p = x[size_t(i)] * y[size_t(i)];
        s[i % 4] += p;
    }
    // The four sums are joined in this order in wider precision and rounded once. Another order
    // could change the last bit and break the exact comparison.
    float expect = float(((static_cast<long double>(s[1]) + s[0]) + s[2]) + s[3]);
    EXPECT_EQ(dotProductFloat(x.data(), y.data(), 1003), expect);
}
