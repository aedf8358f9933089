#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AnalysisTestSupport.h"
#include "audio/analysis/FirFilter.h"
#include "audio/buffers/SamplesBuffer.h"
#include "engine/CCFileUtils.h"
#include "shell/base/NUV_FileUtils.h"

using namespace analysis_test;

namespace {
// Writes each float as four bytes, lowest first, whatever the byte order of the host. An existing
// file is replaced, so an empty vector leaves an empty file.
std::string writeFloats(const std::string& name, const std::vector<float>& v) {
    std::string path = NUV_FileUtils::getInstance()->getDataPath() + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (float x : v) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        unsigned char b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        f.write(reinterpret_cast<char*>(b), 4);
    }
    return path;
}

// Filters a constant through the low-pass in a mono ring and returns the settled output.
int16_t settledLowPass(int16_t value) {
    SamplesBuffer ring(1024, false, 44100, 0);
    std::vector<int16_t> in(200, value);
    ring.writeFramesAt(0, in.data(), 200);
    ring.iiFreeFrame.store(200);
    FirFilter lp(FirFilter::kLowPassTapCount, FirFilter::kLowPassTaps, 44100);
    lp.filterInPlace(ring);
    return ring.samplesStart()[150];
}
}  // namespace

TEST(FirFilter, TapSetOrderAndCoefficientFile) {
    FirFilter taps(FirFilter::eEchoCancelTapSet, 10000, 0, 44100, 1);
    // The tap set was made for 10000 taps, which caps the order; zero and negative orders are
    // refused too.
    EXPECT_FALSE(taps.setOrder(10001));
    EXPECT_FALSE(taps.setOrder(0));
    EXPECT_FALSE(taps.setOrder(-3));
    EXPECT_TRUE(taps.setOrder(400));
    EXPECT_EQ(taps.iGetOrder(), 400);

    // A file left by an earlier run would make the missing-file check load real taps.
    std::remove((NUV_FileUtils::getInstance()->getDataPath() + "echoCancelFirFilter").c_str());
    EXPECT_FALSE(taps.loadCoefficients("echoCancelFirFilter"));  // missing file
    for (float t : taps.coefficients()) EXPECT_EQ(t, 0.0f);

    std::vector<float> hundred(100);
    for (int i = 0; i < 100; ++i) hundred[size_t(i)] = 0.01f * float(i + 1);
    writeFloats("echoCancelFirFilter", hundred);
    ASSERT_TRUE(taps.loadCoefficients("echoCancelFirFilter"));
    std::vector<float> c = taps.coefficients();
    // The file has 100 values for an order of 400, and the remaining 300 taps must be zero.
    for (int i = 0; i < 400; ++i) EXPECT_EQ(c[size_t(i)], i < 100 ? hundred[size_t(i)] : 0.0f) << i;

    // An empty file and one holding a NaN fail and leave the taps as they were.
    writeFloats("echoCancelFirFilter", {});
    EXPECT_FALSE(taps.loadCoefficients("echoCancelFirFilter"));
    // The valid 1.0 ahead of the NaN must not reach the taps either: a file is taken whole or not
    // at all.
    writeFloats("echoCancelFirFilter", {1.0f, std::nanf("")});
    EXPECT_FALSE(taps.loadCoefficients("echoCancelFirFilter"));
    EXPECT_EQ(taps.coefficients(), c);
    std::remove((NUV_FileUtils::getInstance()->getDataPath() + "echoCancelFirFilter").c_str());
}

TEST(FirFilter, LowPassConstantsSaturateInsteadOfWrapping) {
    // The taps sum to slightly more than 1, so a constant 10000 settles at 10007. That small gain
    // is what pushes full-scale input past the 16-bit range in the next two checks.
    EXPECT_EQ(settledLowPass(10000), 10007);
    EXPECT_EQ(settledLowPass(32767), 32767);  // 32790 before saturation
    EXPECT_EQ(settledLowPass(-32768), -32768);
}

