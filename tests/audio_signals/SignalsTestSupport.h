#pragma once

// Test support: a sound facade stand-in (clocks; the signals belong to the mixer they are made
// on) and a wave-out ring driven block by block exactly as the wave-out callback drives it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalHost.h"
#include "audio/signals/SignalMixer.h"

namespace sigtest {

// The clocks of a sound facade; counts the test signals below destroyed while it is installed.
class FakeHost : public SignalHost {
public:
    FakeHost() {
        setSignalHost(this);
        current() = this;
    }
    ~FakeHost() override {
        if (current() == this) current() = nullptr;
        setSignalHost(nullptr);
    }
    int64_t getEarliestSafeFrameTimeForSoundOutput() override { return earliest.load(); }
    int64_t iiConvertWaveInToWaveOutFrameTime(int64_t t) override { return t - echoOffset.load(); }
    WaveIo* getWaveIo() override { return nullptr; }
    static FakeHost*& current() {
        static FakeHost* host = nullptr;
        return host;
    }
    static void countDeletion() {
        if (FakeHost* h = current()) h->deletions.fetch_add(1);
    }

    std::atomic<int64_t> earliest{0};
    std::atomic<int64_t> echoOffset{0};
    std::atomic<int> deletions{0};
};

// The wave-out ring and its callback as the wave-out device runs it: mix (callback mode), or
// take what mixing ahead has reached and play silence for the rest (mix-ahead mode); copy the
// block out, advance the read position and the played total.
class OutputRig {
public:
    OutputRig(int ringFrames, int blockFrames, int writeAhead, int rate = 44100)
        : ring(ringFrames, true, rate, 0), block(blockFrames), mixer(nullptr, &ring, blockFrames, writeAhead) {
        ring.clear();
    }
    // One callback; the block's frames are appended to out.
    void callback(std::vector<uint32_t>* out) {
        const int64_t played = ring.iiToProcessFrame.load();
        int reached = block;
        if (mixer.getMixFromCallback())
            mixer.mixFrames(played, block, nullptr);
        else
            reached = WaveOutDevice::framesMixedAheadForBlock(ring, played, block);
        for (int i = 0; i < block; ++i) {
            uint32_t v = 0;
            if (i < reached) std::memcpy(&v, ring.at(played + i), 4);
            if (out) out->push_back(v);
        }
        ring.iiToProcessFrame.store(played + block);
    }

    SamplesBuffer ring;
    int block;
    SignalMixer mixer;
};

// A source that yields (k, -k) with k counting from the source frame sought; records seeks.
class CounterSignal : public SignalBase {
public:
    explicit CounterSignal(SignalMixer* m) : SignalBase(m) {}
    ~CounterSignal() override {
        withdrawFromPlay();
        FakeHost::countDeletion();
        if (destroyedFlag) *destroyedFlag = true;
    }
    bool ySeekToAudioFrame(int frame) override {
        k = frame;
        seeks.push_back(frame);
        return true;
    }
    bool schedule(int64_t s, int l, int ss, int f, int g, int mx) override {
        auto lock = lockMixer();
        initForNewPlay(ss);
        seeks.clear();
        return SignalBase::schedule(s, l, ss, f, g, mx);
    }
    uint32_t dGetNextAudioFrameFromMedia() override {
        const int v = k % 30000;
        ++k;
        return packFrame(int16_t(v), int16_t(-v));
    }
    int k = 0;
    std::vector<int> seeks;
    bool* destroyedFlag = nullptr;
};

// A signal yielding one fixed frame, asked-for frame times counted.
class ConstSignal : public SignalBase {
public:
    ConstSignal(SignalMixer* m, int16_t l, int16_t r) : SignalBase(m), value(packFrame(l, r)) {}
    ~ConstSignal() override {
        withdrawFromPlay();
        FakeHost::countDeletion();
        if (destroyedFlag) destroyedFlag->store(true);
    }
    uint32_t dGetNext(int64_t) override {
        asked.fetch_add(1, std::memory_order_relaxed);
        return value;
    }
    uint32_t value;
    std::atomic<int> asked{0};
    std::atomic<bool>* destroyedFlag = nullptr;
};

}  // namespace sigtest
