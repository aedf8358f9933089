#include "audio/buffers/SamplesBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/analysis/SegmentKernels.h"
#include "audio/files/WavFile.h"
#include "engine/CCBase64.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"

namespace {
constexpr double kFullScaleSquare = 1073676288.0;  // 32767^2 - 1
}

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

int64_t SamplesBuffer::framesAvailable() const {
    const int64_t n = iiFreeFrame.load(std::memory_order_acquire) - iiToProcessFrame.load(std::memory_order_acquire);
    return n < 0 ? 0 : (n > iSampleFrames ? iSampleFrames : n);
}

void SamplesBuffer::writeFramesAt(int64_t frame, const int16_t* source, int frames) {
    if (frames <= 0 || iSampleFrames <= 0) return;
    unsigned char* p = reinterpret_cast<unsigned char*>(at(frame));
    writeGuarded(p, reinterpret_cast<const unsigned char*>(source), frames * iBytesPerSampleFrame);
}

void SamplesBuffer::copyFramesAt(int64_t frame, const int16_t* source, int frames) {
    if (!yInitialised || frames <= 0 || iSampleFrames <= 0) return;
    int64_t index = wrap(frame);
    while (frames > 0) {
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
        const int chunk =
            int(std::min<int64_t>({int64_t(frames - done), kChunk, source.iSampleFrames - source.wrap(t)}));
        const int16_t* from = source.at(t);
        if (source.iChannels == iChannels) {
            writeFramesAt(t, from, chunk);
        } else {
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
    iiFreeFrame.store(from + frames, std::memory_order_release);
    return frames;
}

void SamplesBuffer::restartAt(int64_t frame) {
    iiFreeFrameLive.store(frame, std::memory_order_release);
    iiFreeFrame.store(frame, std::memory_order_release);
    iiToProcessFrame.store(frame, std::memory_order_release);
    unsigned char* p = reinterpret_cast<unsigned char*>(at(frame));
    pbFreeLive.store(p, std::memory_order_release);
    pbFree.store(p, std::memory_order_release);
    pbToProcess.store(p, std::memory_order_release);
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

double SamplesBuffer::computeRMS(int64_t frame, int frames) const {
    if (!yInitialised || iSampleFrames <= 0) return -1.0;
    int64_t count = frames == 0 ? int64_t(iFrames) : int64_t(frames) * iChannels;
    // A frame before the start counts from the ring's end (frame times wrap like indices).
    int64_t index = frame % iSampleFrames;
    if (index < 0) index += iSampleFrames;
    const int16_t* start = reinterpret_cast<const int16_t*>(pbStart + index * iBytesPerSampleFrame);
    if (reinterpret_cast<const unsigned char*>(start) >= pbEnd) {
        cocos2d::log("iStartRecord too big in computeRMS");
        return -1.0;
    }
    if (count > iFrames || count < 0) {
        cocos2d::log("Illegal iSamplesToSum in computeRMS: %i", int(count));
        return -1.0;
    }
    if (count == 0) return 0.0;
    // The kernel sums whole groups of 8; the last count mod 8 samples are added here, so the
    // sum covers exactly the samples divided by.
    RingOperand ring(*this);
    int whole = int(count & ~int64_t(7));
    int64_t sum = whole > 0 ? iiDotProductOverRings(ring, ring, start, start, whole) : 0;
    const int16_t* p = start + whole;
    for (int64_t i = whole; i < count; ++i, ++p) {
        if (p >= ring.end) p -= ring.length;
        sum += int64_t(*p) * *p;
    }
    return std::sqrt(double(sum) / double(count));
}

double SamplesBuffer::computeLoudness() const {
    LoudnessAnalyzer analyzer;
    if (!analyzer.init(iSampleRate)) return LoudnessAnalyzer::kNotEnoughSamples;
    analyzer.analyzeSamplesBuffer(this);
    return analyzer.takeTrackGain();
}

float SamplesBuffer::fComputeLoudnessNormalisationFactor(double divisor) const {
    double loudness = computeLoudness();
    if (loudness == LoudnessAnalyzer::kNotEnoughSamples || !std::isfinite(loudness) || divisor == 0.0) return 1.0f;
    float factor = float(std::pow(10.0f, float(loudness / divisor)));
    return std::isfinite(factor) ? factor : 1.0f;
}

bool SamplesBuffer::yMultiplySamples(float factor) {
    if (!std::isfinite(factor)) {
        logMessage(2, "Sample gain %f ignored", double(factor));
        return false;
    }
    if (!yInitialised) return true;
    int16_t* end = samplesEnd();
    for (int16_t* p = samplesStart(); p < end; ++p) {
        double v = double(float(*p) * factor) + 0.5;
        if (v >= 32767.0)
            *p = 32767;
        else if (v <= -32768.0)
            *p = -32768;
        else
            *p = int16_t(int(v));
    }
    copyPreGuard();
    copyPostGuard();
    return true;
}

bool SamplesBuffer::normaliseLoudness() { return yMultiplySamples(fComputeLoudnessNormalisationFactor(20.0)); }

void SamplesBuffer::copyFramesOut(const int16_t* source, int16_t* destination, bool yStereoOutput, int frames) const {
    if (!yInitialised || !source || !destination || frames <= 0) return;
    const int16_t* start = samplesStart();
    const int16_t* end = samplesEnd();
    if (source < start || source >= end) return;
    const int16_t* p = source;
    if (yStereo && !yStereoOutput) {
        for (int i = 0; i < frames; ++i) {
            destination[i] = p[0];
            p += 2;
            if (p >= end) p = start;
        }
    } else if (!yStereo && yStereoOutput) {
        for (int i = 0; i < frames; ++i) {
            destination[2 * i] = *p;
            destination[2 * i + 1] = *p;
            if (++p >= end) p = start;
        }
    } else {
        // Straight copy, taken with wrap when it would run past the ring's end.
        int64_t samples = int64_t(frames) * iChannels;
        while (samples > 0) {
            int64_t run = end - p;
            if (run > samples) run = samples;
            std::memcpy(destination, p, size_t(run) * 2);
            destination += run;
            samples -= run;
            p = start;
        }
    }
}

std::string SamplesBuffer::exportAsBase64Text() const {
    if (!yInitialised || iSampleFrames <= 0) return std::string();
    std::vector<int16_t> scratch;
    scratch.resize(size_t(iSampleFrames));
    copyFramesOut(samplesStart(), scratch.data(), false, iSampleFrames);
    std::vector<unsigned char> bytes(static_cast<size_t>(iSampleFrames));
    for (int i = 0; i < iSampleFrames; ++i)
        bytes[size_t(i)] = static_cast<unsigned char>(int8_t(scratch[size_t(i)] / 256));
    char* encoded = nullptr;
    int length = cocos2d::base64Encode(bytes.data(), unsigned(bytes.size()), &encoded);
    std::string text;
    if (encoded && length > 0) text.assign(encoded, size_t(length));
    std::free(encoded);
    return text;
}

int SamplesBuffer::findOnsetFrame(float threshold, int firstFrame, int endFrame) const {
    if (!yInitialised || iSampleFrames <= 0) return -1;
    const int window = int(float(iSampleRate) * 10 * 0.001);
    if (window < 1) return -1;
    const int end = endFrame < iSampleFrames ? endFrame : iSampleFrames;
    const int begin = firstFrame > 0 ? firstFrame : 0;
    const int16_t* s = samplesStart();
    const int ch = iChannels;
    auto sq = [&](int i) { return int64_t(s[int64_t(i) * ch]) * s[int64_t(i) * ch]; };
    auto level = [&](int64_t sum) { return float(std::sqrt(double(sum) / window / kFullScaleSquare)); };
    int64_t sum = 0;
    int hit = -1;
    for (int i = begin; i < end; ++i) {
        sum += sq(i);
        if (i - begin >= window) {
            sum -= sq(i - window);
            if (level(sum) > threshold) {
                hit = i;
                break;
            }
        }
    }
    if (hit < 0) return -1;
    // Walk back to the start of the rise: while the previous window is quieter. (Windows of
    // equal level, such as digital silence, end the walk, so silence before the sound does not
    // pull the onset back to the buffer's start.) Sums are recomputed exactly going back.
    int i = hit;
    float current = level(sum);
    while (i > begin + window) {
        int64_t previousSum = sum - sq(i) + sq(i - window);
        float previous = level(previousSum);
        if (!(previous < current)) break;
        sum = previousSum;
        current = previous;
        --i;
    }
    int result = i - window / 2;
    return result > 0 ? result : 0;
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

bool SamplesBuffer::writeWavFile(const char* path) const {
    WavFile wav;
    bool ok = yInitialised && wav.openForWritingSamplesBuffer(path, this);
    if (ok) ok = wav.writeFrames(samplesStart(), iSampleFrames);
    if (!wav.close()) ok = false;
    if (!ok) {
        const char* reason = !yInitialised ? "no samples" : wav.sErrorText.c_str();
        logMessage(2, "Couldn't write WAV file %s: %s", path ? path : "", reason);
        wav.discard();
    }
    return ok;
}
