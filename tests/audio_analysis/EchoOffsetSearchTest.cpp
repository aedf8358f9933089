#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AnalysisTestSupport.h"
#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/buffers/SamplesBuffer.h"
#include "engine/CCLog.h"
#include "engine/CCUserDefault.h"
#include "shell/base/CcGlobalPostedMessages.h"

using namespace analysis_test;

namespace {
constexpr int kRate = 44100;
// Five seconds at kRate.
constexpr int kRingFrames = 220500;

// Polls once a millisecond and gives up after 60000 rounds, so a hung search fails the checks that
// follow instead of blocking the run. It may therefore return with a search still running.
void waitForSearches() {
    for (int i = 0; i < 60000 && EchoOffsetSearch::searchesRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Device rings filled directly: a noise burst played from out frame loopStart, heard in the input
// delay frames later at gain, plus Gaussian noise at an echo-to-noise ratio.
struct Rings {
    // The output ring is stereo and the input ring mono, which is why fill() indexes one by 2 *
    // idx and the other by i.
    Rings() : out(kRingFrames, true, kRate, 0), in(kRingFrames, false, kRate, 0) {
        out.clear();
        in.clear();
    }
    void fill(int64_t loopStart, int delay, double gain, double enrDb, uint32_t seed) {
        // Longer than the default reference, which ends 256 + 54528 = 54784 frames after
        // loopStart, so the whole reference lies inside the burst.
        const int burst = 60000;
        std::vector<double> s = gaussian(burst, 1000, seed);
        int16_t* o = out.samplesStart();
        for (int i = 0; i < burst; ++i) {
            int64_t idx = (loopStart + i) % kRingFrames;
            // Both channels get the same sample, and sat16 limits it to the 16-bit range.
            o[2 * idx] = o[2 * idx + 1] = sat16(s[size_t(i)]);
        }
        double echoSigma = 1000 * std::fabs(gain);
        // enrDb is echo level over noise level, so negative values put the noise above the echo.
        // With gain 0.5 the echo sigma is 500, and -25 dB gives 500 * 10^1.25, about 8891. An
        // infinite ratio means no noise.
        double noiseSigma = std::isinf(enrDb) ? 0.0 : echoSigma * std::pow(10.0, -enrDb / 20.0);
        // A different seed from the burst's, so that the noise does not correlate with the signal
        // being searched for.
        std::vector<double> noise = gaussian(kRingFrames, noiseSigma, seed + 100);
        int16_t* m = in.samplesStart();
        for (int64_t i = 0; i < kRingFrames; ++i) {
            int64_t t = i - delay;  // out frame heard at input frame i (frame times < ring length)
            double e = 0;
            // With loopStart 20000 and delay 1234 the echo begins at input frame 21234. Outside
            // the burst the input holds noise alone.
            if (t >= loopStart && t < loopStart + burst) e = gain * s[size_t(t - loopStart)];
            m[i] = sat16(e + noise[size_t(i)]);
        }
        in.copyPostGuard();
        // The samples were stored straight into the ring, so its live write position has to be set
        // by hand.
        in.iiFreeFrameLive.store(kRingFrames - 1);
    }
    SamplesBuffer out, in;
};
}  // namespace

TEST(EchoOffsetSearch, SetUpArithmetic) {
    Rings r;
    EchoOffsetSearch s;
    // The return value is the ring frame where the reference starts: the loop start plus 256
    // frames.
    EXPECT_EQ(s.initEchoOffsetSearch(&r.out, &r.in, 0), 256);
    // Three summing windows, the 256-frame lead and the largest lag: 3 * 15360 + 256 + 8192.
    EXPECT_EQ(s.iReferenceFrames, 54528);
    // Lags run from -4096 up to but not including 8192.
    EXPECT_EQ(s.iLagCount, 12288);
    EXPECT_EQ(s.iSummingWindowFrames, 15360);
    s.initEchoOffsetSearch(&r.out, &r.in, 0, 15361);
    // The window is rounded up to a multiple of 8, while the reference length on the next line
    // still comes from the 15361 asked for.
    EXPECT_EQ(s.iSummingWindowFrames, 15368);
    EXPECT_EQ(s.iReferenceFrames, 3 * 15361 + 256 + 8192);
    SamplesBuffer out2(220512, true, kRate, 0), in2(220512, false, kRate, 0);
    // 220500 + 256 = 220756 wraps in a ring of 220512 frames to 244, which rounds up to 248.
    EXPECT_EQ(s.initEchoOffsetSearch(&out2, &in2, 220500, 15360, 256), 248);
}

// A known delay is found within one frame for a table of delays, gains (a negative gain is found
// through the strongest negative correlation) and noise levels down to an echo 25 dB under it.
TEST(EchoOffsetSearch, KnownDelaysGainsAndNoise) {
    const int64_t loopStart = 20000;
    // -4096 and 8191 are the first and last lags of the default range, so both edges are covered.
    for (int delay : {-4096, -1, 0, 1234, 8191}) {
        for (double gain : {0.5, -0.5}) {
            for (double enr : {double(INFINITY), 0.0, -10.0, -25.0}) {
                Rings r;
                // Adding 5000 keeps the seed positive for the lowest delay: -4096 gives 904.
                r.fill(loopStart, delay, gain, enr, uint32_t(delay + 5000));
                EchoOffsetSearch s;
                int refStart = s.initEchoOffsetSearch(&r.out, &r.in, loopStart);
                ASSERT_GE(refStart, 0);
                ASSERT_TRUE(s.yEnoughWaveInSignalForSearches(loopStart));
                int found = s.iDoEchoOffsetSearch();
                EXPECT_LE(std::abs(found - delay), 1) << delay << " " << gain << " " << enr;
                EXPECT_EQ(s.getEchoOffsetSearchCount(), 1);
            }
        }
    }
}

TEST(EchoOffsetSearch, TieAndArraysAndEmptyRange) {
    Rings r;
    // Noise-free and inverted, so the match shows up as the strongest negative correlation and the
    // exact delay can be expected.
    r.fill(20000, 700, -0.5, INFINITY, 3);
    EchoOffsetSearch s;
    s.initEchoOffsetSearch(&r.out, &r.in, 20000);
    s.yEnoughWaveInSignalForSearches(20000);
    EXPECT_EQ(s.iDoEchoOffsetSearch(), 700);
    // Index 0 of the result arrays stands for lag -4096, so lag 700 is found at index 4796.
    ASSERT_EQ(s.getResultsLagCount(), 12288);
    // The (ref + mic)^2 array has its minimum at the inverted echo.
    EXPECT_EQ(s.iSumSquaredsLagIndex(), 700 + 4096);
    EXPECT_GT(s.getConfidence(), 0.99);
    ASSERT_NE(s.getEchoOffsetSearchResultsSumSquaredsPtr(), nullptr);
    // Silence: every score 0, the tie goes to the negative side, confidence 0.
    Rings quiet;
    EchoOffsetSearch q;
    q.initEchoOffsetSearch(&quiet.out, &quiet.in, 20000);
    // fill() was not called on these rings, so the input is marked as captured here. Without that
    // there would be no wave to search.
    quiet.in.iiFreeFrameLive.store(kRingFrames);
    q.yEnoughWaveInSignalForSearches(0);
    EXPECT_EQ(q.iDoEchoOffsetSearch(), -4096);  // best negative 0 at lag index 0
    EXPECT_EQ(q.getConfidence(), 0.0);
    // An empty lag range correlates nothing.
    EchoOffsetSearch e;
    // Equal lower and upper lags are accepted at set-up, unlike a reversed range, which is
    // refused.
    ASSERT_GE(e.initEchoOffsetSearch(&r.out, &r.in, 20000, 15360, 256, 100, 100), 0);
    // With no lag to pick, the result is one below the lowest lag: 100 - 1.
    EXPECT_EQ(e.iDoEchoOffsetSearch(), 99);
}

TEST(EchoOffsetSearch, BadInputFailsWithALogLine) {
    std::vector<std::string> lines;
    cocos2d::setLogSink([&](const char* t) { lines.push_back(t); });
    Rings r;
    EchoOffsetSearch s;
    EXPECT_EQ(s.initEchoOffsetSearch(nullptr, &r.in, 0), -1);
    // 3 * 80000 + 256 + 8192 = 248448 frames are needed and the ring has 220500.
    EXPECT_EQ(s.initEchoOffsetSearch(&r.out, &r.in, 0, 80000), -1);  // reference larger than the ring
    EXPECT_EQ(s.initEchoOffsetSearch(&r.out, &r.in, 0, 15360, 256, 100, -100), -1);
    EXPECT_EQ(s.initEchoOffsetSearch(&r.out, &r.in, 0, 4), -1);
    SamplesBuffer shortIn(1000, false, kRate, 0);
    // Both rings have to hold the reference: the output ring is large enough here, but 1000 input
    // frames are not.
    EXPECT_EQ(s.initEchoOffsetSearch(&r.out, &shortIn, 0), -1);
    EXPECT_EQ(s.iDoEchoOffsetSearch(), EchoOffsetSearch::kNoEchoOffset);  // never set up
    ASSERT_GE(s.initEchoOffsetSearch(&r.out, &r.in, 0), 0);
    s.setEchoOffsetSearchSummingWindowFrames(200000);  // refused
    EXPECT_EQ(s.iSummingWindowFrames, 15360);
    // Window 99 would start 99 * 15360 frames in, far past a reference of 54528. The call must
    // leave the search finished with no result and no thread counted as running, or callers
    // waiting on it would hang.
    s.searchForEchoOffsetInNewThread(99);  // window beyond the reference
    EXPECT_TRUE(s.echoOffsetSearchFinished());
    EXPECT_EQ(s.getComputedEchoOffset(), EchoOffsetSearch::kNoEchoOffset);
    EXPECT_EQ(EchoOffsetSearch::searchesRunning(), 0);
    cocos2d::setLogSink(nullptr);
    EXPECT_GE(lines.size(), 6u);
}

TEST(EchoOffsetSearch, OneThreadedSearchAtATime) {
    // Delivers messages left over from earlier tests before the sink is set, so that they cannot
    // add to the lines counted below.
    CcGlobal::handlePostedMessages();
    Rings r;
    r.fill(20000, 1234, 0.5, 0.0, 9);
    EchoOffsetSearch a, b;
    a.initEchoOffsetSearch(&r.out, &r.in, 20000);
    b.initEchoOffsetSearch(&r.out, &r.in, 20000);
    a.yEnoughWaveInSignalForSearches(20000);
    b.yEnoughWaveInSignalForSearches(20000);
    std::vector<std::string> lines;
    cocos2d::setLogSink([&](const char* t) { lines.push_back(t); });
    a.searchForEchoOffsetInNewThread(0);
    a.searchForEchoOffsetInNewThread(1);  // refused: posts eIllegalConcurrentEoSearches 2
    b.searchForEchoOffsetInNewThread(0);  // also refused: one search in the process
    waitForSearches();
    // Refusals are posted rather than logged at once, so the messages must be handled while the
    // sink is still in place.
    CcGlobal::handlePostedMessages();
    // The sink holds a reference to lines and has to go before the vector does.
    cocos2d::setLogSink(nullptr);
    EXPECT_TRUE(a.echoOffsetSearchFinished());
    EXPECT_EQ(a.getComputedEchoOffset(), 1234);
    // The refused second call leaves the count at 1 and does not disturb the result of the running
    // search.
    EXPECT_EQ(a.getEchoOffsetSearchCount(), 1);
    EXPECT_EQ(b.getEchoOffsetSearchCount(), 0);
    int refused = 0;
    for (auto& l : lines)
        if (l.find("eIllegalConcurrentEoSearches: 2") != std::string::npos) ++refused;
    // One refusal from a and one from b, each logged with the value 2.
    EXPECT_EQ(refused, 2);
}

// The signal, its search and the device rings deleted while a threaded search runs: the search
// completes on its own copies (ASan: no use after free; TSan: no race).
TEST(EchoOffsetSearch, InputsDeletedMidSearch) {
    auto r = std::make_unique<Rings>();
    r->fill(20000, 321, 0.5, INFINITY, 4);
    auto s = std::make_unique<EchoOffsetSearch>();
    s->initEchoOffsetSearch(&r->out, &r->in, 20000);
    s->yEnoughWaveInSignalForSearches(20000);
    s->searchForEchoOffsetInNewThread(0);
    r.reset();
    s.reset();
    waitForSearches();
    EXPECT_EQ(EchoOffsetSearch::searchesRunning(), 0);
    // A search whose rings were deleted before it started refuses to run, even with new rings
    // made at their addresses.
    alignas(Rings) unsigned char storage[sizeof(Rings)];
    auto* r2 = new (storage) Rings;
    r2->fill(20000, 321, 0.5, INFINITY, 4);
    EchoOffsetSearch t;
    t.initEchoOffsetSearch(&r2->out, &r2->in, 20000);
    r2->~Rings();
    r2 = new (storage) Rings;
    r2->fill(20000, 321, 0.5, INFINITY, 4);
    EXPECT_FALSE(t.yEnoughWaveInSignalForSearches(0));
    EXPECT_EQ(t.iDoEchoOffsetSearch(), EchoOffsetSearch::kNoEchoOffset);
    r2->~Rings();
}

TEST(EchoOffsetSearch, OutputLatencyUserDefault) {
    // The key may be left from an earlier run, and it would hide a value that was not written.
    cocos2d::UserDefault::getInstance()->deleteValueForKey("iOutputLatencyFramesFromEchoOffset");
    // The echo offset less the two other latencies: 3000 - 500 - 556 = 1944, which is also stored
    // as text.
    EXPECT_EQ(deriveOutputLatencyFromEchoOffset(3000, 500, 556), 1944);
    EXPECT_EQ(cocos2d::UserDefault::getInstance()->getStringForKey("iOutputLatencyFramesFromEchoOffset"), "1944");
    cocos2d::UserDefault::getInstance()->deleteValueForKey("iOutputLatencyFramesFromEchoOffset");
    // 1000 - 500 - 556 = -56. A negative result is returned but not stored, so the key removed
    // just above must stay absent.
    EXPECT_EQ(deriveOutputLatencyFromEchoOffset(1000, 500, 556), -56);
    EXPECT_FALSE(cocos2d::UserDefault::getInstance()->hasKey("iOutputLatencyFramesFromEchoOffset"));
}

// Through the virtual loopback: the true echo offset the device produced is found within one
// frame, under noise 25 dB above the echo, with clock skew (two searches seconds apart follow the
// drift) and after a dropped input block.
TEST(EchoOffsetSearch, ThroughTheLoopback) {
    struct Case {
        const char* name;
        int delay, noise, inSkew, dropAfter;
    } cases[] = {{"plain", 1500, 0, 0, 0},
                 {"noisy -25 dB", 2500, 15400, 0, 0},
                 {"skew", 1500, 0, 60, 0},
                 {"dropped block", 1800, 0, 0, 44100}};
    for (const Case& c : cases) {
        mm::VirtualWaveConfig cfg;
        cfg.delayFrames = c.delay;
        cfg.gain = 0.5;
        cfg.noiseAmplitude = c.noise;
        cfg.inSkewPpm = c.inSkew;
        std::vector<double> g = gaussian(kRate * 5, 1000, 21);
        std::vector<int16_t> source(g.size());
        for (size_t i = 0; i < g.size(); ++i) source[i] = sat16(g[i]);
        LoopbackRig rig(cfg, source, kRingFrames);
        ASSERT_TRUE(rig.ok()) << c.name;
        // The block is lost after one second, ahead of the first loop start at 66150, so both
        // searches see the shifted offset.
        if (c.dropAfter) {
            ASSERT_TRUE(rig.runUntilCaptured(c.dropAfter));
            rig.dev->dropInputPeriods(1);
        }
        // With 60 ppm of skew the 66150 frames between the two searches move the offset by about 4
        // frames, more than the tolerance, so one fixed expected value would not do.
        for (int64_t loopStart : {int64_t(66150), int64_t(132300)}) {
            // The reference ends about 54784 frames after the loop start, so 70000 leaves room to
            // spare. The later search needs 202300 frames, still less than one turn of the ring.
            ASSERT_TRUE(rig.runUntilCaptured(loopStart + 70000)) << c.name;
            EchoOffsetSearch s;
            int ref = s.initEchoOffsetSearch(rig.outRing.get(), rig.inRing.get(), loopStart);
            ASSERT_GE(ref, 0);
            ASSERT_TRUE(s.yEnoughWaveInSignalForSearches(loopStart));
            int found = s.iDoEchoOffsetSearch();
            // The offset drifts across the window under skew, by about 0.9 frame over 15360 frames
            // at 60 ppm. The search answers for the window as a whole, so the truth is taken at
            // its middle.
            int64_t windowCentre = ref + s.iSummingWindowFrames / 2;
            auto truth = rig.dev->trueEchoOffsetFrames(windowCentre);
            ASSERT_TRUE(truth.has_value());
            EXPECT_LE(std::llabs(found - *truth), 1)
                << c.name << " at " << loopStart << ": " << found << " vs " << *truth;
        }
    }
}

namespace {
// A copy of what a search produced, kept so that two searches can be compared after both search
// objects are gone.
struct SearchOutcome {
    int offset = 0;
    std::vector<float> diffs, sums;
    int diffIndex = 0, sumIndex = 0;
    double confidence = 0;
};

// Runs one search on the calling thread with the given method and copies out its results. The
// rings are only borrowed, so the same pair can serve both methods.
SearchOutcome searchWith(SamplesBuffer& out, SamplesBuffer& in, int64_t loopStart, int window, int minLag, int maxLag,
                         int windowIndex, LagCorrelationMethod method) {
    SearchOutcome o;
    EchoOffsetSearch s;
    s.setCorrelationMethod(method);
    EXPECT_GE(s.initEchoOffsetSearch(&out, &in, loopStart, window, 256, minLag, maxLag), 0);
    // This is expected to hold for silent rings as well, so it does not depend on how loud the
    // wave is.
    EXPECT_TRUE(s.yEnoughWaveInSignalForSearches(0));
    // The search on the calling thread takes its window from this field; the threaded call gets it
    // as an argument.
    s.iSearchWindowIndex = windowIndex;
    o.offset = s.iDoEchoOffsetSearch();
    const int lags = s.getResultsLagCount();
    EXPECT_EQ(lags, maxLag - minLag);
    if (lags > 0) {
        // The pointers lead into the search object, which ends with this function, so the arrays
        // are copied.
        o.diffs.assign(s.getEchoOffsetSearchResultsDiffSquaredsPtr(),
                       s.getEchoOffsetSearchResultsDiffSquaredsPtr() + lags);
        o.sums.assign(s.getEchoOffsetSearchResultsSumSquaredsPtr(),
                      s.getEchoOffsetSearchResultsSumSquaredsPtr() + lags);
    }
    o.diffIndex = s.iDiffSquaredsLagIndex();
    o.sumIndex = s.iSumSquaredsLagIndex();
    o.confidence = s.getConfidence();
    return o;
}

// Compares with exact equality, floats included: the methods are meant to agree bit for bit, so a
// tolerance would hide a rounding fault in the FFT sums.
void expectSameOutcome(const SearchOutcome& fft, const SearchOutcome& direct, const std::string& name) {
    EXPECT_EQ(fft.offset, direct.offset) << name;
    EXPECT_EQ(fft.diffIndex, direct.diffIndex) << name;
    EXPECT_EQ(fft.sumIndex, direct.sumIndex) << name;
    EXPECT_EQ(fft.confidence, direct.confidence) << name;
    // Stops here on different sizes, since the loop below indexes both outcomes by the same i.
    ASSERT_EQ(fft.diffs.size(), direct.diffs.size()) << name;
    int mismatches = 0;
    // Ends after five mismatches so that a broken method does not flood the log with thousands of
    // lags.
    for (size_t i = 0; i < fft.diffs.size() && mismatches < 5; ++i) {
        if (fft.diffs[i] != direct.diffs[i] || fft.sums[i] != direct.sums[i]) {
            ++mismatches;
            ADD_FAILURE() << name << " lag index " << i << ": " << fft.diffs[i] << "/" << fft.sums[i] << " vs "
                          << direct.diffs[i] << "/" << direct.sums[i];
        }
    }
}
}  // namespace

// Searches by FFT and by the direct kernel give the same offset, the same per-lag arrays bit for
// bit, the same noted indices and the same confidence: random, saturated and silent rings, with
// the default windows, a short window over a wide lag range and a later window index, and the
// windows crossing the rings' ends.
TEST(EchoOffsetSearch, FftAndDirectSearchesAgree) {
    // The second entry starts 9000 frames before the ring's end, so its reference wraps. The third
    // pairs a short window with 30500 lags and the last a long window with only 200.
    struct Config {
        int64_t loopStart;
        int window, minLag, maxLag, windowIndex;
    } configs[] = {{20000, 15360, -4096, 8192, 0},
                   {kRingFrames - 9000, 15360, -4096, 8192, 2},
                   {1000, 2048, -500, 30000, 1},
                   {5000, 30000, -100, 100, 0}};
    const char* fills[] = {"random", "saturated", "silent", "echo"};
    for (int f = 0; f < 4; ++f) {
        Rings r;
        std::mt19937 rng(uint32_t(40 + f));
        // The extremes of the 16-bit range. -32768 squared is 2^30, the largest product two
        // samples can give.
        const int16_t full[3] = {32767, -32767, -32768};
        if (f == 3) {
            r.fill(20000, 1234, -0.5, -10.0, 7);
        } else {
            for (int i = 0; i < kRingFrames; ++i) {
                // Output and input take separate draws from the generator, so random and saturated
                // rings hold unrelated signals with no true echo. The methods must agree even
                // then.
                int16_t o = f == 0 ? int16_t(rng()) : f == 1 ? full[rng() % 3] : 0;
                int16_t m = f == 0 ? int16_t(rng()) : f == 1 ? full[rng() % 3] : 0;
                r.out.samplesStart()[2 * i] = r.out.samplesStart()[2 * i + 1] = o;
                r.in.samplesStart()[i] = m;
            }
            r.in.copyPostGuard();
            r.in.iiFreeFrameLive.store(kRingFrames);
        }
        for (const Config& c : configs) {
            const std::string name =
                std::string(fills[f]) + " window " + std::to_string(c.window) + " from " + std::to_string(c.loopStart);
            SearchOutcome fft = searchWith(r.out, r.in, c.loopStart, c.window, c.minLag, c.maxLag, c.windowIndex,
                                           LagCorrelationMethod::Fft);
            SearchOutcome direct = searchWith(r.out, r.in, c.loopStart, c.window, c.minLag, c.maxLag, c.windowIndex,
                                              LagCorrelationMethod::Direct);
            expectSameOutcome(fft, direct, name);
        }
    }
}

// The same through the virtual loopback device, at its real capture levels, noise and skew.
TEST(EchoOffsetSearch, FftAndDirectAgreeThroughTheLoopback) {
    mm::VirtualWaveConfig cfg;
    cfg.delayFrames = 2100;
    cfg.gain = 0.7;
    cfg.noiseAmplitude = 9000;
    cfg.inSkewPpm = 40;
    std::vector<double> g = gaussian(kRate * 5, 6000, 23);
    std::vector<int16_t> source(g.size());
    for (size_t i = 0; i < g.size(); ++i) source[i] = sat16(g[i]);
    LoopbackRig rig(cfg, source, kRingFrames);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.runUntilCaptured(66150 + 70000));
    for (int window : {15360, 4096}) {
        SearchOutcome fft =
            searchWith(*rig.outRing, *rig.inRing, 66150, window, -4096, 8192, 0, LagCorrelationMethod::Fft);
        SearchOutcome direct =
            searchWith(*rig.outRing, *rig.inRing, 66150, window, -4096, 8192, 0, LagCorrelationMethod::Direct);
        expectSameOutcome(fft, direct, "loopback window " + std::to_string(window));
        // Set-up rounds the reference start 66406 up to 66408. Leaving that out shifts the centre
        // by 2 frames, which at 40 ppm changes the offset by far less than the tolerance.
        auto truth = rig.dev->trueEchoOffsetFrames(66150 + 256 + window / 2);
        ASSERT_TRUE(truth.has_value());
        EXPECT_LE(std::llabs(fft.offset - *truth), 1);
    }
}
