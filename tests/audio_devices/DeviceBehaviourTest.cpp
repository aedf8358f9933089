// The devices over the virtual device: block dispatch by state, the played record, drift
// correction, the capture path and a track recording written to WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/devices/WinMmDevices.h"
#include "audio/files/WavFile.h"
#include "engine/MainThread.h"
#include "platform/mmwave/AlsaWaveBackend.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "support/TestSupport.h"

using devtest::SoundRig;

namespace {

void fillRing(SamplesBuffer& ring, int16_t value) {
    for (int16_t* p = ring.samplesStart(); p < ring.samplesEnd(); ++p) *p = value;
}

bool allZero(const std::vector<int16_t>& v, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i)
        if (v[i] != 0) return false;
    return true;
}

// Blocks come back in order, each handed back from inside its callback, and the output clock
// counts one block per callback in every state; inactive output is silence whatever the ring
// holds.
TEST(DeviceDispatch, InactiveOutputPlaysSilenceAndClocksAdvance) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 3, 3);
    ASSERT_NE(sound, nullptr);
    WaveOutDevice* out = sound->waveOut();
    fillRing(*out->poRing, 1234);
    rig.run(200000);
    const int callbacks = out->iCallbacks.load();
    EXPECT_GT(callbacks, 20);
    EXPECT_EQ(out->poRing->iiToProcessFrame.load(), int64_t(callbacks) * 256);
    EXPECT_TRUE(allZero(rig.dev->playedRecord()));
    EXPECT_EQ(sound->waveIn()->poRing->iiFreeFrameLive.load(), int64_t(sound->waveIn()->iCallbacks.load()) * 256);
    // Re-queued from inside the callbacks: the three blocks kept circulating.
    EXPECT_EQ(rig.dev->stats().outBlocksDone, callbacks);
}

// Mix-ahead with nothing mixed: the block is silence, never what the ring held.
TEST(DeviceDispatch, UnmixedFramesInMixAheadModeAreSilence) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    sound->setMixFromCallback(false);
    sound->waveOut()->setState(eDeviceActive);
    fillRing(*sound->waveOut()->poRing, 999);
    rig.run(100000);
    EXPECT_TRUE(allZero(rig.dev->playedRecord()));
}

TEST(DeviceDispatch, SkipAdvancesThePlayedTotalInOneCallback) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    WaveOutDevice* out = sound->waveOut();
    rig.run(50000);
    const int c0 = out->iCallbacks.load();
    const int64_t before = out->poRing->iiToProcessFrame.load();
    out->iSkipFrames.store(512);
    ASSERT_TRUE(rig.dev->runUntil([&] { return out->iCallbacks.load() > c0; }, 1000000));
    EXPECT_EQ(out->poRing->iiToProcessFrame.load() - before, 768);
    EXPECT_EQ(out->iSkipFrames.load(), 0);
}

// The wave layer's reset and close semantics through the devices: after close, late
// callbacks are ignored (eWaveOutCallbackIgnored posted), nothing is handed back, and no
// callback runs afterwards.
TEST(DeviceClose, NoCallbackRunsAfterClose) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.run(50000);
    auto* out = static_cast<WaveOutWin32MmDevice*>(sound->waveOut());
    auto* in = static_cast<WaveInWin32MmDevice*>(sound->waveIn());
    ASSERT_TRUE(in->yClose());
    ASSERT_TRUE(out->yClose());
    EXPECT_FALSE(out->isOpen());
    EXPECT_EQ(out->iNesting.load(), 0);
    const auto posted = rig.drainPosted();
    EXPECT_TRUE(SoundRig::has(posted, "eWaveOutCallbackIgnored"));
    const int outCallbacks = out->iCallbacks.load();
    const int inCallbacks = in->iCallbacks.load();
    rig.run(100000);
    EXPECT_EQ(out->iCallbacks.load(), outCallbacks);
    EXPECT_EQ(in->iCallbacks.load(), inCallbacks);
    // A second open is refused: a closed device stays closed.
    nuvtest::LogCapture log;
    EXPECT_FALSE(out->open());
    EXPECT_TRUE(log.contains("not opened again"));
}

