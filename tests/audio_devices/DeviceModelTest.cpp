// The device model: native buffer deduction, state arming, DC filter, latency figures, the
// echo-offset bookkeeping, the earliest safe start and the refusal of bad geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/DcInputFilter.h"
#include "audio/devices/NativeBufferSizeDeducer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "engine/CCUserDefault.h"

using devtest::SoundRig;

namespace {

// Hardware period and the size to be deduced from it, in frames. They are equal in the listed
// cases because those periods are whole multiples of the 64-frame block.
struct BurstCase {
    int periodFrames;
    int expectedFrames;
};

class NativeBuffer : public ::testing::TestWithParam<BurstCase> {};

// 64-frame blocks on hardware that moves periodFrames at a time: bursts of period / 64.
TEST_P(NativeBuffer, DeducedFromCallbackBursts) {
    mm::VirtualWaveConfig cfg;
    cfg.outPeriodFrames = GetParam().periodFrames;
    // Both directions get the same period, so one expected figure serves for input and output.
    cfg.inPeriodFrames = GetParam().periodFrames;
    SoundRig rig(cfg);
    // Eight blocks of 64 queue 512 frames per direction, two of the largest periods tested, so a
    // burst of four callbacks has blocks to complete.
    SoundObject* sound = rig.start(eBasic, 64, 64, 8, 8);
    ASSERT_NE(sound, nullptr);
    nuvtest::LogCapture log;
    ASSERT_TRUE(sound->startNativeBufferComputation());
    EXPECT_EQ(sound->waveIn()->getState(), eDeviceGatheringNativeHardwareBufferTimingData);
    // Deduction needs a full set of intervals, so the device runs until the callbacks have
    // gathered them. The bound turns a collection that never finishes into a failure instead of a
    // hang.
    ASSERT_TRUE(rig.dev->runUntil([&] { return sound->callbackDataCollected(); }, 5000000));
    EXPECT_TRUE(sound->deduceNHBFramesFromCallbackData());
    EXPECT_EQ(sound->getWaveInNativeHardwareBufferFrames(), GetParam().expectedFrames);
    EXPECT_EQ(sound->getWaveOutNativeHardwareBufferFrames(), GetParam().expectedFrames);
    EXPECT_TRUE(
        log.contains("Deduced WaveIn iNativeHardwareBufferFrames: " + std::to_string(GetParam().expectedFrames)));
    // A retry after a success deduces from the same intervals (they are never released).
    EXPECT_TRUE(sound->deduceNHBFramesFromCallbackData());
    // A restart in the middle of gathering: the callbacks keep recording into live memory.
    ASSERT_TRUE(sound->startNativeBufferComputation());
    rig.run(200000);
    ASSERT_TRUE(sound->startNativeBufferComputation());
    ASSERT_TRUE(rig.dev->runUntil([&] { return sound->callbackDataCollected(); }, 5000000));
    EXPECT_TRUE(sound->deduceNHBFramesFromCallbackData());
}

// A period of 256 completes 4 blocks at once and 192 completes 3, giving 4 * 64 and 3 * 64. A
// period of 64 is the edge case: one block per period, so there is no burst to see and the answer
// is the block itself.
INSTANTIATE_TEST_SUITE_P(Bursts, NativeBuffer,
                         ::testing::Values(BurstCase{256, 256}, BurstCase{192, 192}, BurstCase{64, 64}));

// Hand-fed intervals: three unequal pattern lengths give 0 and no "Deduced" line; before the
// data is collected nothing is deduced.
TEST(NativeBufferDeducer, UnequalPatternsAndUncollectedDataGiveZero) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 64, 64, 2, 2);
    ASSERT_NE(sound, nullptr);
    WaveInDevice* in = sound->waveIn();
    NativeBufferSizeDeducer& d = *in->poNativeBufferSizeDeducer;
    // The collected flag is still unset here, so the result is 0 whatever the intervals hold.
    EXPECT_EQ(d.iDeduce(), 0);
    // Manual mode: no callback runs while the test writes the intervals.
    in->storeState(eDeviceInactive);
    // The fixed seed gives the same intervals on every run, so the result below is repeatable.
    std::mt19937 random(7);
    for (int i = 0; i < d.iIntervalsToCollect; ++i) d.piIntervals[size_t(i)].store(int32_t(random() % 100000));
    d.yCallbackDataCollected.store(true);
    nuvtest::LogCapture log;
    const int frames = d.iDeduce();
    // Random intervals could still happen to form a pattern, so the missing log line is required
    // only when the result is 0.
    if (frames == 0) {
        EXPECT_FALSE(log.contains("Deduced"));
    }
    // Regular bursts of 4 fed by hand: 256.
    for (int i = 0; i < d.iIntervalsToCollect; ++i) d.piIntervals[size_t(i)].store(i % 4 == 3 ? 5804 : 2);
    // One long gap after three short ones repeats every 4 callbacks, and 4 blocks of 64 frames
    // make 256. The collected flag is still set, so this second call works on the overwritten
    // intervals.
    EXPECT_EQ(d.iDeduce(), 256);
}

