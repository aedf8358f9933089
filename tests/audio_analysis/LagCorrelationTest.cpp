#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/analysis/LagCorrelation.h"
#include "audio/analysis/SegmentKernels.h"

namespace {

enum class Fill { Random, Saturated, MostNegative, Silent, Impulses };

std::vector<int16_t> samples(Fill fill, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> v(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        switch (fill) {
            case Fill::Random:
                v[size_t(i)] = int16_t(rng());
                break;
            case Fill::Saturated: {
                const int16_t full[3] = {32767, -32767, -32768};
                v[size_t(i)] = full[rng() % 3];
                break;
            }
            case Fill::MostNegative:
                v[size_t(i)] = -32768;
                break;
            case Fill::Silent:
                break;
            case Fill::Impulses:
                v[size_t(i)] = rng() % 997 == 0 ? int16_t(rng()) : 0;
                break;
        }
    }
    return v;
}

int64_t directDot(const std::vector<int16_t>& ref, const std::vector<int16_t>& span, int window, int lag) {
    return iiDotProductInt16(ref.data(), span.data() + lag, window);
}

}  // namespace

// The FFT sums equal the direct kernel's at every lag: random, saturated, constant -32768, silent
// and sparse input, windows and lag counts of every shape (odd, tiny, the search's defaults).
TEST(LagCorrelation, FftEqualsDirectAtEveryLag) {
    struct Case {
        Fill fill;
        int window, lags;
    } cases[] = {
        {Fill::Random, 15360, 12288},  {Fill::Saturated, 15360, 12288}, {Fill::MostNegative, 15360, 12288},
        {Fill::Silent, 15360, 12288},  {Fill::Impulses, 15360, 12288},  {Fill::Random, 8, 1},
        {Fill::Saturated, 7, 3},       {Fill::Random, 1000, 5000},      {Fill::Saturated, 5000, 1000},
        {Fill::Saturated, 4093, 4099}, {Fill::Random, 1, 20000},        {Fill::Saturated, 20000, 1},
    };
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(int(c.fill)) + " " + std::to_string(c.window) + "x" + std::to_string(c.lags);
        std::vector<int16_t> ref = samples(c.fill, c.window, 1);
        std::vector<int16_t> span = samples(c.fill, c.window + c.lags - 1, 2);
        std::vector<int64_t> fft(size_t(c.lags), -1), direct(size_t(c.lags), -1);
        EXPECT_EQ(correlateAtEveryLag(ref.data(), c.window, span.data(), c.lags, fft.data(), LagCorrelationMethod::Fft),
                  LagCorrelationMethod::Fft)
            << name;
        correlateAtEveryLag(ref.data(), c.window, span.data(), c.lags, direct.data(), LagCorrelationMethod::Direct);
        int mismatches = 0;
        for (int i = 0; i < c.lags; ++i) {
            ASSERT_EQ(direct[size_t(i)], directDot(ref, span, c.window, i)) << name << " lag " << i;
            if (fft[size_t(i)] != direct[size_t(i)] && mismatches++ < 5)
                ADD_FAILURE() << name << " lag " << i << ": " << fft[size_t(i)] << " vs " << direct[size_t(i)];
        }
    }
}

// Long full-scale windows, where one transform's rounding bound would pass 1/2 and the window is
// summed in pieces: still exact (checked against the direct kernel at a spread of lags).
TEST(LagCorrelation, LongSaturatedWindowsStayExact) {
    struct Case {
        Fill fill;
        int window, lags;
    } cases[] = {{Fill::Saturated, 120000, 40000}, {Fill::MostNegative, 100000, 20000}, {Fill::Random, 200000, 40000}};
    for (const Case& c : cases) {
        std::vector<int16_t> ref = samples(c.fill, c.window, 5);
        std::vector<int16_t> span = samples(c.fill, c.window + c.lags - 1, 6);
        std::vector<int64_t> fft(size_t(c.lags), -1);
        ASSERT_EQ(correlateAtEveryLag(ref.data(), c.window, span.data(), c.lags, fft.data(), LagCorrelationMethod::Fft),
                  LagCorrelationMethod::Fft);
        for (int i = 0; i < c.lags; i += c.lags / 61 + 1)
            ASSERT_EQ(fft[size_t(i)], directDot(ref, span, c.window, i)) << c.window << "x" << c.lags << " lag " << i;
        ASSERT_EQ(fft.back(), directDot(ref, span, c.window, c.lags - 1));
    }
    // The bound that decides the split: a full-scale default search needs pieces, quiet input not.
    const double full = 1073741824.0;  // 2^30
    EXPECT_GT(fftCorrelationErrorBound(15360 * full, 27647 * full, 32768), 0.5);
    EXPECT_LT(fftCorrelationErrorBound(15360 * full / 100, 27647 * full / 100, 32768), 0.25);
}

// The direct kernel serves searches over few lags; the FFT the default search.
TEST(LagCorrelation, AutomaticChoice) {
    std::vector<int16_t> ref = samples(Fill::Random, 15360, 3), span = samples(Fill::Random, 15360 + 12287, 4);
    std::vector<int64_t> dots(12288);
    EXPECT_EQ(correlateAtEveryLag(ref.data(), 15360, span.data(), 8, dots.data()), LagCorrelationMethod::Direct);
    EXPECT_EQ(correlateAtEveryLag(ref.data(), 15360, span.data(), 12288, dots.data()), LagCorrelationMethod::Fft);
    EXPECT_EQ(dots[77], directDot(ref, span, 15360, 77));
    EXPECT_EQ(correlateAtEveryLag(ref.data(), 0, span.data(), 8, dots.data()), LagCorrelationMethod::Direct);
}

// Correlations on several threads at once, each at sizes no plan exists for yet: plans are made
// once and shared, work arrays are never shared (TSan), and every result stays exact.
TEST(LagCorrelation, ThreadsPlanAndCorrelateTogether) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < 6; ++round) {
                const int window = 1000 + 500 * round, lags = 3000 * (round + 1) + 5000 * t;
                std::vector<int16_t> ref = samples(Fill::Random, window, uint32_t(10 + t));
                std::vector<int16_t> span = samples(Fill::Random, window + lags - 1, uint32_t(20 + t));
                std::vector<int64_t> dots(size_t(lags), 0);
                correlateAtEveryLag(ref.data(), window, span.data(), lags, dots.data(), LagCorrelationMethod::Fft);
                for (int i = 0; i < lags; i += 997)
                    if (dots[size_t(i)] != directDot(ref, span, window, i)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
