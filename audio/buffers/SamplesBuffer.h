#pragma once

#include <atomic>
#include <cstdint>

#include "audio/buffers/Buffer.h"
#include "audio/buffers/SampleSpan.h"
#include "engine/Lifetime.h"

class WaveDevice;

// The frame times [first, end) of a live ring that a reader on another thread than its writers
// (the main thread: wave sprites, levels, the echo-offset search's copies) may read: end is what
// the ring's writers have published (every frame before it holds its final samples, released
// before end was, and none of them is written again until the ring comes round), first lies half a
// ring before the first frame a writer may be writing. Not live: no writer has run since the
// device opened (or the ring has none), and the whole ring may be read.
struct ReadableFrames {
    bool live = false;
    int64_t first = 0;
    int64_t end = 0;
    // The part of [from, to) that may be read (empty: from >= to on return).
    void clip(int64_t& from, int64_t& to) const {
        if (!live) return;
        if (from < first) from = first;
        if (to > end) to = end;
    }
};

// The 16-bit PCM ring: signed samples, interleaved left first when stereo. Its state is its
// 64-bit frame counters: a counter is a frame time, and the place it names in the ring is
// computed from it (at, wrap), never stored beside it. Each counter has one writer thread (the
// wave-out ring's iiFreeFrame is raised by one shared atomic step, raiseFreeFrameTo); other
// threads read it with load().
//
// Stored in a Buffer of frames x channels elements of 2 bytes, aligned to 16 elements (32 bytes),
// with the given pre-guard and a post-guard of 16 elements that the segment kernels read into.
class SamplesBuffer : public Buffer {
public:
    static constexpr int kAlignFrames = 16;
    static constexpr int kPostGuardFrames = 16;

    // A mono buffer with no memory.
    SamplesBuffer();
    SamplesBuffer(int iFrames, bool yStereo, int iSampleRate, int iPreGuardFrames);
    ~SamplesBuffer() override;

    void setStereo(bool stereo);
    // One frame back from p, with wrap.
    void stepBackOneFrame(int16_t*& p) const;
    double ffComputeFramesFromSeconds(double seconds) const;
    double ffComputeSecondsFromFrames(int frames) const;
    int iFramesFromMilliseconds(float ms) const;
    int iBytesFromMilliseconds(float ms) const;

    // The whole ring in index order, for the analyses and writers that take a span (levels in
    // analysis/Levels, loudness in analysis/LoudnessAnalyzer, onsets in analysis/Onset, text in
    // files/SampleText, WAV files in files/WavFile); empty without memory.
    SampleSpan span() const;
    const int16_t* findZeroCrossingBackwards(const int16_t* p) const;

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

    // What of the ring a reader may read now (ReadableFrames): its device's rule for the rings it
    // writes, not live for a ring no device writes.
    ReadableFrames readableFrames() const;
    // The device whose threads write this ring and publish its frames (set by the device, which
    // owns the ring).
    void setWriter(const WaveDevice* device) { poWriter = device; }

    // The main thread's readers of a live ring (wave sprites, levels, the echo-offset search's
    // copies) read only its readable frames and publish with release, after each read, the frame
    // time they read up to; every writer of the ring loads it with acquire before it writes, so
    // that a write that comes round to frames read earlier is ordered after those reads. The
    // readers keep half a ring away from the frames being written, which leaves the writers many
    // loads of a newer mark before they reach what was read.
    void publishViewedFrame(int64_t frameTime) const { iiViewedFrame.store(frameTime, std::memory_order_release); }
    void orderAfterViewers() const { static_cast<void>(iiViewedFrame.load(std::memory_order_acquire)); }
    mutable std::atomic<int64_t> iiViewedFrame{0};

    // The play position of the signals that play this buffer from its start (they share it), in
    // frames from the buffer's start; at or past iSampleFrames the buffer is played out. The mix
    // pass moves it; the main thread sets it under the mixer's signal lock.
    std::atomic<int64_t> iiPlayFrame{0};

    // Ring positions as frame times: a frame time modulo iSampleFrames is its frame index.
    int64_t wrap(int64_t frame) const {
        if (iSampleFrames <= 0) return 0;
        const int64_t index = frame % iSampleFrames;
        return index < 0 ? index + iSampleFrames : index;
    }
    int16_t* at(int64_t frame) const { return samplesStart() + wrap(frame) * iChannels; }
    // The frames written and not yet processed (iiFreeFrame - iiToProcessFrame), at most a ring.
    int64_t framesAvailable() const;
    // Copies frames frames to the ring from frame time frame on, with wrap, and keeps the guard
    // copies of the ring's ends current (a write that reaches the ring's head refreshes them).
    void writeFramesAt(int64_t frame, const int16_t* source, int frames);
    // The same copy without the guard copies; a null source writes silence.
    void copyFramesAt(int64_t frame, const int16_t* source, int frames);
    // Writes the frames of source at frame times [frame, frame + frames) to the same frame times of
    // this ring (guarded, as writeFramesAt); a mono ring takes a stereo source's left channel.
    void writeFramesFrom(const SamplesBuffer& source, int64_t frame, int frames);
    // Writes the frames source has not processed yet to the same frame times of this ring and
    // moves this ring's iiFreeFrame after them; source's counters stay. Returns the frames.
    int writeUnprocessedFrom(const SamplesBuffer& source);
    // Raises iiFreeFrame to at least frame in one atomic step (a compare-and-swap maximum) and
    // returns the value it had before. This is the one step by which two threads move the same
    // counter: the wave-out callback claims unmixed frames as silence with it and the mixer
    // publishes what it mixed ahead with it, so both agree on which frames played unmixed.
    int64_t raiseFreeFrameTo(int64_t frame) {
        int64_t seen = iiFreeFrame.load(std::memory_order_acquire);
        while (seen < frame &&
               !iiFreeFrame.compare_exchange_weak(seen, frame, std::memory_order_acq_rel, std::memory_order_acquire)) {
        }
        return seen;
    }
    // Every counter to frame time frame; only while no other thread writes the ring.
    void restartAt(int64_t frame);
    // Ends with the buffer: those that follow a ring they do not own (the echo-offset search)
    // hold a WeakRef to it.
    const Lifetime& lifetime() const { return oLifetime; }

private:
    const WaveDevice* poWriter = nullptr;
    Lifetime oLifetime;
};
