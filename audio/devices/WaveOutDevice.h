#pragma once

// The playback device: a 5-second stereo ring that its mixer fills from the scheduled signals.
// The ring's played-frame total (iiToProcessFrame) is the output clock. Mixing happens inside
// the callback, one block at a time at the read position (mix-from-callback mode, the default),
// or ahead of time on the processing side up to iWriteAheadFrames in front of the playing
// position (mix-ahead mode); frames that mix-ahead has not reached yet play as silence. The ring
// stays the record of what was played in both modes: the mixer records the frames that played
// as silence (framesMixedAheadForBlock) and never erases a frame that played, so the speaker
// level, the echo-offset search and the echo canceller read the past from it.
//
// The output latency is read from the user default "iOutputLatencyFramesFromEchoOffset" at
// every open (prepareForOpen).

#include <atomic>
#include <memory>

#include "audio/devices/WaveDevice.h"

class SamplesBuffer;
class SignalMixer;

class WaveOutDevice : public WaveDevice {
public:
    static constexpr int kDefaultWriteAheadFrames = 4096;

    WaveOutDevice(int rate, float seconds, bool stereo, int writeAheadFrames);
    ~WaveOutDevice() override;

    virtual bool open() = 0;
    virtual int iNativeHardwareBufferFramesAccordingToDevice() { return 0; }

    void setWriteAheadFrames(int frames);
    // Reads the stored output latency and sets the block geometry; false when the geometry is
    // refused.
    bool prepareForOpen();

    void processBlock(char* block) override;
    // Mix-ahead mode, for the block of frames from played (the callback thread): the frames of
    // the block that mixing ahead has reached (published by iiFreeFrame). The rest of the block
    // plays as silence; iiFreeFrame is moved to the block's end in the same atomic step, which
    // tells the mixer that those frames played unmixed, so that it records them as silence and
    // mixes on after them.
    static int framesMixedAheadForBlock(SamplesBuffer& ring, int64_t played, int frames);
    void afterBlock() override;
    // Mixing ahead starts again from the playing position: the mixed-ahead total (iiFreeFrame)
    // goes back to the end of the block that may be playing now, in one compare-and-swap step
    // with the callback's claims. Called while no mixing-ahead pass runs beside it (as capture
    // starts, on the processing side); nothing in mix-from-callback mode.
    void restartMixAheadAtPlayed();
    // Before a switch from mixing in the callback to mixing ahead, under the mixer's oMixLock:
    // mixing ahead starts after the last block the callback mixed.
    void handOverToMixingAhead();
    int iStartRunning() override;
    int iComputeLatencyFrames() override;
    int processToDate() override;
    ReadableFrames readableFrames(const SamplesBuffer& ring) const override;

    std::unique_ptr<SignalMixer> poSignalMixer;
    int iWriteAheadFrames = kDefaultWriteAheadFrames;
    std::atomic<bool> yUsingOutputLatencyFromFile{false};
    std::atomic<bool> ySpeakers{true};
};