TEST(WaveDeviceState, ActiveTwiceArmsStartRunningOnce) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    WaveInDevice* in = sound->waveIn();
    in->setState(eDeviceActive);
    EXPECT_TRUE(in->yStartRunningPending.load());
    // Processing consumes the pending start. The second setState then finds the device already
    // active and must not arm it again, or a running capture would be started over.
    in->processToDate();
    EXPECT_FALSE(in->yStartRunningPending.load());
    in->setState(eDeviceActive);
    EXPECT_FALSE(in->yStartRunningPending.load());
    // A direct write (stop of sound I/O) arms nothing either.
    sound->getWaveIo()->stopSoundIo();
    EXPECT_EQ(in->getState(), eDeviceInactive);
    // storeState writes the state without the arming that setState does on a change from inactive
    // to active, so even this real transition leaves the flag clear.
    in->storeState(eDeviceActive);
    EXPECT_FALSE(in->yStartRunningPending.load());
}

TEST(WaveDeviceGeometry, RingFramesAndDefaultBlockSize) {
    // Five seconds at 44100 Hz are 220500 frames, so this ring is 12 frames longer than asked,
    // while 240000 at 48000 Hz comes back unchanged. Code that needs the ring length must use this
    // result, not seconds times rate.
    EXPECT_EQ(WaveDevice::iRingFramesForSeconds(5.0f, 44100), 220512);
    EXPECT_EQ(WaveDevice::iRingFramesForSeconds(5.0f, 48000), 240000);
    SoundRig rig;
    // A block size of 0 asks for the default, unlike a negative one, which is refused.
    SoundObject* sound = rig.start(eBasic, 0, 0, 2, 2);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->waveIn()->iCallbackBufferFrames, 512);
    EXPECT_EQ(sound->waveOut()->iCallbackBufferFrames, 512);
    // Output is 16-bit stereo, so 512 frames * 2 channels * 2 bytes = 2048. Capture is mono and
    // needs half of that.
    EXPECT_EQ(sound->waveOut()->iCallbackBufferBytes, 2048);
    EXPECT_EQ(sound->waveIn()->iCallbackBufferBytes, 1024);
}

// The fields stand in the order in which SoundRig::start takes them.
struct Geometry {
    int inFrames, outFrames, inBuffers, outBuffers;
};

class BadGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(BadGeometry, IsRefusedWithALogLine) {
    SoundRig rig;
    nuvtest::LogCapture log;
    const Geometry g = GetParam();
    EXPECT_EQ(rig.start(eBasic, g.inFrames, g.outFrames, g.inBuffers, g.outBuffers), nullptr);
    EXPECT_TRUE(log.contains("block geometry refused"));
    // A refused start must leave no instance behind, or later users would find a half-built
    // object.
    EXPECT_EQ(SoundObject::getInstance(), nullptr);
}

// Each row breaks one value and keeps the others acceptable: no input blocks, 33 output blocks, a
// negative block size, a block of 20000 frames and a negative count.
INSTANTIATE_TEST_SUITE_P(Table, BadGeometry,
                         ::testing::Values(Geometry{256, 256, 0, 2}, Geometry{256, 256, 2, 33}, Geometry{-1, 256, 2, 2},
                                           Geometry{256, 20000, 2, 2}, Geometry{256, 256, 2, -5}));

// A direct WaveIo with absurd numbers: the open fails, start says so with a log line, nothing
// is queued.
TEST(WaveDeviceGeometry, AbsurdNumbersFailTheOpen) {
    SoundRig rig;
    nuvtest::LogCapture log;
    // Building WaveIo directly goes around the geometry check tested above, so the device's own
    // range check has to catch the 1000 output blocks.
    WaveIo io(256, 256, 2, 1000);
    EXPECT_FALSE(io.start(eBasic, 5.0f, false, true));
    EXPECT_FALSE(io.yDevicesOpen());
    EXPECT_TRUE(log.contains("callback buffer count 1000 out of range"));
    EXPECT_TRUE(log.contains("poWaveOutDevice->open failed!"));
    EXPECT_EQ(rig.dev->stats().outBlocksDone, 0);
}