TEST(DeviceOpen, SecondOpenIsHarmless) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.run(20000);
    const int c = sound->waveOut()->iCallbacks.load();
    EXPECT_TRUE(sound->waveOut()->open());
    EXPECT_TRUE(sound->waveIn()->open());
    // The running blocks were not touched: the callbacks go on counting.
    EXPECT_GE(sound->waveOut()->iCallbacks.load(), c);
    rig.run(50000);
    EXPECT_GT(sound->waveOut()->iCallbacks.load(), c);
}

// A failing re-queue inside a callback is reported without logging on the callback thread: the
// wave-out callback posts eWinOutMmError with the result; the wave-in callback has the waveIn
// error text logged by the main thread. Neither posts the scripts' eDebugMessage.
TEST(DeviceCallbacks, FailedRequeueIsReported) {
    struct Case {
        mm::WaveDirection dir;
        const char* posted;  // expected among the posted messages, or null
        const char* logged;  // expected in the log once the main thread ran its queue, or null
    } cases[] = {
        {mm::WaveDirection::Out, "eWinOutMmError: 7", nullptr},
        {mm::WaveDirection::In, nullptr, "There is not enough memory for this operation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir == mm::WaveDirection::Out ? "out" : "in");
        SoundRig rig;
        SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
        ASSERT_NE(sound, nullptr);
        rig.run(20000);
        rig.drainPosted();
        cocos2d::MainThread::drain();
        rig.dev->failNextCall(mm::WaveCall::Submit, c.dir, mm::MMSYSERR_NOMEM);
        {
            nuvtest::LogCapture during;
            rig.run(20000);
            EXPECT_FALSE(during.contains("not enough memory")) << "logged on the callback thread";
        }
        const auto posted = rig.drainPosted();
        nuvtest::LogCapture log;
        cocos2d::MainThread::drain();
        EXPECT_TRUE(!c.posted || SoundRig::has(posted, c.posted)) << c.posted;
        EXPECT_TRUE(!c.logged || log.contains(c.logged)) << c.logged;
        for (const std::string& p : posted) EXPECT_EQ(p.find("eDebugMessage"), std::string::npos) << p;
    }
}

// A device whose mode builds no processing objects drops what it captured and reports the
// assertion once through the main thread, not as a posted message.
TEST(DeviceProcessing, ModeWithoutObjectsIsReportedOnce) {
    SoundRig rig;
    SoundObject* sound = rig.start(eWithEchoCancelOnly, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    {
        nuvtest::LogCapture during;
        rig.activate();
        for (int i = 0; i < 3; ++i) {
            rig.run(20000);
            sound->processToDate();
        }
        EXPECT_FALSE(during.contains("WaveInDevice::processToDate 2")) << "logged on the processing side";
    }
    const auto posted = rig.drainPosted();
    nuvtest::LogCapture log;
    cocos2d::MainThread::drain();
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Assert failed: WaveInDevice::processToDate 2"), 1);
    for (const std::string& p : posted) EXPECT_EQ(p.find("eDebugMessage"), std::string::npos) << p;
    EXPECT_EQ(sound->waveIn()->poRing->framesAvailable(), 0) << "the frames are taken and dropped";
}

TEST(DeviceCallbacks, NestedCallbackIsPosted) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.run(20000);
    ASSERT_TRUE(rig.dev->armNestedCallback(mm::WaveDirection::Out, 0x999));
    rig.run(20000);
    const auto posted = rig.drainPosted();
    EXPECT_TRUE(SoundRig::has(posted, "eWaveOutCompoundCallback:  1"));
    EXPECT_TRUE(SoundRig::has(posted, "Illegal waveout umsg 2457"));
}

// Capture: the DC offset of the loopback is removed, the cleaned ring receives the frames and
// 63 new frames are left for the next pass.
TEST(Capture, ProcessingFiltersAndTransfersToTheCleanedRing) {
    mm::VirtualWaveConfig cfg;
    cfg.dcOffset = 4000;
    cfg.gain = 0;
    SoundRig rig(cfg);
    SoundObject* sound = rig.start(eBasic, 64, 256, 4, 2);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    WaveInDevice* in = sound->waveIn();
    rig.run(300000);
    sound->processToDate();
    // After the filter's settling the cleaned samples sit near 0, not near 4000.
    const SamplesBuffer& cleaned = *in->poCleanedRing;
    const int16_t* last = cleaned.at(cleaned.iiFreeFrame.load());
    const int16_t* p = last - 50 >= cleaned.samplesStart() ? last - 50 : last;
    for (int i = 0; i < 40 && p + i < cleaned.samplesEnd(); ++i) EXPECT_LT(std::abs(p[i]), 50) << i;
    EXPECT_EQ(in->poRing->iiToProcessFrame.load(), in->poRing->iiFreeFrame.load());
    in->iMinFramesInWaveInBlockToProcess.store(100);
    rig.run(1000);  // less than 100 new frames at most one block of 64
    const int64_t committedBefore = in->poRing->iiFreeFrame.load();
    EXPECT_FALSE(sound->getWaveIo()->processToDate());
    EXPECT_GE(in->poRing->iiFreeFrame.load(), committedBefore);
}

// Input drift: a fast input clock makes the output fall behind (eWaveOutFramesAdjust then
// eSecondArg); dropped input periods make the input fall behind (eWaveInFramesAdjust then
// eSecondArg).
// A capture block lands at the ring's live frame time; one that reaches the frames not yet
// processed (unread + block >= ring) posts the overflow, one frame less does not.
TEST(Capture, BlockThatReachesTheUnprocessedFramesPostsOverflow) {
    std::unique_ptr<WaveInDevice> in(createWaveInDevice(false, eBasic, nullptr));
    in->iCallbackBufferFrames = 100;
    SamplesBuffer& ring = *in->poRing;
    const int64_t frames = ring.iSampleFrames;
    std::vector<int16_t> block(100, 3);
    const struct {
        int64_t unread;
        bool overflow;
    } cases[] = {{frames - 100, true}, {frames - 101, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unread);
        nuvtest::LogCapture log;
        CcGlobal::handlePostedMessages();  // start empty
        log.clear();
        const int64_t processed = 5 * frames + 17;
        ring.restartAt(processed);
        ring.iiFreeFrame.store(processed + c.unread);
        ring.iiFreeFrameLive.store(processed + c.unread);
        in->processBlock(reinterpret_cast<char*>(block.data()));
        EXPECT_EQ(*ring.at(processed + c.unread), 3);
        EXPECT_EQ(*ring.at(processed + c.unread + 99), 3);
        CcGlobal::handlePostedMessages();
        const auto lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Posted: eWaveInOverflow")), c.overflow ? 1 : 0);
    }
}

TEST(Drift, SkewedInputClockSkipsOutputBlocks) {
    mm::VirtualWaveConfig cfg;
    cfg.inSkewPpm = 3000;
    SoundRig rig(cfg);
    SoundObject* sound = rig.start(eBasic, 64, 256, 8, 4);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    sound->startHandlingDroppedBlocks();
    bool skipped = false;
    std::vector<std::string> posted;
    for (int i = 0; i < 60 && !skipped; ++i) {
        rig.run(100000);
        sound->processToDate();
        auto texts = rig.drainPosted();
        posted.insert(posted.end(), texts.begin(), texts.end());
        skipped = SoundRig::has(texts, "eWaveOutFramesAdjust: 256");
    }
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(SoundRig::has(posted, "Second arg: "));
    EXPECT_TRUE(sound->getWaveInAheadOfWaveOutFramesAveraged());
}

TEST(Drift, DroppedInputBlocksMoveTheCaptureClock) {
    mm::VirtualWaveConfig cfg;
    cfg.inPeriodFrames = 64;
    SoundRig rig(cfg);
    SoundObject* sound = rig.start(eBasic, 64, 256, 8, 4);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    sound->startHandlingDroppedBlocks();
    rig.run(300000);
    sound->processToDate();
    ASSERT_TRUE(sound->getWaveInAheadOfWaveOutFramesAveraged());
    rig.drainPosted();
    const int64_t liveBefore = sound->iiGetFrameTime();
    rig.dev->dropInputPeriods(4);
    rig.run(300000);
    const auto posted = rig.drainPosted();
    // The 256 lost frames come back as whole input blocks (in one or two corrections).
    int adjusted = 0;
    for (const std::string& t : posted)
        if (t.rfind("eWaveInFramesAdjust: ", 0) == 0) adjusted += std::stoi(t.substr(21));
    EXPECT_EQ(adjusted, 256) << ::testing::PrintToString(posted);
    EXPECT_TRUE(SoundRig::has(posted, "Second arg: -"));
    // The clock caught up with the frames that never came.
    const int64_t expected = liveBefore + int64_t(300000) * 44100 / 1000000;
    EXPECT_NEAR(double(sound->iiGetFrameTime()), double(expected), 600.0);
}

// A track recorded from the microphone (an injected sine) written as WAV and read back.
TEST(TrackRecording, WrittenToWavAndReadBack) {
    mm::VirtualWaveConfig cfg;
    cfg.gain = 0;
    SoundRig rig(cfg);
    rig.dev->injectSine(441.0, 12000.0);
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    sound->setDcInputFilter(false);
    rig.dev->setSleepPump([&] { sound->processToDate(); });
    const std::string path = rig.writable / "track.wav";
    const int64_t start = sound->iiGetFrameTime() + 2000;
    ASSERT_TRUE(sound->prepareToRecordTrackShaped(22050, true, 44100, start, 100, path));
    // A second preparation replaces the first buffer safely.
    ASSERT_TRUE(sound->prepareToRecordTrackShaped(22050, true, 44100, start, 0, path));
    EXPECT_TRUE(sound->finishRecordTrack());
    EXPECT_FALSE(sound->finishRecordTrack());  // nothing left to finish
    rig.dev->setSleepPump(nullptr);
    WavFile wav;
    ASSERT_TRUE(wav.openForReading(path.c_str()));
    EXPECT_EQ(wav.iChannels, 2);
    EXPECT_EQ(wav.iSampleRate, 44100u);
    std::vector<int16_t> samples(22050 * 2);
    ASSERT_EQ(wav.readBytes(samples.data(), int(samples.size() * 2)), int(samples.size() * 2));
    wav.close();
    int nonZero = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
        EXPECT_EQ(samples[i], samples[i + 1]);
        if (samples[i] != 0) ++nonZero;
    }
    EXPECT_GT(nonZero, 20000);
}

