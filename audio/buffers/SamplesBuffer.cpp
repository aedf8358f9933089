#include "audio/buffers/SamplesBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

SamplesBuffer::SamplesBuffer() = default;

SamplesBuffer::SamplesBuffer(int frames, bool stereo, int sampleRate, int preGuardFrames)
    : CircularBuffer(
          int(int64_t(frames) * (stereo ? 2 : 1) > INT32_MAX / 2 ? INT32_MAX / 2 : int64_t(frames) * (stereo ? 2 : 1)),
          2, kAlignFrames, preGuardFrames, kPostGuardFrames) {
    setStereo(stereo);
    iSampleRate = sampleRate;
}

void SamplesBuffer::setStereo(bool stereo) {
    yStereo = stereo;
    iChannels = stereo ? 2 : 1;
    iBytesPerSampleFrame = iBytesPerFrame * iChannels;
    iSampleFrames = iFrames / iChannels;
}

void SamplesBuffer::reset() { CircularBuffer::reset(); }

int SamplesBuffer::iFramesAvailable() const {
    return iBytesPerSampleFrame > 0 ? iBytesAvailable() / iBytesPerSampleFrame : 0;
}

void SamplesBuffer::advanceWriteFrames(int frames) { advanceWriteBytes(int64_t(frames) * iBytesPerSampleFrame); }

void SamplesBuffer::advanceReadFrames(int frames) { advanceReadBytes(int64_t(frames) * iBytesPerSampleFrame); }

void SamplesBuffer::advanceWriteOneFrame() {
    unsigned char* p = loadFree() + iBytesPerSampleFrame;
    if (p >= pbEnd) p = pbStart;
    pbFree.store(p, std::memory_order_release);
}

void SamplesBuffer::stepBackOneFrame(int16_t*& p) const {
    unsigned char* b = reinterpret_cast<unsigned char*>(p) - iBytesPerSampleFrame;
    if (b < pbStart) b = pbEnd - iBytesPerSampleFrame;
    p = reinterpret_cast<int16_t*>(b);
}

int SamplesBuffer::iWrapFrameIndex(int index) const {
    if (iSampleFrames <= 0) return index;
    index %= iSampleFrames;
    return index < 0 ? index + iSampleFrames : index;
}

double SamplesBuffer::ffComputeFramesFromSeconds(double seconds) const { return iSampleRate * seconds; }

double SamplesBuffer::ffComputeSecondsFromFrames(int frames) const {
    return iSampleRate ? double(frames) / iSampleRate : 0.0;
}

// Saturating: a time that is not finite gives 0, one beyond the int range its nearest end.
int SamplesBuffer::iFramesFromMilliseconds(float ms) const {
    const double frames = iSampleRate * ms * 0.001;
    if (!std::isfinite(frames)) return 0;
    return int(std::max(double(INT32_MIN), std::min(frames, double(INT32_MAX))));
}

// Whole frames, as many as an int of bytes holds.
int SamplesBuffer::iBytesFromMilliseconds(float ms) const {
    if (iBytesPerSampleFrame <= 0) return 0;
    const int limit = INT32_MAX / iBytesPerSampleFrame;
    const int frames = std::max(-limit, std::min(iFramesFromMilliseconds(ms), limit));
    return frames * iBytesPerSampleFrame;
}

SampleSpan SamplesBuffer::span() const {
    if (!yInitialised || iSampleFrames <= 0) return SampleSpan{nullptr, 0, iChannels, iSampleRate};
    return SampleSpan{samplesStart(), iSampleFrames, iChannels, iSampleRate};
}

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

void SamplesBuffer::copyDescriptor(const SamplesBuffer& other) {
    if (&other == this) return;
    CircularBuffer::copyDescriptor(other);
    yStereo = other.yStereo;
    iChannels = other.iChannels;
    iBytesPerSampleFrame = other.iBytesPerSampleFrame;
    iSampleFrames = other.iSampleFrames;
    iSampleRate = other.iSampleRate;
    iiFreeFrameLive.store(other.iiFreeFrameLive.load());
    iiFreeFrame.store(other.iiFreeFrame.load());
    iiToProcessFrame.store(other.iiToProcessFrame.load());
}