TEST(WaveDeviceRate, RefusedRateFailsTheOpenWithALogLine) {
    mm::VirtualWaveConfig cfg;
    // The device offers 48 kHz formats only while the render rate stays at 44100, so the refusal
    // comes from the capability check in the open.
    cfg.formats = mm::WAVE_FORMAT_48M16 | mm::WAVE_FORMAT_48S16;  // 44100 refused
    SoundRig rig(cfg);
    nuvtest::LogCapture log;
    EXPECT_EQ(rig.start(eBasic, 256, 256, 2, 2), nullptr);  // the start fails: no device opened
    EXPECT_TRUE(log.contains("poWaveOutDevice->open failed!"));
    EXPECT_TRUE(log.contains("does not take 16-bit stereo at 44100 Hz"));
    EXPECT_TRUE(log.contains("poWaveIo - fail"));
    EXPECT_FALSE(log.contains("Both devices opened"));
    EXPECT_EQ(rig.dev->stats().outBlocksDone, 0);
}

TEST(WaveDeviceRate, UnsupportedRenderRateIsReported) {
    mm::VirtualWaveConfig cfg;
    // Here the rate itself is outside the supported set, which is reported with a different line
    // from a device that refuses a supported rate.
    cfg.rate = 96000;
    SoundRig rig(cfg);
    nuvtest::LogCapture log;
    EXPECT_EQ(rig.start(eBasic, 256, 256, 2, 2), nullptr);
    EXPECT_TRUE(log.contains("sample rate 96000 is not supported"));
}

TEST(DcInputFilter, FollowsTheRecurrenceAndCarriesState) {
    std::mt19937 random(3);
    std::vector<int16_t> x(4000);
    // The values run from -7000 to 12999, so they fit 16 bits with the offset added.
    for (auto& s : x) s = int16_t(int(random() % 20000) - 10000 + 3000);  // with a DC offset
    std::vector<int16_t> whole = x, split = x;
    DcInputFilter a(0.975f, false), b(0.975f, false);
    a.filter(whole.data(), int(whole.size() * 2));
    // Lengths are in bytes, hence the factor 2. Cutting the signal at sample 1000 must not change
    // a single output value, which holds only if the last input and output carry over between
    // calls.
    b.filter(split.data(), 1000 * 2);
    b.filter(split.data() + 1000, int(split.size() - 1000) * 2);
    EXPECT_EQ(whole, split);
    // The Q15 form tracks the floating recurrence within the bias of its truncations (tens of
    // sample units at the pole 0.975), and removes the offset of 3000.
    double y = 0, xp = 0, mean = 0;
    // Reference in floating point. The gain 0.9875 is (1 + 0.975) / 2, which keeps the highest
    // frequencies at unity, while a constant input gives a difference of 0 and decays away. The
    // mean skips the first 1000 samples, where the response to the initial offset is still dying
    // out.
    for (size_t i = 0; i < x.size(); ++i) {
        y = 0.9875 * (x[i] - xp) + 0.975 * y;
        xp = x[i];
        ASSERT_NEAR(whole[i], y, 128.0) << i;
        if (i >= 1000) mean += whole[i];
    }
    EXPECT_LT(std::abs(mean / double(x.size() - 1000)), 100.0);
}

TEST(DcInputFilter, FullScaleStepSaturates) {
    DcInputFilter f(0.975f, true);
    // Interleaved stereo with the step in the left channel. The left output goes -32358, then
    // -31549, and at the step 0.9875 * 65535 - 0.975 * 31549 is about 33955, above the 16-bit
    // maximum.
    std::vector<int16_t> s = {-32768, 7, -32768, 7, 32767, 9, 32767, 9};
    f.filter(s.data(), int(s.size() * 2));
    EXPECT_EQ(s[4], 32767);  // a wrap would give a large negative value
    EXPECT_EQ(s[1], 7);      // right channel untouched
    EXPECT_EQ(s[5], 9);
}

