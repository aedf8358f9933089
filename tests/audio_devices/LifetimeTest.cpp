// Lifetimes across threads on the threaded virtual device (run under ASan and TSan): each case
// crashes or hangs when its safeguard is missing; and handles that read null as soon as an object
// begins to go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/devices/WinMmDevices.h"
#include "audio/signals/CircularSamplesBufferSignal.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalMixer.h"
#include "audio/signals/SineSignal.h"
#include "engine/MainThread.h"
#include "support/TestSupport.h"

using devtest::SoundRig;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

SoundObject* startRunning(SoundRig& rig, int mode = eBasic) {
    SoundObject* sound = rig.start(mode, 64, 64, 4, 4);
    if (!sound) return nullptr;
    sound->setDevicesState(eDeviceActive);
    sound->startSoundProcessingThread();
    sound->startSoundProcessingThread();  // a second start does not make a second loop
    return sound;
}

// The whole system torn down while callbacks and the processing thread run.
TEST(Lifetime, DestroyWhileEverythingRuns) {
    SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    for (int round = 0; round < 3; ++round) {
        SoundObject* sound = startRunning(rig);
        ASSERT_NE(sound, nullptr);
        sleepMs(60);
        EXPECT_GT(sound->waveIn()->iCallbacks.load(), 0);
        EXPECT_GT(sound->iiGetFrameTime(), 0);
        SoundObject::destroyInstance();
        const auto done = rig.dev->stats().outBlocksDone;
        sleepMs(20);
        EXPECT_EQ(rig.dev->stats().outBlocksDone, done) << "a callback ran after the close";
    }
}

// A processing pass that is still running when the facade goes (held here for 2.5 s, longer
// than the teardown waits before it says so): the facade and its WaveIo are freed only once the
// loop has ended, so the pass never reads freed memory (the sanitizer build reports it if it does).
std::atomic<bool> holdNextPass{false};
std::atomic<bool> passHeld{false};
std::atomic<int64_t> passReleasedUs{0};

int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void holdOnePass() {
    if (!holdNextPass.exchange(false)) return;
    passHeld.store(true);
    sleepMs(2500);
    passReleasedUs.store(steadyUs());
}

TEST(Lifetime, DestroyWaitsForAPassThatRunsLong) {
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    passHeld.store(false);
    passReleasedUs.store(0);
    holdNextPass.store(true);
    SoundObject::setProcessingPassHook(&holdOnePass);
    while (!passHeld.load()) sleepMs(1);
    nuvtest::LogCapture log;
    SoundObject::destroyInstance();
    const int64_t destroyedUs = steadyUs();
    // Had the loop been left running, its pass would go on into freed memory about now.
    for (int i = 0; i < 1000 && passReleasedUs.load() == 0; ++i) sleepMs(5);
    sleepMs(50);
    SoundObject::setProcessingPassHook(nullptr);
    ASSERT_GT(passReleasedUs.load(), 0);
    EXPECT_GE(destroyedUs, passReleasedUs.load()) << "the facade went while its processing pass ran";
    EXPECT_TRUE(log.contains("The sound processing loop has not ended after 2 s"));
}

// Closing the devices while their callbacks run: close stops the callbacks before the reset
// and returns only once a running callback has left.
TEST(Lifetime, CloseWhileCallbacksRun) {
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    sleepMs(30);
    auto* in = static_cast<WaveInWin32MmDevice*>(sound->waveIn());
    auto* out = static_cast<WaveOutWin32MmDevice*>(sound->waveOut());
    EXPECT_TRUE(in->yClose());
    EXPECT_TRUE(out->yClose());
    EXPECT_EQ(in->iNesting.load(), 0);
    EXPECT_EQ(out->iNesting.load(), 0);
    const int c = out->iCallbacks.load();
    sleepMs(20);
    EXPECT_EQ(out->iCallbacks.load(), c);
}

