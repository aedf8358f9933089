// The rules of the audio callbacks on the threaded virtual device: they never allocate once the
// system runs, whatever the main thread does with signals, and they never wait on the main
// thread, even while its log output cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "audio/signals/SineSignal.h"
#include "audio_devices/SoundRig.h"
#include "engine/MainThread.h"
#include "shell/base/CcGlobalPostedMessages.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

SoundObject* startRunning(devtest::SoundRig& rig) {
    SoundObject* sound = rig.start(eWithPitchOnly, 128, 128, 4, 4);
    if (!sound) return nullptr;
    sound->setDevicesState(eDeviceActive);
    sound->startSoundProcessingThread();
    return sound;
}

// What the main thread does to the signals in one step of a steady run: tones made, scheduled,
// played, removed, deleted through the queue and at once, cleared; the mixing mode switched;
// the test input changed. The hand-backs are deleted and the posted messages drained.
void mainThreadStep(SoundObject* sound, int step, std::vector<SineSignal*>& playing) {
    SignalMixer* mixer = sound->getSignalMixer();
    auto* tone = new SineSignal(mixer);
    tone->setForMidiNote(float(60 + step % 24));
    tone->schedule(0, 0, 0, 2048, 0, 0);
    sound->addSignal(tone);
    playing.push_back(tone);
    if (step % 3 == 0) sound->removeSignal(playing.front());
    if (step % 4 == 1 && playing.size() > 1) {
        sound->deleteSignal(playing.front());
        playing.erase(playing.begin());
    }
    if (step % 5 == 2 && !playing.empty()) {
        sound->actuallyDeleteSignal(playing.back());
        playing.pop_back();
    }
    if (step % 7 == 3 && !playing.empty()) sound->setSoundInputSignal(playing.back(), eSignalWave, 0, 0, 0);
    if (step % 7 == 6) sound->setSoundInputSignal(nullptr, eMicrophone, 0, 0, 0);
    if (step % 11 == 5) sound->setMixFromCallback(!sound->getMixFromCallback());
    if (step % 29 == 28) {
        sound->clearSignals();
        playing.clear();
    }
    cocos2d::MainThread::drain();
    CcGlobal::handlePostedMessages();
}

struct Counts {
    int64_t out, in, processing;
    int outThreads, inThreads, processingThreads;
};

Counts countsNow() {
    Counts c{};
    c.out = alloccount::allocationsOfThreadsNamed("nuv-wave-out", &c.outThreads);
    c.in = alloccount::allocationsOfThreadsNamed("nuv-wave-in", &c.inThreads);
    c.processing = alloccount::allocationsOfThreadsNamed("nuv-process", &c.processingThreads);
    return c;
}

TEST(CallbackRules, CallbacksNeverAllocateWhileSignalsComeAndGo) {
    cocos2d::MainThread::init();
    devtest::SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    std::vector<SineSignal*> playing;
    // Start-up: every path is taken once (first blocks, first hand-backs, both mixing modes).
    for (int step = 0; step < 60; ++step) {
        mainThreadStep(sound, step, playing);
        sleepMs(3);
    }
    const Counts before = countsNow();
    ASSERT_EQ(before.outThreads, 1);
    ASSERT_EQ(before.inThreads, 1);
    ASSERT_EQ(before.processingThreads, 1);
    const int callbacksBefore = sound->waveOut()->iCallbacks.load();
    for (int step = 60; step < 660; ++step) {
        mainThreadStep(sound, step, playing);
        sleepMs(2);
    }
    const Counts after = countsNow();
    EXPECT_GT(sound->waveOut()->iCallbacks.load() - callbacksBefore, 200);
    EXPECT_EQ(after.out - before.out, 0) << "allocations on the wave-out callback thread";
    EXPECT_EQ(after.in - before.in, 0) << "allocations on the wave-in callback thread";
    EXPECT_EQ(after.processing - before.processing, 0) << "allocations on the sound processing thread";
    sound->clearSignals();
}

// Standard output replaced by a pipe that nobody reads and that is full: every log line the
// main thread writes blocks until the pipe is drained.
class StuckStandardOutput {
public:
    StuckStandardOutput() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int fds[2];
        if (::pipe(fds) != 0) return;
        read_ = fds[0];
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (::write(fds[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(fds[1], F_SETFL, 0);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
    }
    // Reads the pipe empty (the blocked writer then goes on) until stop is set.
    void drainUntil(const std::atomic<bool>& stop) {
        ::fcntl(read_, F_SETFL, O_NONBLOCK);
        char buf[4096];
        while (!stop.load()) {
            if (::read(read_, buf, sizeof buf) <= 0) sleepMs(1);
        }
    }
    ~StuckStandardOutput() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        if (read_ >= 0) ::close(read_);
    }
    bool ok() const { return read_ >= 0; }

private:
    int saved_ = -1;
    int read_ = -1;
};

// Main-thread calls that log while the log cannot be written: the wave-out callback keeps
// completing blocks meanwhile (no lock a pass takes is held while they log).
TEST(CallbackRules, TheOutputGoesOnWhileTheMainThreadsLogIsStuck) {
    cocos2d::MainThread::init();
    devtest::SoundRig rig(mm::VirtualWaveConfig(), /*manual=*/false);
    SoundObject* sound = startRunning(rig);
    ASSERT_NE(sound, nullptr);
    SignalMixer* mixer = sound->getSignalMixer();
    auto* inMix = new SineSignal(mixer);
    ASSERT_TRUE(sound->addSignal(inMix));
    SamplesBuffer samples(4410, false, 44100, 0);
    samples.clear();
    auto* decoded = new SamplesBufferSignal(mixer, &samples, 0.0f);
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"addSignal", [&] { sound->addSignal(new SineSignal(mixer)); }},
        {"addSignal of a signal in the mix", [&] { sound->addSignal(inMix); }},
        {"removeSignal", [&] { sound->removeSignal(inMix); }},
        {"schedule refused", [&] { inMix->schedule(0, 1, 0, -5, 0, 0); }},
        {"schedule whose seek fails", [&] { decoded->schedule(0, 1, -100, 0, 0, 0); }},
        {"getWaveOutLoopStartFrameTime", [&] { inMix->getWaveOutLoopStartFrameTime(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sleepMs(20);
        std::atomic<bool> called{false};
        int completedWhileStuck = -1;
        {
            StuckStandardOutput stuck;
            ASSERT_TRUE(stuck.ok());
            // Watches the callbacks while the call is stuck in its log line, then lets it go.
            std::thread watcher([&] {
                const int before = sound->waveOut()->iCallbacks.load();
                sleepMs(150);
                completedWhileStuck = sound->waveOut()->iCallbacks.load() - before;
                stuck.drainUntil(called);
            });
            c.call();
            called = true;
            watcher.join();
        }
        // 150 ms is about 50 blocks of 128 frames.
        EXPECT_GT(completedWhileStuck, 10) << c.name;
        sound->addSignal(inMix);
    }
    sound->clearSignals();
}

}  // namespace
