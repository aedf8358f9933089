// The virtual device's loopback, timing and fault injection, in manual mode (bit-exact).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "WaveTestRig.h"
#include "platform/mmwave/WaveBackend.h"

using namespace mm;
using namespace wavetest;

namespace {

// For o >= 0 the left value lies in -15000..15010 and the right one in -10000..10010, so both fit
// 16 bits. Frame 1 gives 7919 - 15000 = -7081 on the left and 4674 - 10000 = -5326 on the right. A
// negative o would give a negative remainder and leave that range, so callers must not pass one.
int16_t patternL(int64_t o) { return int16_t((o * 7919) % 30011 - 15000); }
int16_t patternR(int64_t o) { return int16_t((o * 104729) % 20011 - 10000); }

// An output that plays pattern frames in order (frame o = pattern(o)), and an input that keeps
// every captured frame (left channel).
struct Loop {
    Blocks out;
    Blocks in;
    // Runs on across blocks and is never reset, so a frame number here is also the position in the
    // whole stream of written frames.
    int64_t nextOut = 0;
    std::vector<int16_t> captured;
    std::vector<int64_t> outStamps, inStamps;
    int64_t clickAt = -1;  // when >= 0: silence except one click of 20000 at that frame

    // The callbacks hold this, so a Loop must stay where it was built and not be copied or moved.
    // The output callback refills its block with the next frames before the block is queued again,
    // which keeps the pattern free of gaps.
    Loop(int outFrames, int inFrames, int blocks = 4) : out(blocks, outFrames, 2), in(blocks, inFrames, 1) {
        out.onBlock = [this](WAVEHDR* h) {
            outStamps.push_back(VirtualWaveDevice::clockUs());
            fill(h);
        };
        in.onBlock = [this](WAVEHDR* h) {
            inStamps.push_back(VirtualWaveDevice::clockUs());
            const auto* s = reinterpret_cast<const int16_t*>(h->lpData);
            // dwBytesRecorded counts bytes and a mono sample has two. A block that a reset returns
            // empty adds nothing.
            captured.insert(captured.end(), s, s + h->dwBytesRecorded / 2);
        };
    }
    ~Loop() {  // the handles go first: their last callbacks still use the members
        // Members die in reverse order of declaration, so the vectors would be gone before in and
        // out. Resetting here lets the callbacks that the reset sets off append to vectors that
        // still exist.
        in.resetUnprepareClose();
        out.resetUnprepareClose();
    }
    void fill(WAVEHDR* h) {
        auto* s = reinterpret_cast<int16_t*>(h->lpData);
        // A stereo frame has four bytes, so a 256-frame block of 1024 bytes moves nextOut on by
        // 256.
        for (DWORD i = 0; i < h->dwBufferLength / 4; ++i, ++nextOut) {
            if (clickAt >= 0) {
                // The click goes to both channels so that the mono mix keeps its level: (20000 +
                // 20000) >> 1 = 20000.
                s[2 * i] = s[2 * i + 1] = nextOut == clickAt ? 20000 : 0;
            } else {
                s[2 * i] = patternL(nextOut);
                s[2 * i + 1] = patternR(nextOut);
            }
        }
    }
    // The blocks are filled in header order before they are queued, so block 0 carries the first
    // frames of the pattern. clickAt must be set before this call, because the first round of
    // blocks is written here. Returns false at the first step that fails, leaving open handles to
    // the destructor.
    bool start(int rate = 44100) {
        if (!out.openOut(pcm(rate, 2)) || !in.openIn(pcm(rate, 1))) return false;
        for (auto& h : out.hdrs) fill(&h);
        return out.prepareAndQueue() && in.prepareAndQueue() && waveInStart(in.in) == 0;
    }
};

// The delay is in frames. A period of 0 leaves the choice to the device, and the test then expects
// the output period to be the block size of 256.
struct LoopCase {
    const char* what;
    double gain;
    int dc;
    int64_t delay;
    int outPeriod, inPeriod;
    int rate;
};

class VirtualLoopback : public ::testing::TestWithParam<LoopCase> {};

TEST_P(VirtualLoopback, WhatGoesOutComesBackAfterTheDelayWithTheGain) {
    const LoopCase c = GetParam();
    VirtualWaveDevice::Config cfg;
    cfg.gain = c.gain;
    cfg.dcOffset = c.dc;
    cfg.delayFrames = c.delay;
    cfg.outPeriodFrames = c.outPeriod;
    cfg.inPeriodFrames = c.inPeriod;
    Backend b(Kind::Manual, cfg);
    Loop loop(256, 192);
    ASSERT_TRUE(loop.start(c.rate));
    // 700 ms are 30870 frames at 44100 Hz, enough for the largest offset of these cases, 1024 +
    // 777 = 1801, plus the 10000 frames that are asked for below.
    b.dev->advanceUs(700000);
    const auto offset = b.dev->trueEchoOffsetFrames(0);
    ASSERT_TRUE(offset.has_value());
    // Both start at the same instant: the echo comes one output period plus the delay later.
    const int period = c.outPeriod ? c.outPeriod : 256;
    EXPECT_EQ(*offset, period + c.delay);
    // Without skew or dropped periods the offset must be the same for a late frame as for the
    // first.
    EXPECT_EQ(b.dev->trueEchoOffsetFrames(10000), offset);
    ASSERT_GT(loop.captured.size(), size_t(*offset + 10000));
    for (size_t j = 0; j < loop.captured.size(); ++j) {
        const int64_t o = int64_t(j) - *offset;
        // Before the echo arrives the air is silent and only the DC offset remains. The shift
        // rounds towards minus infinity: frame 1 gives (-7081 - 5326) >> 1 = -6204, where a
        // division by 2 would give -6203.
        const int air = o < 0 ? 0 : (int(patternL(o)) + int(patternR(o))) >> 1;
        const long want = std::lround(c.gain * air + c.dc);
        // The case with gain 3.0 and offset -100 needs the clamp: frame 0 mixes to -12500, which
        // becomes -37600 and is held at -32768.
        const long clamped = want > 32767 ? 32767 : want < -32768 ? -32768 : want;
        ASSERT_EQ(loop.captured[j], clamped) << "frame " << j;
    }
    // The played record is the pattern, frame by frame.
    const auto played = b.dev->playedRecord();
    ASSERT_EQ(b.dev->playedChannels(), 2);
    // The size counts samples, so this asks for more than 10000 stereo frames.
    ASSERT_GT(played.size(), 20000u);
    for (size_t f = 0; f < played.size() / 2; ++f) {
        ASSERT_EQ(played[2 * f], patternL(int64_t(f))) << f;
        ASSERT_EQ(played[2 * f + 1], patternR(int64_t(f))) << f;
    }
    // The refill in the callback must keep the output queue from running dry; silence in between
    // would shift the pattern against the frame numbers.
    EXPECT_EQ(b.dev->stats().outSilenceFrames, 0);
    EXPECT_EQ(b.dev->stats().inFramesLost, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, VirtualLoopback,
                         ::testing::Values(LoopCase{"default", 0.5, 0, 1500, 0, 0, 44100},
                                           LoopCase{"unity, no delay", 1.0, 0, 0, 0, 0, 48000},
                                           LoopCase{"dc and bursts", 0.25, 300, 777, 1024, 576, 44100},
                                           LoopCase{"gain clips", 3.0, -100, 64, 256, 64, 48000}),
                         [](const auto& testInfo) {
                             std::string s = testInfo.param.what;
                             // Test names may hold only letters, digits and underscores, so
                             // "unity, no delay" becomes "unity__no_delay".
                             for (auto& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

TEST(VirtualDevice, CallbacksComeInBurstsOfTheHardwarePeriod) {
    VirtualWaveDevice::Config cfg;
    // With 64-frame blocks an output period completes four blocks and an input period three. Eight
    // blocks per direction leave enough queued while a burst is being handed back.
    cfg.outPeriodFrames = 4 * 64;
    cfg.inPeriodFrames = 3 * 64;
    cfg.burstStepUs = 2;
    Backend b(Kind::Manual, cfg);
    Loop loop(64, 64, 8);
    ASSERT_TRUE(loop.start());
    b.dev->advanceUs(200000);
    auto check = [](const std::vector<int64_t>& stamps, int burst, int periodFrames) {
        ASSERT_GT(stamps.size(), size_t(burst * 5));
        // 256 frames at 44100 Hz give 5804 us and 192 frames give 4353 us, both cut to whole
        // microseconds.
        const int64_t gap = int64_t(periodFrames) * 1000000 / 44100;
        for (size_t i = 1; i < stamps.size(); ++i) {
            const int64_t d = stamps[i] - stamps[i - 1];
            if (i % size_t(burst) != 0) {
                EXPECT_EQ(d, 2) << "inside a burst, at " << i;
            } else {
                // Burst starts one period apart (the other direction's burst may come first).
                EXPECT_NEAR(double(stamps[i] - stamps[i - size_t(burst)]), double(gap), 20.0) << i;
            }
        }
    };
    check(loop.outStamps, 4, 256);
    check(loop.inStamps, 3, 192);
}

TEST(VirtualDevice, OutputStampIsNeverNewerThanAnInputStampOfTheSameInstant) {
    Backend b(Kind::Manual);
    std::vector<std::pair<char, int64_t>> order;  // outlives the handles
    Loop loop(256, 256);
    loop.out.onAny = [&](UINT m, WAVEHDR*) {
        if (m == WOM_DONE) order.emplace_back('o', VirtualWaveDevice::clockUs());
    };
    loop.in.onAny = [&](UINT m, WAVEHDR*) {
        if (m == WIM_DATA) order.emplace_back('i', VirtualWaveDevice::clockUs());
    };
    ASSERT_TRUE(loop.start());
    b.dev->advanceUs(100000);
    // Each input stamp is compared with the latest output stamp recorded before it, so the order
    // of the callbacks counts as well as their times.
    int64_t lastOut = 0;
    for (const auto& e : order) {
        if (e.first == 'o')
            lastOut = e.second;
        else
            EXPECT_LE(lastOut, e.second);
    }
}

// Where does a click played at output frame o come back in the capture?
int64_t findClick(const std::vector<int16_t>& captured, int16_t level) {
    // Takes the first exact match and gives -1 when there is none. An exact match works only while
    // gain, noise and DC offset leave the click's level alone, which is why the caller sets the
    // gain to 1.0.
    for (size_t j = 0; j < captured.size(); ++j)
        if (captured[j] == level) return int64_t(j);
    return -1;
}

TEST(VirtualDevice, SkewAndDroppedPeriodsMoveTheEchoAsReported) {
    struct Case {
        const char* what;
        int inSkew, outSkew, dropAfterUs, drops;
    } cases[] = {{"input fast", 1000, 0, 0, 0},
                 {"output fast", 0, 2500, 0, 0},
                 {"input periods dropped", 0, 0, 300000, 3},
                 {"both", -700, 300, 500000, 2}};
    for (const auto& c : cases) {
        VirtualWaveDevice::Config cfg;
        cfg.inSkewPpm = c.inSkew;
        cfg.outSkewPpm = c.outSkew;
        cfg.gain = 1.0;
        cfg.inPeriodFrames = 128;
        Backend b(Kind::Manual, cfg);
        Loop loop(256, 256);
        loop.clickAt = 44100;  // one second in
        ASSERT_TRUE(loop.start());
        // The drops come at 0.3 s or 0.5 s, ahead of the click at 1 s, so that the click's offset
        // already includes them.
        if (c.drops) {
            b.dev->advanceUs(c.dropAfterUs);
            b.dev->dropInputPeriods(c.drops);
        }
        b.dev->advanceUs(1500000);
        const auto offset = b.dev->trueEchoOffsetFrames(loop.clickAt);
        ASSERT_TRUE(offset.has_value()) << c.what;
        EXPECT_EQ(findClick(loop.captured, 20000), loop.clickAt + *offset) << c.what;
        const auto st = b.dev->stats();
        EXPECT_EQ(st.inFramesLost, int64_t(c.drops) * 128) << c.what;
        // Against the clean offset (256 + 1500), skew moves it by about ppm of the frame number.
        const double drift = (c.inSkew - c.outSkew) * 1e-6 * (loop.clickAt + 1756);
        EXPECT_NEAR(double(*offset), 1756 + drift - c.drops * 128, 2.0) << c.what;
        // Delivered input frames follow the skewed input clock.
        const double inSeconds = double(b.dev->nowUs()) / 1e6;
        // Lost frames are added back because the input clock ran on while they were dropped. The
        // tolerance is one block of 256 frames.
        EXPECT_NEAR(double(st.inFramesCaptured + st.inFramesLost), inSeconds * 44100 * (1 + c.inSkew * 1e-6), 256.0)
            << c.what;
    }
}

TEST(VirtualDevice, AnEmptyQueuePlaysSilenceAndTheEchoMapFollowsIt) {
    Backend b(Kind::Manual);
    Blocks out(1, 256, 2);
    out.requeue = false;
    for (auto& s : out.data[0]) s = 1000;
    ASSERT_TRUE(out.openOut(pcm(44100, 2)));
    ASSERT_TRUE(out.prepareAndQueue());
    // The only block lasts 256 frames, about 5.8 ms, and is not queued again, so most of these 50
    // ms are silence.
    b.dev->advanceUs(50000);
    ASSERT_EQ(out.count(WOM_DONE), 1);
    ASSERT_EQ(waveOutWrite(out.out, &out.hdrs[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // The input opens only now, 50 ms in. The echo of the first block began after about 256 + 1500
    // frames, or 40 ms, and is over before the capture starts.
    Blocks in(4, 256, 1);
    ASSERT_TRUE(in.openIn(pcm(44100, 1)));
    ASSERT_TRUE(in.prepareAndQueue());
    ASSERT_EQ(waveInStart(in.in), MMSYSERR_NOERROR);
    b.dev->advanceUs(50000);
    const auto played = b.dev->playedRecord();
    const auto st = b.dev->stats();
    ASSERT_GT(st.outSilenceFrames, 0);
    // The played record includes the silence, while the frame numbers given to
    // trueEchoOffsetFrames count written frames only. That is why the second write starts at frame
    // 256 however long the gap was.
    EXPECT_EQ(int64_t(played.size()) / 2, st.outFramesPlayed);
    EXPECT_EQ(played[0], 1000);
    EXPECT_EQ(played[2 * 256], 0) << "silence after the first block";
    // Frame 256 (the second write) sounded after the silence; frame 0 before the capture began.
    EXPECT_FALSE(b.dev->trueEchoOffsetFrames(0).has_value());
    EXPECT_TRUE(b.dev->trueEchoOffsetFrames(256).has_value());
}

TEST(VirtualDevice, NoiseIsSeededAndBounded) {
    auto run = [](uint64_t seed) {
        VirtualWaveDevice::Config cfg;
        cfg.noiseAmplitude = 50;
        cfg.seed = seed;
        Backend b(Kind::Manual, cfg);
        Loop loop(256, 256);
        loop.in.onBlock = [&](WAVEHDR* h) {
            const auto* s = reinterpret_cast<const int16_t*>(h->lpData);
            loop.captured.insert(loop.captured.end(), s, s + h->dwBytesRecorded / 2);
        };
        // EXPECT is used because the lambda returns a value, and ASSERT needs a function that
        // returns nothing. The output is never opened, so the capture holds noise alone.
        EXPECT_TRUE(loop.in.openIn(pcm(44100, 1)) && loop.in.prepareAndQueue() && waveInStart(loop.in.in) == 0);
        b.dev->advanceUs(100000);
        return loop.captured;
    };
    const auto a = run(7), a2 = run(7), c = run(8);
    ASSERT_GT(a.size(), 4000u);
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, c);
    int lo = 0, hi = 0;
    for (int16_t s : a) lo = std::min<int>(lo, s), hi = std::max<int>(hi, s);
    EXPECT_GE(lo, -50);
    EXPECT_LE(hi, 50);
    // Without these two checks a generator that gave only small values, or values of one sign,
    // would pass.
    EXPECT_LT(lo, -40);
    EXPECT_GT(hi, 40);
}

TEST(VirtualDevice, InjectedSourcesAreCaptured) {
    Backend b(Kind::Manual);
    std::vector<int16_t> samples = {100, -200, 300, -400, 500};
    b.dev->injectSamples(samples, true);
    b.dev->injectSine(441.0, 1000.0);
    Loop loop(256, 256);
    ASSERT_TRUE(loop.in.openIn(pcm(44100, 1)) && loop.in.prepareAndQueue() && waveInStart(loop.in.in) == 0);
    b.dev->advanceUs(50000);
    ASSERT_GT(loop.captured.size(), 1000u);
    for (size_t m = 0; m < loop.captured.size(); ++m) {
        // Neither source is scaled by the loopback gain, and their sum is rounded once. The sine
        // has a period of 100 frames, so frame 25 is samples[0] + 1000 = 1100. The first captured
        // frame is frame 0 of both sources.
        const double want =
            samples[m % 5] + 1000.0 * std::sin(2.0 * 3.14159265358979323846 * 441.0 * double(m) / 44100);
        ASSERT_EQ(loop.captured[m], std::lround(want)) << m;
    }
}

TEST(VirtualDevice, ForcedFailuresHitTheChosenCall) {
    Backend b(Kind::Manual);
    // Three failures are armed together. Each waits for its own pair of call and direction and is
    // used up by one hit, so the output query below succeeds and leaves the input failure in
    // place.
    b.dev->failNextCall(WaveCall::OpenQuery, WaveDirection::In, MMSYSERR_NODRIVER);
    b.dev->failNextCall(WaveCall::GetDevCaps, WaveDirection::Out, MMSYSERR_NODRIVER);
    b.dev->failNextCall(WaveCall::Submit, WaveDirection::Out, MMSYSERR_NOMEM);
    const WAVEFORMATEX f = pcm(44100, 2);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    WAVEOUTCAPS caps;
    EXPECT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);

    Blocks out(2, 256, 2);
    ASSERT_TRUE(out.openOut(f));
    // Prepared by hand, because the first write must meet the armed failure on its own and be
    // checked before the next one.
    for (auto& h : out.hdrs) ASSERT_EQ(waveOutPrepareHeader(out.out, &h, sizeof h), 0u);
    EXPECT_EQ(waveOutWrite(out.out, &out.hdrs[0], sizeof(WAVEHDR)), MMSYSERR_NOMEM);
    EXPECT_FALSE(out.hdrs[0].dwFlags & WHDR_INQUEUE);
    ASSERT_EQ(waveOutWrite(out.out, &out.hdrs[0], sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(waveOutWrite(out.out, &out.hdrs[1], sizeof(WAVEHDR)), 0u);
    // A re-queue inside the callback fails once: that block drops out, the other goes on.
    b.dev->failNextCall(WaveCall::Submit, WaveDirection::Out, WAVERR_UNPREPARED);
    std::vector<MMRESULT> requeues;
    out.onAny = [&](UINT m, WAVEHDR*) {
        // At the second completion lastRequeue still holds the result of block 0's re-queue, so
        // the first entry collected is the forced failure.
        if (m == WOM_DONE && out.count(WOM_DONE) > 1) requeues.push_back(out.lastRequeue);
    };
    b.dev->advanceUs(100000);
    // Event 0 is WOM_OPEN, so event 1 is the first completion.
    EXPECT_EQ(out.events()[1].block, 0);
    EXPECT_FALSE(out.hdrs[0].dwFlags & WHDR_INQUEUE);
    EXPECT_TRUE(out.hdrs[1].dwFlags & WHDR_INQUEUE);
    ASSERT_FALSE(requeues.empty());
    EXPECT_EQ(requeues.front(), WAVERR_UNPREPARED);

    b.dev->failNextCall(WaveCall::Close, WaveDirection::Out, MMSYSERR_ERROR);
    // Must be off before the reset, or block 1 would be queued again and could not be unprepared.
    out.requeue = false;
    ASSERT_EQ(waveOutReset(out.out), 0u);
    for (auto& h : out.hdrs) ASSERT_EQ(waveOutUnprepareHeader(out.out, &h, sizeof h), 0u);
    EXPECT_EQ(waveOutClose(out.out), MMSYSERR_ERROR);
    // The forced failure left the handle open, so the same close can be tried again and succeeds.
    EXPECT_EQ(waveOutClose(out.out), MMSYSERR_NOERROR);
    out.out = nullptr;
}

TEST(VirtualDevice, ASecondHandleOfOneDirectionIsRefused) {
    Backend b(Kind::Manual);
    Blocks one(1, 64, 1), two(1, 64, 1);
    ASSERT_TRUE(one.openOut(pcm(44100, 1)));
    HWAVEOUT h = nullptr;
    const WAVEFORMATEX f = pcm(44100, 1);
    // A full open with a valid callback, so the handle already open is the one reason left to
    // refuse it.
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Blocks::outProc),
                          reinterpret_cast<DWORD_PTR>(&two), CALLBACK_FUNCTION),
              MMSYSERR_ALLOCATED);
    EXPECT_EQ(h, nullptr);
}

TEST(VirtualDevice, NestedCallbackAndUnknownMessagesCanBeInduced) {
    Backend b(Kind::Manual);
    Blocks out(2, 128, 2);
    ASSERT_TRUE(out.openOut(pcm(44100, 2)));
    ASSERT_TRUE(out.prepareAndQueue());
    EXPECT_TRUE(b.dev->armNestedCallback(WaveDirection::Out, WOM_OPEN));
    EXPECT_TRUE(b.dev->postCallbackMessage(WaveDirection::Out, 0x123));
    EXPECT_FALSE(b.dev->armNestedCallback(WaveDirection::In, WIM_OPEN)) << "no input open";
    b.dev->advanceUs(20000);
    EXPECT_EQ(out.nestedSeen.load(), 1);
    EXPECT_EQ(out.count(0x123), 1);
    // One is the real open and the other is the induced message, which ran inside another callback
    // and so also counts in nestedSeen.
    EXPECT_EQ(out.count(WOM_OPEN), 2);
}

TEST(VirtualDevice, RenderRateAndStatusAreConfigurable) {
    Backend b(Kind::Manual);
    EXPECT_EQ(defaultRenderFormat().status, RenderFormat::Ok);
    EXPECT_EQ(defaultRenderFormat().rate, 44100);
    b.dev->setDefaultRender(RenderFormat::Ok, 48000);
    EXPECT_EQ(defaultRenderFormat().rate, 48000);
    b.dev->setDefaultRender(RenderFormat::NoValue, 48000);
    EXPECT_EQ(defaultRenderFormat().status, RenderFormat::NoValue);
    // With NoValue the rate passed in is not reported; the default of 44100 comes back.
    EXPECT_EQ(defaultRenderFormat().rate, 44100);
}

int g_pumps = 0;

TEST(VirtualDevice, ClockAndSleepFollowTheManualDevice) {
    Backend b(Kind::Manual);
    g_pumps = 0;
    b.dev->setSleepPump([] { ++g_pumps; });
    const int64_t t0 = VirtualWaveDevice::clockUs();
    VirtualWaveDevice::sleepMs(5);
    // On the manual device a sleep moves the clock by exactly its length, and the pump runs once
    // for the call, not once per millisecond.
    EXPECT_EQ(VirtualWaveDevice::clockUs() - t0, 5000);
    EXPECT_EQ(g_pumps, 1);
    b.dev->advanceUs(1234);
    EXPECT_EQ(b.dev->nowUs() - t0, 6234);
}

// Shared by the tests below, so each clears it before it installs collect as the sink.
std::vector<std::string> g_lines;
void collect(const char* line) { g_lines.emplace_back(line); }

TEST(VirtualDevice, EnvironmentSetUpRefusesBadValues) {
    g_lines.clear();
    mmwaveSetLogSink(&collect);
    setenv("NUV_VIRTUAL_DELAY_FRAMES", "2000", 1);
    setenv("NUV_VIRTUAL_GAIN", "lots", 1);
    setenv("NUV_VIRTUAL_NOISE", "-3", 1);
    setenv("NUV_VIRTUAL_SEED", "42", 1);
    setenv("NUV_VIRTUAL_RATE", "96000", 1);
    const auto cfg = VirtualWaveDevice::configFromEnvironment();
    // Cleared before the checks, so that a failed ASSERT cannot leave the settings behind for
    // later tests.
    for (const char* n :
         {"NUV_VIRTUAL_DELAY_FRAMES", "NUV_VIRTUAL_GAIN", "NUV_VIRTUAL_NOISE", "NUV_VIRTUAL_SEED", "NUV_VIRTUAL_RATE"})
        unsetenv(n);
    mmwaveSetLogSink(nullptr);
    EXPECT_EQ(cfg.delayFrames, 2000);
    EXPECT_EQ(cfg.gain, 0.5);
    EXPECT_EQ(cfg.noiseAmplitude, 0);
    EXPECT_EQ(cfg.seed, 42u);
    EXPECT_EQ(cfg.rate, 44100);
    // One line for each refused value: the gain is no number, the noise is negative and the rate
    // is not supported. Each of the three fields keeps its default, while the good delay and seed
    // are taken.
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_NE(g_lines[0].find("NUV_VIRTUAL_GAIN=lots"), std::string::npos);
    EXPECT_NE(g_lines[2].find("NUV_VIRTUAL_RATE=96000"), std::string::npos);
}

TEST(WaveBackendChoice, NuvAudioPicksTheBackEndAndSaysWhich) {
    g_lines.clear();
    mmwaveSetLogSink(&collect);
    // With no back end installed, the next call that needs one chooses it from the environment.
    // The calls with nullptr further down force a new choice and finally drop the last one.
    installWaveBackend(nullptr);
    setenv("NUV_AUDIO", "virtual", 1);
    setenv("NUV_VIRTUAL_RATE", "48000", 1);
    EXPECT_EQ(defaultRenderFormat().rate, 48000);
    EXPECT_STREQ(currentWaveBackend()->name(), "virtual");
    installWaveBackend(nullptr);
    setenv("NUV_AUDIO", "bogus", 1);
    EXPECT_NE(currentWaveBackend(), nullptr);
    installWaveBackend(nullptr);
    unsetenv("NUV_AUDIO");
    unsetenv("NUV_VIRTUAL_RATE");
    mmwaveSetLogSink(nullptr);
    // The first choice logs one line and the refused name two: the refusal, then the back end that
    // was taken instead.
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_NE(g_lines[0].find("virtual"), std::string::npos);
    EXPECT_NE(g_lines[1].find("NUV_AUDIO=bogus refused"), std::string::npos);
    EXPECT_NE(g_lines[2].find("Sound back end"), std::string::npos);
}

// Without NUV_AUDIO an ALSA device that does not open leads to the virtual device, and the one
// line that says so names the device and the failure.
TEST(WaveBackendChoice, TheAlsaDeviceThatDoesNotOpenIsNamed) {
    struct Case {
        const char* out;
        const char* in;
        const char* named;
    };
    // The other direction uses "null" in each case, so the device named in the line can only be
    // the one that failed.
    for (const Case& c : {Case{"nosuchdevice", "null", "ALSA playback device \"nosuchdevice\" does not open"},
                          Case{"null", "nosuchdevice", "ALSA capture device \"nosuchdevice\" does not open"}}) {
        g_lines.clear();
        mmwaveSetLogSink(&collect);
        installWaveBackend(nullptr);
        unsetenv("NUV_AUDIO");
        setenv("NUV_ALSA_OUT", c.out, 1);
        setenv("NUV_ALSA_IN", c.in, 1);
        // Copied into a string because the back end that owns the name is dropped on the next
        // line.
        const std::string name = currentWaveBackend()->name();
        installWaveBackend(nullptr);
        unsetenv("NUV_ALSA_OUT");
        unsetenv("NUV_ALSA_IN");
        mmwaveSetLogSink(nullptr);
        EXPECT_EQ(name, "virtual");
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_NE(g_lines[0].find("Sound back end: virtual loopback device"), std::string::npos) << g_lines[0];
        EXPECT_NE(g_lines[0].find(c.named), std::string::npos) << g_lines[0];
        EXPECT_NE(g_lines[0].find("No such file or directory"), std::string::npos) << g_lines[0];
    }
}

}  // namespace