// The test input deleted while the processing thread reads it.
TEST(Lifetime, TestInputSignalDeletedWhileProcessing) {
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    for (int i = 0; i < 5; ++i) {
        auto* signal = new SignalBase(sound->getSignalMixer());  // joins its mixer's registry itself
        sound->setSoundInputSignal(signal, eSignalWave, 0, 0, 1000);
        EXPECT_EQ(sound->waveIn()->getSoundInputSignal(), signal);
        sleepMs(10);
        EXPECT_TRUE(sound->actuallyDeleteSignal(signal));
        EXPECT_EQ(sound->waveIn()->getSoundInputSignal(), nullptr);
    }
    EXPECT_FALSE(sound->actuallyDeleteSignal(reinterpret_cast<SignalBase*>(sound)));  // not registered
    // An input type the device does not know is refused.
    sound->setSoundInputSignal(nullptr, 7, 0, 0, 0);
    EXPECT_EQ(sound->waveIn()->eWaveInputType.load(), eSignalWave);
    sleepMs(10);
}

// A track buffer replaced and finished while the processing thread fills it.
TEST(Lifetime, TrackBufferNeverFreedUnderTheProcessingThread) {
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    const std::string path = rig.writable / "t.wav";
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(sound->prepareToRecordTrackShaped(2205, true, 44100, 0, 0, path));
        sleepMs(2);
    }
    EXPECT_TRUE(sound->finishRecordTrack());
    EXPECT_TRUE(nuvtest::fileExists(path));
}

// clearSignals with no mix pass coming (inactive devices) is carried out directly.
TEST(Lifetime, ClearSignalsWithInactiveDevicesReturns) {
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    for (int i = 0; i < 3; ++i) new SignalBase(sound->getSignalMixer());
    EXPECT_EQ(sound->registeredSignalCount(), 3);
    SoundObject::cleanUpForRelaunch();
    EXPECT_EQ(sound->registeredSignalCount(), 0);
    // And while the devices run in mix-ahead mode with the processing thread.
    sound->setDevicesState(eDeviceActive);
    sound->setMixFromCallback(false);
    sound->startSoundProcessingThread();
    new SignalBase(sound->getSignalMixer());
    sleepMs(20);
    sound->clearSignals();
    EXPECT_EQ(sound->registeredSignalCount(), 0);
    sound->setMixFromCallback(true);
    sleepMs(10);
}

// A clear while the output mixes from its callback, of signals whose deletion takes a while (as
// a media file's close does), so that passes run while it deletes: it deletes exactly the
// signals that were there, and a tone made and added after it lives and plays, also once the
// main thread has run what the passes posted.
TEST(Lifetime, SignalsAddedAfterAClearLiveAndPlay) {
    cocos2d::MainThread::init();
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    auto* mixer = sound->getSignalMixer();
    ASSERT_NE(mixer, nullptr);
    struct SlowToDelete : SignalBase {
        using SignalBase::SignalBase;
        ~SlowToDelete() override { sleepMs(10); }
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(sound->addSignal(new SlowToDelete(mixer)));
        sleepMs(5);
        sound->clearSignals();
        EXPECT_EQ(sound->registeredSignalCount(), 0);
        auto* tone = new SineSignal(mixer);
        tone->setForMidiNote(69.0f);
        ASSERT_TRUE(tone->schedule(sound->getEarliestSafeFrameTimeForSoundOutput() + 256, 1, 0, 4410, 0, 0));
        const int64_t outStart = tone->oSchedule.iiWaveOutLoopStartFrameTime;  // read before it mixes
        ASSERT_TRUE(sound->addSignal(tone));
        SamplesBuffer& ring = *sound->waveOut()->poRing;
        for (int i = 0; i < 200 && ring.iiToProcessFrame.load() < outStart + 4410 + 256; ++i) {
            sleepMs(2);
            cocos2d::MainThread::drain();
        }
        ASSERT_EQ(sound->registeredSignalCount(), 1);
        EXPECT_EQ(sound->getNumberOfSignals(), 1);
        EXPECT_NEAR(sound->computeSpeakerOutputRmsVolume(outStart + 1024, 2048), 1.0, 0.02);
    }
    sound->clearSignals();
    EXPECT_EQ(sound->registeredSignalCount(), 0);
}

// Mode switches and the native buffer measurement while the callbacks run.
TEST(Lifetime, SettingsChangeWhileRunning) {
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = startRunning(rig, eWithEchoCancelAndPitch);
    ASSERT_NE(sound, nullptr);
    for (int i = 0; i < 20; ++i) {
        sound->setMixFromCallback(i % 2 == 0);
        sound->setDevicesState(i % 3);
        if (i % 5 == 0) sound->startNativeBufferComputation();
        sound->startHandlingDroppedBlocks();
        sound->deduceNHBFramesFromCallbackData();
        sound->setSoundMode(i % 4);
        sleepMs(3);
    }
    sound->setSoundMode(eBasic);
    sound->setDevicesState(eDeviceActive);
    sleepMs(10);
}

