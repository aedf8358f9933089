#pragma once

#include <memory>

#include "audio/signals/SignalBase.h"

class SamplesBuffer;

// Plays its own stereo ring, one frame per output frame, whatever the frame time and the
// schedule; its owner keeps the ring filled ahead of the read position. The owner on the main
// thread moves the ring's iiFreeFrame, the mix pass its iiToProcessFrame.
class CircularSamplesBufferSignal : public SignalBase {
public:
    explicit CircularSamplesBufferSignal(SignalMixer* mixer);
    ~CircularSamplesBufferSignal() override;

    static CircularSamplesBufferSignal* create(SignalMixer* mixer, int frames);
    // A new zeroed ring of frames frames at the device rate (1 to 2^24 frames; else false with
    // a log line). The ring is swapped under the mixer's lock, so a pass never sees it change.
    bool init(int frames);
    uint32_t dGetNext(int64_t frameTime) override;
    bool schedule(int64_t, int, int, int, int, int) override { return true; }
    // Empties the ring at the read position (iiFreeFrame = iiToProcessFrame) and moves
    // iiFreeFrame one device block ahead; iiFrameTime becomes the wave-out frame time of the next frame written.
    void synchronise();

    int64_t iiFrameTime = 0;
    std::unique_ptr<SamplesBuffer> poRing;
    SamplesBuffer* poWaveOutRing = nullptr;
    int32_t iCallbackBufferFrames = 0;
};