TEST(TrackRecording, RefusedShapesAndMissingMovie) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    nuvtest::LogCapture log;
    EXPECT_FALSE(sound->prepareToRecordTrack(nullptr, 0, 0, "x.wav"));
    EXPECT_FALSE(sound->prepareToRecordTrackShaped(100, true, 44100, 0, 100, "x.wav"));
    EXPECT_FALSE(sound->prepareToRecordTrackShaped(0, true, 44100, 0, 0, "x.wav"));
    EXPECT_FALSE(sound->finishRecordTrack());
    EXPECT_TRUE(log.contains("bad track shape"));
}

// The echo offset's found flag and the filter straddle act on the instance's wave-in device,
// whichever facade is asked; the found offset is the asking facade's own.
TEST(EchoOffset, FlagAndStraddleActOnTheInstancesDevice) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    WaveInDevice* in = sound->waveIn();
    ASSERT_NE(in, nullptr);
    std::unique_ptr<SoundObject> other(SoundObject::create());  // never started
    sound->setEchoOffsetFoundFrames(300);
    EXPECT_TRUE(other->getEchoOffsetFoundFlag());
    EXPECT_EQ(other->getEchoOffsetFoundFrames(), 0);
    other->setEchoOffsetFoundFlag(false);
    EXPECT_FALSE(in->yEchoOffsetFound.load());
    EXPECT_FALSE(sound->getEchoOffsetFoundFlag());
    other->setEchoCancelFilterStraddleFrames(77);
    EXPECT_EQ(in->iEchoCancelFilterStraddleFrames.load(), 77);
    const bool cancelling = in->yDoRecordedEchoCancel.load();
    other->setDoRecordedEchoCancel(!cancelling);  // its own device, and it has none
    EXPECT_EQ(in->yDoRecordedEchoCancel.load(), cancelling);
    EXPECT_EQ(sound->getEchoOffsetFoundFrames(), 300);
}

