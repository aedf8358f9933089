// Whoever plays a signal holds it: every way of deleting a signal, in every state it can play in,
// while the threaded virtual device's callbacks and the sound processing thread run (the
// sanitizer runs look for uses after free and races). A deleted signal is never read again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "audio/signals/SineSignal.h"
#include "engine/MainThread.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What the passes did with a probe signal, kept apart from it (it outlives the signal).
struct Probe {
    std::atomic<int> reads{0};
    std::atomic<int> readsAfterDestruction{0};
    std::atomic<bool> destroyed{false};
};

// A tone whose reads are counted, as the mix pass and the processing pass make them.
class ProbeSignal : public SineSignal {
public:
    ProbeSignal(SignalMixer* mixer, std::shared_ptr<Probe> probe) : SineSignal(mixer), poProbe(std::move(probe)) {}
    ~ProbeSignal() override {
        withdrawFromPlay();
        poProbe->destroyed.store(true);
    }
    uint32_t dGetNext(int64_t t) override {
        noteRead();
        return SineSignal::dGetNext(t);
    }
    void mixNext(int64_t t, int n, int32_t* acc) override {
        noteRead();
        SineSignal::mixNext(t, n, acc);
    }

private:
    void noteRead() {
        poProbe->reads.fetch_add(1);
        if (poProbe->destroyed.load()) poProbe->readsAfterDestruction.fetch_add(1);
    }
    std::shared_ptr<Probe> poProbe;
};

enum class Kind { Probe, Sine, Samples };
enum class State { Idle, Mixed, MixedAhead, TestInput, TestInputAndMixed };
enum class Path { DeleteSignal, ClearSignals, RegistryTake, OwnersDelete, RunEnd, FacadeEnd };

const char* name(Kind k) { return k == Kind::Probe ? "probe" : k == Kind::Sine ? "tone" : "decoded sound"; }
const char* name(State s) {
    switch (s) {
        case State::Idle:
            return "idle";
        case State::Mixed:
            return "in the mix";
        case State::MixedAhead:
            return "in the mix, mixed ahead";
        case State::TestInput:
            return "test input";
        case State::TestInputAndMixed:
            return "test input and in the mix";
    }
    return "";
}
const char* name(Path p) {
    switch (p) {
        case Path::DeleteSignal:
            return "deleteSignal";
        case Path::ClearSignals:
            return "clearSignals";
        case Path::RegistryTake:
            return "actuallyDeleteSignal (the registry's take)";
        case Path::OwnersDelete:
            return "the owner's delete";
        case Path::RunEnd:
            return "the end of a run";
        case Path::FacadeEnd:
            return "the end of the facade";
    }
    return "";
}

SoundObject* startRunning(devtest::SoundRig& rig) {
    SoundObject* sound = rig.start(eWithPitchOnly, 128, 128, 4, 4);
    if (!sound) return nullptr;
    sound->setDevicesState(eDeviceActive);
    sound->startSoundProcessingThread();
    return sound;
}

SignalBase* make(Kind kind, SignalMixer* mixer, const std::shared_ptr<Probe>& probe) {
    switch (kind) {
        case Kind::Probe: {
            auto* s = new ProbeSignal(mixer, probe);
            s->setForMidiNote(69.0f);
            return s;
        }
        case Kind::Sine: {
            auto* s = new SineSignal(mixer);
            s->setForMidiNote(72.0f);
            return s;
        }
        case Kind::Samples: {
            auto* b = new SamplesBuffer(44100, true, 44100, 0);
            int16_t* p = b->samplesStart();
            for (int i = 0; i < 2 * b->iSampleFrames; ++i) p[i] = int16_t((i * 37) % 20000 - 10000);
            auto* s = new SamplesBufferSignal(mixer);
            s->adoptSamplesBuffer(b);  // freed with the signal
            return s;
        }
    }
    return nullptr;
}