// Switches between the mixing modes and restarts of the capture (each restarts mixing ahead)
// while the callbacks play mixed tones in short blocks: mixing ahead never writes frames of a
// block the callback may be copying to the device, nor drops a block the callback claimed (the
// thread-sanitizer build reports a write beside the callback's copy).
TEST(Lifetime, MixingModeSwitchesWhileBlocksPlay) {
    SoundRig rig(mm::VirtualWaveConfig(), false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    SignalMixer* mixer = sound->getSignalMixer();
    for (int i = 0; i < 4; ++i) {
        auto* tone = new SineSignal(mixer);
        tone->setForMidiNote(60.0f + 3 * i);
        ASSERT_TRUE(tone->schedule(sound->getEarliestSafeFrameTimeForSoundOutput(), 1, 0, 441000, 0, 0));
        ASSERT_TRUE(sound->addSignal(tone));
    }
    for (int i = 0; i < 240; ++i) {
        sound->setMixFromCallback(i % 2 == 1);
        if (i % 8 == 3) sound->setDevicesState(eDeviceInactive);
        if (i % 8 == 4) sound->setDevicesState(eDeviceActive);
        sleepMs(1 + i % 3);
        cocos2d::MainThread::drain();
    }
    EXPECT_EQ(sound->getNumberOfSignals(), 4);
    sound->clearSignals();
}

// Handles read null from the moment an object's destruction begins: asked while the most derived
// class tears down its parts (here, as it deletes a part it owns, whose destructor asks), they
// give nothing. A part torn down in a base class's destructor is asked the same.
struct ProbeBuffer : SamplesBuffer {
    explicit ProbeBuffer(std::function<void()> probe) : SamplesBuffer(64, true, 44100, 0), onDelete(std::move(probe)) {}
    ~ProbeBuffer() override { onDelete(); }
    std::function<void()> onDelete;
};

struct ProbeWaveOut : WaveOutDevice {
    explicit ProbeWaveOut(std::function<void()> probe)
        : WaveOutDevice(44100, 0.5f, true, 1024), onDelete(std::move(probe)) {}
    ~ProbeWaveOut() override { onDelete(); }
    bool open() override { return true; }
    std::function<void()> onDelete;
};

TEST(Lifetime, HandlesReadNullWhileTheObjectIsTornDown) {
    SignalMixer mixer(nullptr, 1024);
    using Probe = std::function<void()>;
    const struct {
        const char* kind;
        std::function<SignalBase*(Probe)> make;
    } signals[] = {
        {"SamplesBufferSignal (its own samples)",
         [&](Probe probe) {
             auto* s = new SamplesBufferSignal(&mixer);
             s->adoptSamplesBuffer(new ProbeBuffer(std::move(probe)));
             return s;
         }},
        {"CircularSamplesBufferSignal (its ring)",
         [&](Probe probe) {
             auto* s = new CircularSamplesBufferSignal(&mixer);
             s->poRing.reset(new ProbeBuffer(std::move(probe)));
             return s;
         }},
        {"FileSignal (the ring of its base)",
         [&](Probe probe) {
             auto* s = new FileSignal(&mixer);
             s->poRing.reset(new ProbeBuffer(std::move(probe)));
             return s;
         }},
    };
    for (const auto& c : signals) {
        SCOPED_TRACE(c.kind);
        SignalHandle handle;
        int asked = 0;
        bool gone = false;
        SignalBase* signal = c.make([&] {
            ++asked;
            gone = handle.get() == nullptr;
        });
        handle = SignalHandle(signal);
        ASSERT_EQ(handle.get(), signal);
        delete signal;
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(gone);
    }
    {
        SCOPED_TRACE("WaveIo (its devices)");
        auto io = std::make_unique<WaveIo>(0, 0, 2, 2);
        WeakRef<WaveIo> handle(io.get());
        bool gone = false;
        io->poWaveOutDevice.reset(new ProbeWaveOut([&] { gone = handle.get() == nullptr; }));
        io.reset();
        EXPECT_TRUE(gone);
    }
}

}  // namespace