TEST(FirFilter, ImpulseResponseIsTheTapsReversed) {
    // An asymmetric filter shows the tap order: tap k multiplies the sample k after the oldest.
    const float t[8] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.0f, 0.0f, 0.0f, -0.5f};
    FirFilter f(8, t, 44100);
    std::vector<float> out;
    for (int i = 0; i < 8; ++i) out.push_back(f.filterNext(i == 0 ? 1.0f : 0.0f));
    // The newest sample meets the last tap, so the first output is t[7] = -0.5 and the last is
    // t[0] = 0.5, once the impulse has become the oldest sample.
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[size_t(i)], t[7 - i]) << i;
}

TEST(FirFilter, ChunkedFilteringAcrossTheRingEndMatchesOneShot) {
    const int n = 3000;
    std::vector<double> g = gaussian(n, 6000, 7);
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i) x[size_t(i)] = sat16(g[size_t(i)]);
    SamplesBuffer one(4096, false, 44100, 0), chunked(1000, false, 44100, 0);
    FirFilter a(FirFilter::kLowPassTapCount, FirFilter::kLowPassTaps, 44100);
    FirFilter b(FirFilter::kLowPassTapCount, FirFilter::kLowPassTaps, 44100);
    one.writeFramesAt(0, x.data(), n);
    one.iiFreeFrame.store(n);
    a.filterInPlace(one);
    std::vector<int16_t> got;
    int sizes[] = {1, 7, 64, 333, 17};
    for (int done = 0, k = 0; done < n; ++k) {
        int c = std::min(sizes[k % 5], n - done);
        chunked.writeFramesAt(done, x.data() + done, c);
        chunked.iiFreeFrame.store(done + c);
        b.filterInPlace(chunked);
        for (int i = 0; i < c; ++i) got.push_back(*chunked.at(done + i));
        chunked.iiToProcessFrame.store(done + c);
        done += c;
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(got[size_t(i)], one.samplesStart()[i]) << i;
    // The post-guard follows the filtered ring start.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(chunked.samplesEnd()[i], chunked.samplesStart()[i]);
}

TEST(FirFilter, LowPassResponseAt44100) {
    struct Case {
        double hz, minDb, maxDb;
    } cases[] = {{1000, -0.05, 0.05}, {3200, -6.6, -6.0}, {6000, -200, -55}, {10000, -200, -55}};
    for (const Case& c : cases) {
        const int n = 8192;
        SamplesBuffer ring(n, false, 44100, 0);
        std::vector<int16_t> s = sine(c.hz, 10000, n, 44100);
        ring.writeFramesAt(0, s.data(), n - 1);
        ring.iiFreeFrame.store(n - 1);
        FirFilter lp(FirFilter::kLowPassTapCount, FirFilter::kLowPassTaps, 44100);
        lp.filterInPlace(ring);
        double eo = energy(ring.samplesStart() + 100, n - 200), ei = energy(s.data() + 100, n - 200);
        double db = 10 * std::log10(std::max(eo, 1e-9) / ei);
        EXPECT_GE(db, c.minDb) << c.hz;
        EXPECT_LE(db, c.maxDb) << c.hz;
    }
}

TEST(FirFilter, CentreOfAreaWalks) {
    struct Case {
        // All the weight on the first tap gives 1 and all of it on the last gives 0, so the result
        // does not treat the two ends alike. All-zero taps must give 0 too.
        std::vector<float> taps;
        int expected;
    } cases[] = {{{1, 1, 1, 1}, 0}, {{4, 0, 0, 0}, 1}, {{0, 0, 0, 4}, 0}, {{0, 0, 0, 0}, 0}};
    for (const Case& c : cases) {
        FirFilter f(4, c.taps.data(), 44100);
        EXPECT_EQ(f.iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients(), c.expected);
    }
    const float t[4] = {4, 0, 0, 0};
    FirFilter f(4, t, 44100);
    // This call leaves state behind: repeated on the same taps it returns 0, so the order of these
    // two checks matters.
    EXPECT_EQ(f.iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients(), 1);
    EXPECT_EQ(f.iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients(), 0);  // unchanged taps
}
