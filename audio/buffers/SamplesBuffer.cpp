/*
 * Keeps 16-bit samples in a Buffer's ring under frame times that keep growing, and copies and
 * measures them. A frame time becomes a ring index only when samples are touched, so two rings can
 * hold the same frame times. The position arithmetic relies on the sizes setStereo derives.
 * writeFramesFrom hands its chunks to writeFramesAt and so to writeGuarded, while copyFramesAt
 * bypasses the guards.
 */
#include "audio/buffers/SamplesBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/devices/WaveDevice.h"

SamplesBuffer::SamplesBuffer() = default;

// The lifetime ends here, before the base destructor frees the samples.
SamplesBuffer::~SamplesBuffer() { oLifetime.end(); }

// The element count is worked out in 64 bits and capped. A capped request is still too big for
// initMemory, which refuses it, so iSampleFrames can be positive without memory.
SamplesBuffer::SamplesBuffer(int frames, bool stereo, int sampleRate, int preGuardFrames)
    : Buffer(
          int(int64_t(frames) * (stereo ? 2 : 1) > INT32_MAX / 2 ? INT32_MAX / 2 : int64_t(frames) * (stereo ? 2 : 1)),
          2, kAlignFrames, preGuardFrames, kPostGuardFrames) {
    setStereo(stereo);
    iSampleRate = sampleRate;
}

// Only the view changes, no sample moves: 2000 elements are 2000 mono or 1000 stereo frames.
// iSampleFrames follows iFrames only when this runs, so it is stale after resizeFrames until then.
void SamplesBuffer::setStereo(bool stereo) {
    yStereo = stereo;
    iChannels = stereo ? 2 : 1;
    iBytesPerSampleFrame = iBytesPerFrame * iChannels;
    iSampleFrames = iFrames / iChannels;
}

void SamplesBuffer::stepBackOneFrame(int16_t*& p) const {
    unsigned char* b = reinterpret_cast<unsigned char*>(p) - iBytesPerSampleFrame;
    if (b < pbStart) b = pbEnd - iBytesPerSampleFrame;
    p = reinterpret_cast<int16_t*>(b);
}

ReadableFrames SamplesBuffer::readableFrames() const {
    return poWriter ? poWriter->readableFrames(*this) : ReadableFrames();
}

int64_t SamplesBuffer::framesAvailable() const {
    // The counters are loaded one after the other, so the reader may pass the older iiFreeFrame
    // value in between; a negative difference counts as 0.
    const int64_t n = iiFreeFrame.load(std::memory_order_acquire) - iiToProcessFrame.load(std::memory_order_acquire);
    return n < 0 ? 0 : (n > iSampleFrames ? iSampleFrames : n);
}

void SamplesBuffer::writeFramesAt(int64_t frame, const int16_t* source, int frames) {
    if (frames <= 0 || iSampleFrames <= 0) return;
    writeGuarded(reinterpret_cast<unsigned char*>(at(frame)), reinterpret_cast<const unsigned char*>(source),
                 frames * iBytesPerSampleFrame);
}

void SamplesBuffer::copyFramesAt(int64_t frame, const int16_t* source, int frames) {
    if (!yInitialised || frames <= 0 || iSampleFrames <= 0) return;
    int64_t index = wrap(frame);
    while (frames > 0) {
        // In a ring of 1000 frames, 30 frames at frame time 2990 go as 10 at index 990 and 20 at
        // index 0.
        const int chunk = int(std::min<int64_t>(frames, iSampleFrames - index));
        int16_t* p = samplesStart() + index * iChannels;
        const size_t bytes = size_t(chunk) * size_t(iBytesPerSampleFrame);
        if (source) {
            std::memcpy(p, source, bytes);
            source += int64_t(chunk) * iChannels;
        } else {
            std::memset(p, 0, bytes);
        }
        frames -= chunk;
        index = 0;
    }
}