// ALSA's "null" device as a smoke test of the real back end (skipped when it cannot open, failed
// under CI).
TEST(AlsaNull, DevicesOpenRunAndClose) {
    auto alsa = std::make_shared<mm::AlsaWaveBackend>("null", "null");
    mm::installWaveBackend(alsa);
    mm::WAVEOUTCAPS oc{};
    mm::WAVEINCAPS ic{};
    const bool ready = mm::waveOutGetDevCaps(mm::WAVE_MAPPER, &oc, sizeof oc) == mm::MMSYSERR_NOERROR &&
                       mm::waveInGetDevCaps(mm::WAVE_MAPPER, &ic, sizeof ic) == mm::MMSYSERR_NOERROR &&
                       (oc.dwFormats & mm::WAVE_FORMAT_4S16) && (ic.dwFormats & mm::WAVE_FORMAT_4M16);
    if (!ready) {
        mm::installWaveBackend(nullptr);
        NUV_SKIP("ALSA null device not available");
    }
    {
        SoundObject sound;
        ASSERT_TRUE(sound.startSound(eBasic, 512, 512, 2, 2));
        if (!sound.getWaveIo()->yDevicesOpen()) {
            SoundObject::poInstance.store(nullptr);
            mm::installWaveBackend(nullptr);
            NUV_SKIP("ALSA null device did not open at the default rate");
        }
        for (int i = 0; i < 200 && sound.waveOut()->iCallbacks.load() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(sound.waveOut()->iCallbacks.load(), 0);
        SoundObject::poInstance.store(nullptr);
    }
    mm::installWaveBackend(nullptr);
}

bool anyLine(nuvtest::LogCapture& log, const std::string& a, const std::string& b) {
    for (const std::string& l : log.lines())
        if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
    return false;
}

// At start the log names each device in use with its rate and blocks.
TEST(DeviceMessages, TheDevicesInUseAreNamed) {
    SoundRig rig;
    nuvtest::LogCapture log;
    ASSERT_NE(rig.start(eBasic, 256, 512, 3, 2), nullptr);
    EXPECT_TRUE(log.contains("WaveOut: Virtual loopback, 44100 Hz stereo, 2 blocks of 512 frames"));
    EXPECT_TRUE(log.contains("WaveIn: Virtual loopback, 44100 Hz mono, 3 blocks of 256 frames"));
}

// An ALSA device that does not open (no sound card, or a name that does not exist, which fails
// the same way with or without a card): one line names the device and the failure, one says
// that the sound system is not started; nothing blames a rate or a format.
struct MissingDevice {
    const char* out;
    const char* in;
    const char* failedLine;  // the direction that fails
    const char* named;       // the device it names
};

class AlsaMissingDevice : public ::testing::TestWithParam<MissingDevice> {};

TEST_P(AlsaMissingDevice, NamedWithWhatFailedAndWhatHappensInstead) {
    const MissingDevice c = GetParam();
    SoundRig rig;  // the writable path for the stored latency
    mm::installWaveBackend(std::make_shared<mm::AlsaWaveBackend>(c.out, c.in));
    mm::WAVEOUTCAPS oc{};
    if (std::string(c.out) == "null" && mm::waveOutGetDevCaps(mm::WAVE_MAPPER, &oc, sizeof oc) != mm::MMSYSERR_NOERROR)
        NUV_SKIP("ALSA null device not available");
    nuvtest::LogCapture log;
    EXPECT_EQ(rig.start(eBasic, 512, 512, 2, 2), nullptr);
    EXPECT_TRUE(anyLine(log, c.failedLine, c.named)) << c.failedLine << " " << c.named;
    EXPECT_TRUE(anyLine(log, c.failedLine, "snd_pcm_open: No such file or directory"));
    EXPECT_TRUE(log.contains("poWaveIo - fail: the sound system is not started, nothing is played or captured"));
    for (const char* blame : {"anomaly", "does not take", "Hz assumed"}) EXPECT_FALSE(log.contains(blame)) << blame;
    int failureLines = 0;
    for (const std::string& l : log.lines()) failureLines += l.find("nosuchdevice") != std::string::npos;
    EXPECT_EQ(failureLines, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, AlsaMissingDevice,
                         ::testing::Values(MissingDevice{"nosuchdevice", "nosuchdevice",
                                                         "WaveOut: the device does not open",
                                                         "ALSA playback device \"nosuchdevice\""},
                                           MissingDevice{"null", "nosuchdevice", "WaveIn: the device does not open",
                                                         "ALSA capture device \"nosuchdevice\""}));

}  // namespace