TEST(Ownership, EveryDeletionInEveryStateWhileThePassesRun) {
    cocos2d::MainThread::init();
    devtest::SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    for (Path path : {Path::DeleteSignal, Path::ClearSignals, Path::RegistryTake, Path::OwnersDelete, Path::RunEnd,
                      Path::FacadeEnd}) {
        for (State state : {State::Idle, State::Mixed, State::MixedAhead, State::TestInput, State::TestInputAndMixed}) {
            for (Kind kind : {Kind::Probe, Kind::Sine, Kind::Samples}) {
                SCOPED_TRACE(std::string(name(path)) + ", " + name(state) + ", " + name(kind));
                SignalMixer* mixer = sound->getSignalMixer();
                auto probe = std::make_shared<Probe>();
                SignalBase* s = make(kind, mixer, probe);
                ASSERT_NE(s, nullptr);
                sound->setMixFromCallback(state != State::MixedAhead);
                s->schedule(0, 0, 0, 0, 0, 0);
                const bool mixed =
                    state == State::Mixed || state == State::MixedAhead || state == State::TestInputAndMixed;
                const bool input = state == State::TestInput || state == State::TestInputAndMixed;
                if (mixed) {
                    ASSERT_TRUE(sound->addSignal(s));
                }
                if (input) sound->setSoundInputSignal(s, eSignalWave, 0, 0, 0);
                // It plays: the probe counts its reads.
                for (int i = 0; i < 500 && kind == Kind::Probe && state != State::Idle && probe->reads.load() < 3; ++i)
                    sleepMs(1);
                if (kind == Kind::Probe && state != State::Idle) {
                    ASSERT_GE(probe->reads.load(), 3);
                }
                sleepMs(5);
                const int registered = sound->registeredSignalCount();
                switch (path) {
                    case Path::DeleteSignal:
                        sound->deleteSignal(s);
                        // Carried out by a pass, deleted by the main thread's next drain.
                        for (int i = 0; i < 1000 && sound->registeredSignalCount() == registered; ++i) {
                            sleepMs(1);
                            cocos2d::MainThread::drain();
                        }
                        break;
                    case Path::ClearSignals:
                        sound->clearSignals();
                        break;
                    case Path::RegistryTake:
                        EXPECT_TRUE(sound->actuallyDeleteSignal(s));
                        break;
                    case Path::OwnersDelete:
                        delete s;
                        break;
                    case Path::RunEnd:
                        SoundObject::cleanUpForRelaunch();
                        break;
                    case Path::FacadeEnd:
                        SoundObject::destroyInstance();
                        break;
                }
                if (kind == Kind::Probe) {
                    EXPECT_TRUE(probe->destroyed.load());
                }
                if (path == Path::FacadeEnd) {
                    sound = startRunning(rig);
                    ASSERT_NE(sound, nullptr);
                } else {
                    EXPECT_EQ(sound->registeredSignalCount(), registered - 1);
                }
                EXPECT_EQ(sound->waveIn()->getSoundInputSignal(), nullptr);
                EXPECT_EQ(sound->getNumberOfSignals(), 0);
                sleepMs(10);  // passes that would read it if anything still held it
                EXPECT_EQ(probe->readsAfterDestruction.load(), 0);
            }
        }
    }
    sound->setMixFromCallback(true);
}

// A signal plays only on the mixer it was made on, which owns it: another mixer refuses to mix it
// or take it as the test input, and the facade's registry entries do not reach it.
TEST(Ownership, TheOwnerFollowsTheMixerASignalIsMadeOn) {
    cocos2d::MainThread::init();
    devtest::SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    // A WaveIo of a script's own, with its own mixer (its devices do not open: the facade's hold
    // the virtual device; the mixer exists all the same).
    auto other = std::make_unique<WaveIo>(128, 128, 4, 4);
    other->start(eBasic, 5.0f, false, true);
    SignalMixer* otherMixer = other->poWaveOutDevice ? other->poWaveOutDevice->poSignalMixer.get() : nullptr;
    ASSERT_NE(otherMixer, nullptr);
    auto* foreign = new SineSignal(otherMixer);
    EXPECT_EQ(otherMixer->registeredSignalCount(), 1);
    EXPECT_EQ(sound->registeredSignalCount(), 0);
    EXPECT_FALSE(sound->addSignal(foreign));
    sound->setSoundInputSignal(foreign, eSignalWave, 0, 0, 0);
    EXPECT_EQ(sound->waveIn()->getSoundInputSignal(), nullptr);
    EXPECT_FALSE(sound->actuallyDeleteSignal(foreign));
    sound->clearSignals();
    EXPECT_EQ(otherMixer->registeredSignalCount(), 1);  // not the facade's: it lives
    foreign->setForMidiNote(69.0f);
    // A signal made on no mixer has no owner but whoever made it.
    auto* loose = new SineSignal(nullptr);
    EXPECT_FALSE(sound->addSignal(loose));
    delete loose;
    // The mixer's own end deletes what it owns.
    std::atomic<bool> gone{false};
    struct Flagged : SineSignal {
        Flagged(SignalMixer* m, std::atomic<bool>* g) : SineSignal(m), flag(g) {}
        ~Flagged() override {
            withdrawFromPlay();
            flag->store(true);
        }
        std::atomic<bool>* flag;
    };
    new Flagged(otherMixer, &gone);
    other.reset();
    EXPECT_TRUE(gone.load());
}

}  // namespace