void SamplesBuffer::writeFramesFrom(const SamplesBuffer& source, int64_t frame, int frames) {
    if (!yInitialised || !source.yInitialised || source.iSampleFrames <= 0) return;
    constexpr int kChunk = 256;
    int16_t gathered[kChunk * 2];
    for (int done = 0; done < frames;) {
        const int64_t t = frame + done;
        // A chunk stops at the source ring's end, so it can be read as one run, and at 256 frames,
        // the room in gathered. writeFramesAt handles the wrap in this ring.
        const int chunk =
            int(std::min<int64_t>({int64_t(frames - done), kChunk, source.iSampleFrames - source.wrap(t)}));
        const int16_t* from = source.at(t);
        if (source.iChannels == iChannels) {
            writeFramesAt(t, from, chunk);
        } else {
            // A channel the source lacks is taken from its first, so a mono source fills both
            // stereo channels.
            for (int i = 0; i < chunk; ++i)
                for (int c = 0; c < iChannels; ++c)
                    gathered[i * iChannels + c] = from[i * source.iChannels + (c < source.iChannels ? c : 0)];
            writeFramesAt(t, gathered, chunk);
        }
        done += chunk;
    }
}

int SamplesBuffer::writeUnprocessedFrom(const SamplesBuffer& source) {
    const int64_t from = source.iiToProcessFrame.load(std::memory_order_acquire);
    const int frames = int(source.framesAvailable());
    writeFramesFrom(source, from, frames);
    // Stored with release after the copy, so a reader that loads the counter with acquire finds
    // the samples in place.
    iiFreeFrame.store(from + frames, std::memory_order_release);
    return frames;
}

// Equal counters leave framesAvailable at 0. The samples, iiViewedFrame and iiPlayFrame stay as
// they are.
void SamplesBuffer::restartAt(int64_t frame) {
    iiFreeFrameLive.store(frame, std::memory_order_release);
    iiFreeFrame.store(frame, std::memory_order_release);
    iiToProcessFrame.store(frame, std::memory_order_release);
}

double SamplesBuffer::ffComputeFramesFromSeconds(double seconds) const { return iSampleRate * seconds; }

double SamplesBuffer::ffComputeSecondsFromFrames(int frames) const {
    return iSampleRate ? double(frames) / iSampleRate : 0.0;
}

// Saturating: a time that is not finite gives 0, one beyond the int range its nearest end.
int SamplesBuffer::iFramesFromMilliseconds(float ms) const {
    const double frames = iSampleRate * ms * 0.001;
    // Checked before the clamp, because converting a NaN or an out-of-range double to int is
    // undefined.
    if (!std::isfinite(frames)) return 0;
    return int(std::max(double(INT32_MIN), std::min(frames, double(INT32_MAX))));
}

// Whole frames, as many as an int of bytes holds.
int SamplesBuffer::iBytesFromMilliseconds(float ms) const {
    if (iBytesPerSampleFrame <= 0) return 0;
    // For 4-byte stereo frames the limit is 536870911, which gives 2147483644 bytes.
    const int limit = INT32_MAX / iBytesPerSampleFrame;
    const int frames = std::max(-limit, std::min(iFramesFromMilliseconds(ms), limit));
    return frames * iBytesPerSampleFrame;
}

SampleSpan SamplesBuffer::span() const {
    if (!yInitialised || iSampleFrames <= 0) return SampleSpan{nullptr, 0, iChannels, iSampleRate};
    // The span points into the ring itself and ignores the frame counters.
    return SampleSpan{samplesStart(), iSampleFrames, iChannels, iSampleRate};
}

// Walks back over negative samples, then over those at or above zero, and returns the negative one
// just before the rise. From the last of -3, 2, 5, -1 it returns the -3. In stereo only the
// channel p points at is read. Each walk may take 10 ms of frames; past that p comes back
// unchanged, as it does in silence.
const int16_t* SamplesBuffer::findZeroCrossingBackwards(const int16_t* p) const {
    if (!yInitialised || !p) return p;
    const unsigned char* bp = reinterpret_cast<const unsigned char*>(p);
    if (bp < pbStart || bp >= pbEnd || (bp - pbStart) % iBytesPerSampleFrame != 0) return p;
    const int limit = iSampleRate / 100;
    int16_t* q = const_cast<int16_t*>(p);
    int steps = 0;
    while (*q < 0) {
        if (++steps > limit) return p;
        stepBackOneFrame(q);
    }
    steps = 0;
    while (*q >= 0) {
        if (++steps > limit) return p;
        stepBackOneFrame(q);
    }
    return q;
}
