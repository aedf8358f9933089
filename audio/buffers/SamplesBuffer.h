#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/buffers/CircularBuffer.h"
#include "engine/Lifetime.h"

// The 16-bit PCM ring: signed samples, interleaved left first when stereo. Its three frame
// totals tie ring positions to frame time (a total modulo iSampleFrames is the frame index of
// its pointer). Each total has one writer thread; other threads read it with load().
//
// Built as a CircularBuffer of frames x channels elements of 2 bytes, aligned to 16 elements
// (32 bytes), with the given pre-guard and a post-guard of 16 elements that the segment kernels
// read into.
class SamplesBuffer : public CircularBuffer {
public:
    static constexpr int kAlignFrames = 16;
    static constexpr int kPostGuardFrames = 16;

    // A mono buffer with no memory, for views.
    SamplesBuffer();
    SamplesBuffer(int iFrames, bool yStereo, int iSampleRate, int iPreGuardFrames);
    ~SamplesBuffer() override = default;

    void setStereo(bool stereo);
    // Rewinds the ring; the frame totals are kept.
    void reset();
    int iFramesAvailable() const;
    void advanceWriteFrames(int frames);
    void advanceReadFrames(int frames);
    void advanceWriteOneFrame();
    void stepBackOneFrame(int16_t*& p) const;
    int iWrapFrameIndex(int index) const;
    double ffComputeFramesFromSeconds(double seconds) const;
    double ffComputeSecondsFromFrames(int frames) const;
    int iFramesFromMilliseconds(float ms) const;
    int iBytesFromMilliseconds(float ms) const;

    // Root mean square of frames frames (0: the whole ring, all channels) from frame index
    // frame mod iSampleFrames; -1 with a log line for a bad count.
    double computeRMS(int64_t frame, int frames) const;
    // ReplayGain track gain of the whole buffer in dB; -24601 when it cannot be measured.
    double computeLoudness() const;
    // 10^(loudness / divisor); 1 when the loudness cannot be measured.
    float fComputeLoudnessNormalisationFactor(double divisor) const;
    // Every sample times factor, rounded and saturated to the 16-bit range; false (nothing
    // changed) for a factor that is not finite.
    bool yMultiplySamples(float factor);
    bool normaliseLoudness();
    void copyFramesOut(const int16_t* source, int16_t* destination, bool yStereoOutput, int frames) const;
    std::string exportAsBase64Text() const;
    // The frame at the centre of the 10 ms window where the level first rises above threshold
    // (walked back to the start of the rise); -1 when there is none.
    int findOnsetFrame(float threshold, int firstFrame, int endFrame) const;
    const int16_t* findZeroCrossingBackwards(const int16_t* p) const;
    // Writes all frames as a 16-bit PCM WAV file; false (with a log line) when it could not be
    // written completely. A failed write leaves no file behind.
    bool writeWavFile(const char* path) const;

    void copyDescriptor(const SamplesBuffer& other);

    int16_t* samplesStart() const { return reinterpret_cast<int16_t*>(pbStart); }
    int16_t* samplesEnd() const { return reinterpret_cast<int16_t*>(pbEnd); }

    bool yStereo = false;
    int iChannels = 1;
    int iBytesPerSampleFrame = 2;
    int iSampleFrames = 0;
    int iSampleRate = 0;
    std::atomic<int64_t> iiFreeFrameLive{0};
    std::atomic<int64_t> iiFreeFrame{0};
    std::atomic<int64_t> iiToProcessFrame{0};

    // The main thread's readers of a live ring (the wave sprites) publish with release, after each
    // read, the frame time they read up to; every writer of the ring loads it with acquire before
    // it writes, so that a write that comes round to frames read earlier is ordered after those
    // reads. The readers keep half a ring away from the frames being written, which leaves the
    // writers many loads of a newer mark before they reach what was read.
    void publishViewedFrame(int64_t frameTime) const { iiViewedFrame.store(frameTime, std::memory_order_release); }
    void orderAfterViewers() const { static_cast<void>(iiViewedFrame.load(std::memory_order_acquire)); }
    mutable std::atomic<int64_t> iiViewedFrame{0};

    // Ends with the buffer: those that follow a ring they do not own (the echo-offset search)
    // hold a WeakRef to it.
    const Lifetime& lifetime() const { return oLifetime; }

private:
    Lifetime oLifetime;
};
