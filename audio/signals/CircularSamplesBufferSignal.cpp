#include "audio/signals/CircularSamplesBufferSignal.h"

#include <algorithm>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/signals/SignalMixer.h"
#include "shell/base/Logging.h"

namespace {
// At four bytes a frame this caps the ring at 64 MiB.
constexpr int kMaxRingFrames = 1 << 24;
}

CircularSamplesBufferSignal::CircularSamplesBufferSignal(SignalMixer* mixer) : SignalBase(mixer) {}

CircularSamplesBufferSignal::~CircularSamplesBufferSignal() {
    endLifetime();
    // No pass reads the ring once it goes.
    withdrawFromPlay();
}

CircularSamplesBufferSignal* CircularSamplesBufferSignal::create(SignalMixer* mixer, int frames) {
    if (!mixer) {
        logMessage(2, "CircularSamplesBufferSignal::create: no mixer");
        return nullptr;
    }
    auto* s = new CircularSamplesBufferSignal(mixer);
    if (!s->init(frames)) {
        delete s;
        return nullptr;
    }
    s->sName = "CircularSamplesBuffer";
    return s;
}

bool CircularSamplesBufferSignal::init(int frames) {
    if (frames <= 0 || frames > kMaxRingFrames) {
        logMessage(2, "CircularSamplesBufferSignal::init: bad ring frames %i", frames);
        return false;
    }
    SamplesBuffer* deviceRing = poSignalMixer ? poSignalMixer->getWaveOutRing() : nullptr;
    const int rate = deviceRing && deviceRing->iSampleRate > 0 ? deviceRing->iSampleRate : iDeviceSampleRate;
    auto ring = std::make_unique<SamplesBuffer>(frames, true, rate, 0);
    if (!ring->yInitialised || !ring->pbStart) {
        logMessage(2, "CircularSamplesBufferSignal::init: no memory for %i frames", frames);
        return false;
    }
    ring->clear();
    {
        auto lock = lockMixer();
        poRing.swap(ring);
        poWaveOutRing = deviceRing;
        iCallbackBufferFrames = poSignalMixer ? poSignalMixer->getCallbackBufferFrames() : 512;
    }
    return true;  // the old ring goes with `ring`, outside the mixer's lock
}

uint32_t CircularSamplesBufferSignal::dGetNext(int64_t) {
    SamplesBuffer* r = poRing.get();
    if (!r) return 0;
    // The mix pass alone moves iiToProcessFrame, one frame per call, whether or not the owner
    // has written that far.
    const int64_t f = r->iiToProcessFrame.load(std::memory_order_relaxed);
    // A frame is one aligned 32-bit word, written by the owner as one word: a reader that laps a
    // late writer replays old frames, never torn ones.
    uint32_t v = __atomic_load_n(reinterpret_cast<const uint32_t*>(r->at(f)), __ATOMIC_RELAXED);
    const float gain = fGain;
    if (gain != 1.0f)
        v = packFrame(saturateToSample(float(frameLeft(v)) * gain), saturateToSample(float(frameRight(v)) * gain));
    r->iiToProcessFrame.store(f + 1, std::memory_order_release);
    return v;
}

void CircularSamplesBufferSignal::synchronise() {
    if (!poRing) return;
    auto lock = lockMixer();
    if (iiFrameTime != -1 && poWaveOutRing) {
        // The frame time the mixer reads this ring at next: the playing position when it mixes
        // from the callback, the mixed-ahead position (or the playing one, when it has fallen
        // behind) when it mixes ahead.
        const bool ahead = poSignalMixer && !poSignalMixer->getMixFromCallback();
        SamplesBuffer* out = poWaveOutRing;
        auto nextMixed = [out, ahead]() {
            const int64_t played = out->iiToProcessFrame.load(std::memory_order_acquire);
            return ahead ? std::max(played, out->iiFreeFrame.load(std::memory_order_acquire)) : played;
        };
        int64_t t;
        do {
            t = nextMixed();
            poRing->iiFreeFrame.store(poRing->iiToProcessFrame.load(std::memory_order_acquire),
                                      std::memory_order_release);
            iiFrameTime = nextMixed();
        } while (t != iiFrameTime);
    }
    // This side (the owner) is iiFreeFrame's one writer.
    poRing->iiFreeFrame.store(poRing->iiFreeFrame.load(std::memory_order_relaxed) + iCallbackBufferFrames,
                              std::memory_order_release);
    iiFrameTime += iCallbackBufferFrames;
}