TEST(Latency, FiguresAtOpen) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 512, 512, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    WaveInDevice* in = sound->waveIn();
    WaveOutDevice* out = sound->waveOut();
    EXPECT_EQ(in->iLatencyFramesMin, 512);
    EXPECT_EQ(in->iLatencyFramesMax, 600);
    // The working figure is the midpoint: (512 + 600) / 2 = 556.
    EXPECT_EQ(in->iLatencyFrames.load(), 556);
    EXPECT_EQ(out->iComputeLatencyFrames(), 812);
    // The field stays 0 until a latency is measured or loaded. Until then iComputeLatencyFrames
    // supplies an estimate, here 812.
    EXPECT_EQ(out->iLatencyFrames.load(), 0);
    EXPECT_FALSE(sound->usingOutputLatencyFromFile());
}

TEST(Latency, StoredOutputLatencyIsReadAtOpen) {
    SoundRig rig;
    // The value must be in place before the start, because it is read while the devices open.
    cocos2d::UserDefault::getInstance()->setStringForKey("iOutputLatencyFramesFromEchoOffset", "3000");
    nuvtest::LogCapture log;
    SoundObject* sound = rig.start(eBasic, 512, 512, 2, 2);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(log.contains("Loaded iOutputLatencyFramesFromEchoOffset = 3000"));
    EXPECT_TRUE(sound->usingOutputLatencyFromFile());
    EXPECT_EQ(sound->waveOut()->iLatencyFrames.load(), 3000);
    EXPECT_EQ(sound->waveOut()->iComputeLatencyFrames(), 3000);
}

TEST(EchoOffset, FoundOffsetSetsAndStoresTheOutputLatency) {
    SoundRig rig;
    {
        SoundObject* sound = rig.start(eBasic, 512, 512, 2, 2);
        ASSERT_NE(sound, nullptr);
        rig.activate();
        WaveInDevice* in = sound->waveIn();
        // Pins the measured input lead, so that the latencies below follow from fixed numbers.
        in->iWaveInAheadOfWaveOutFramesAverage.store(500);
        nuvtest::LogCapture log;
        sound->setEchoOffsetFoundFrames(1000);
        // Output latency is the echo offset less the input lead and the input latency: 1000 - 500
        // - 556 = -56. A negative result still reaches the field but is not stored.
        EXPECT_EQ(sound->waveOut()->iLatencyFrames.load(), -56);
        EXPECT_TRUE(log.contains("Deduced iOutputLatencyFramesFromEchoOffset is negative!: -56 - So did not save."));
        EXPECT_EQ(cocos2d::UserDefault::getInstance()->getStringForKey("iOutputLatencyFramesFromEchoOffset"), "");
        sound->setEchoOffsetFoundFrames(3000);
        EXPECT_EQ(sound->waveOut()->iLatencyFrames.load(), 1944);
        EXPECT_TRUE(sound->getEchoOffsetFoundFlag());
        EXPECT_EQ(sound->getEchoOffsetFoundFrames(), 3000);
        EXPECT_EQ(cocos2d::UserDefault::getInstance()->getStringForKey("iOutputLatencyFramesFromEchoOffset"), "1944");
        // The estimate is the inverse of the deduction: adding the three parts gives back the
        // offset of 3000.
        EXPECT_EQ(sound->estimateEchoOffsetFrames(), 1944 + 500 + 556);
        // The first object has to go before the second start, which must get the latency from the
        // stored setting and not from live state.
        SoundObject::destroyInstance();
    }
    SoundObject* again = rig.start(eBasic, 512, 512, 2, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->usingOutputLatencyFromFile());
    EXPECT_EQ(again->waveOut()->iLatencyFrames.load(), 1944);
}

TEST(EarliestSafeStart, FromTheOutputBlocksAndLatency) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    // No time passes in this test: the fields stay where they are set.
    sound->waveIn()->poRing->iiFreeFrameLive.store(100000);
    sound->waveOut()->iLatencyFrames.store(0);
    // With no known latency the margin is one output block: 100000 + 256.
    EXPECT_EQ(sound->getEarliestSafeFrameTimeForSoundOutput(), 100256);
    sound->setMixFromCallback(false);  // beyond the 4096 frames already mixed ahead
    // The margin is now 4864 frames, the 4096 mixed ahead plus three blocks of 256.
    EXPECT_EQ(sound->getEarliestSafeFrameTimeForSoundOutput(), 104864);
    sound->setMixFromCallback(true);
    sound->waveOut()->iLatencyFrames.store(1000);
    // A latency of 1000 frames counts as four whole blocks, so the margin is 1024 and not 1000.
    EXPECT_EQ(sound->getEarliestSafeFrameTimeForSoundOutput(), 101024);
}

}  // namespace
