/*
 * Holds a whole sound in memory and plays it into the mix, one device frame at a time or a run at
 * once. The loaders convert a WAV or MP4 file through the rate converter into a new buffer, which
 * the signal then adopts; a clone shares those samples but keeps a play position of its own.
 * Scheduling and seeking move the play position under the mixer's lock, and the mix side reads
 * frames from it, applies the gain and advances it. The position and the samples pointer are set
 * together, so a check for samples also covers the position. The analysis methods at the end read
 * the stored samples without moving the position.
 */
#include "audio/signals/SamplesBufferSignal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/analysis/Onset.h"
#include "audio/files/SampleText.h"
#include "audio/files/WavFile.h"
#include "audio/media/PlayableMediaFile.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"
#include "shell/base/NUV_FileUtils.h"

namespace {

// Falls back to 44100 when there is no mixer, no wave-out ring or no positive rate, so the
// converter is never given a zero destination rate.
int deviceRateOf(SignalMixer* mixer) {
    SamplesBuffer* ring = mixer ? mixer->getWaveOutRing() : nullptr;
    return ring && ring->iSampleRate > 0 ? ring->iSampleRate : 44100;
}

bool deviceStereoOf(SignalMixer* mixer) {
    SamplesBuffer* ring = mixer ? mixer->getWaveOutRing() : nullptr;
    return ring ? ring->yStereo : true;
}

// The product is formed in float and then saturated, so a gain above 1 clips at the 16-bit limits
// instead of wrapping round.
inline int16_t gained(int16_t s, float gain) { return saturateToSample(float(s) * gain); }

}  // namespace

SamplesBufferSignal::SamplesBufferSignal(SignalMixer* mixer) : SignalBase(mixer) {}

SamplesBufferSignal::SamplesBufferSignal(SignalMixer* mixer, SamplesBuffer* samples, float startMilliseconds)
    : SignalBase(mixer) {
    initWithSamplesBuffer(samples, startMilliseconds);
}

SamplesBufferSignal::~SamplesBufferSignal() {
    endLifetime();
    // No pass reads the samples once they go.
    withdrawFromPlay();
    poSamples = nullptr;
}

// Points the signal at b without taking ownership; adoptSamplesBuffer adds that. A null buffer is
// logged and leaves the signal as it was. The fields change under the mixer's lock, so a mix pass
// cannot meet new samples with an old position.
void SamplesBufferSignal::initWithSamplesBuffer(SamplesBuffer* b, float ms) {
    if (!b) {
        logMessage(2, "initWithSamplesBuffer: no samples buffer for %s", sName.c_str());
        return;
    }
    auto lock = lockMixer();
    fAmplitude = 1.0f;
    fStartMilliseconds = ms;
    iBytesPerSampleFrame = b->iBytesPerSampleFrame;
    poSamples = b;
    // An original that starts at zero plays through the position stored in the buffer itself. A
    // clone or an offset start needs its own, or two signals on one buffer would advance each
    // other.
    if (ms == 0.0f && !yIsClone) {
        iStartOffsetBytes = 0;
        piiPlayFrame = &b->iiPlayFrame;
        oSchedule.iLoopFramesToPlay = b->iSampleFrames;
    } else {
        iStartOffsetBytes = ms == 0.0f ? 0 : b->iBytesFromMilliseconds(ms);
        const int bytesPerFrame = b->iBytesPerSampleFrame > 0 ? b->iBytesPerSampleFrame : 1;
        // The byte offset becomes a frame index: at 4 bytes per frame, an offset of 4000 bytes is
        // frame 1000. The divisor was held to at least 1 above, so an unset frame size cannot
        // divide by zero.
        useOwnPlayFrame(b->wrap(iStartOffsetBytes / bytesPerFrame));
    }
}

// The value is stored before the pointer is switched, so the position is already valid when
// piiPlayFrame first leads to it.
void SamplesBufferSignal::useOwnPlayFrame(int64_t startFrame) {
    iiOwnPlayFrame.store(startFrame, std::memory_order_relaxed);
    piiPlayFrame = &iiOwnPlayFrame;
}

// Takes ownership of a heap buffer, which the caller must not delete afterwards. The loaders call
// this last, once conversion has succeeded, and until then free the buffer themselves on failure.
void SamplesBufferSignal::adoptSamplesBuffer(SamplesBuffer* buffer) {
    spOwnedSamples.reset(buffer);
    initWithSamplesBuffer(buffer, 0.0f);
}

SamplesBufferSignal* SamplesBufferSignal::clone(SignalMixer* mixer, SamplesBufferSignal* source, float ms) {
    if (!mixer || !source || !source->poSamples) {
        logMessage(2, "clone: no mixer or no source samples");
        return nullptr;
    }
    // The clone reads the source's samples with a play position of its own.
    auto* c = new SamplesBufferSignal(mixer);
    // Empty when the source only borrows its samples, as after the constructor that takes a
    // buffer; whoever owns them must then keep them for as long as the clone plays.
    c->spOwnedSamples = source->spOwnedSamples;  // keeps the memory alive while the clone lives
    // Must be set before initWithSamplesBuffer, which reads it: with a start of 0 ms the clone
    // would otherwise take over the buffer's shared play position.
    c->yIsClone = true;
    c->initWithSamplesBuffer(source->poSamples, ms);
    c->poSourceSignal = source;
    c->setLoopFramesToPlay(source->poSamples->iSampleFrames);
    c->ffNormalisationFactor = source->ffNormalisationFactor;
    return c;
}

// Differs from the overload with a start value by measuring the loudness of the loaded samples;
// that overload leaves the normalisation factor at its default.
SamplesBufferSignal* SamplesBufferSignal::createFromFile(SignalMixer* mixer, const std::string& path) {
    SamplesBufferSignal* s = createFromFile(mixer, path, 0.0f);
    if (!s) {
        cocos2d::log("createFromFile failed on %s", path.c_str());
        return nullptr;
    }
    if (s->poSamples) s->ffNormalisationFactor = loudnessNormalisationFactor(s->poSamples->span(), 20.0);
    return s;
}

// The extension runs from the last dot and is compared with case, so "a.WAV" is refused, as is a
// path without a dot.
SamplesBufferSignal* SamplesBufferSignal::createFromFile(SignalMixer* mixer, const std::string& path, float f) {
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    if (ext == ".wav") return createFromWavFile(mixer, path, f);
    if (ext == ".mp4") return createFromMpegFile(mixer, path, f);
    logMessage(2, "Unrecognised sound file extension: %s", ext.c_str());
    return nullptr;
}

SamplesBufferSignal* SamplesBufferSignal::createFromWavFile(SignalMixer* mixer, const std::string& path, float) {
    if (!mixer) {
        logMessage(2, "Failed to create signal from file: %s", path.c_str());
        return nullptr;
    }
    const std::string full = NUV_FileUtils::getInstance()
                                 ? NUV_FileUtils::getInstance()->computeDataPathAllowingAbsolute(path.c_str()) + path
                                 : path;
    WavFile wav;
    if (!wav.openForReading(full.c_str())) {
        logMessage(2, "Failed to create signal from file: %s", path.c_str());
        return nullptr;
    }
    // The reader accepts 16-bit PCM, mono or stereo, with a block align of 2 x channels and a
    // data size cut to whole frames the file really holds.
    const int blockAlign = wav.iBlockAlign;
    // Cut to whole frames: with a block align of 4, 1002 bytes become 1000. The limit below keeps
    // the later casts to int in range.
    const int64_t dataBytes = int64_t(wav.iDataBytes) - int64_t(wav.iDataBytes) % blockAlign;
    if (dataBytes > int64_t(INT32_MAX / 2)) {
        logMessage(2, "Failed to create signal from file: %s", path.c_str());
        wav.close();
        return nullptr;
    }
    auto* s = new SamplesBufferSignal(mixer);
    s->sName = "SamplesBuffer: " + path;
    SampleRateConverter& c = s->oSampleRateConverter;
    c.init(wav.iChannels == 2, int(wav.iSampleRate), deviceRateOf(mixer));
    // This also sets the converter's own limit, which convertPacket never writes beyond, so the
    // buffer is sized from the same number.
    const int n = c.setMaxDestFramesFromBytes(int(dataBytes));
    auto* b = new SamplesBuffer(n, deviceStereoOf(mixer), deviceRateOf(mixer), 0);
    // A file with no frames is let through here and gives a signal of zero length; only a failed
    // buffer for a real length is an error.
    if (!b->yInitialised && n > 0) {
        logMessage(2, "Failed to create signal from file: %s", path.c_str());
        delete b;
        delete s;
        wav.close();
        return nullptr;
    }
    b->clear();
    c.psDest = b->samplesStart();
    // Reads 32768 frames at a time: 131072 bytes for stereo, 65536 for mono. The vector counts
    // 16-bit samples, hence the half.
    const int blockBytes = blockAlign * 32768;
    std::vector<int16_t> block(size_t(blockBytes / 2));
    int64_t left = dataBytes;
    while (left > 0) {
        const int want = int(left < blockBytes ? left : blockBytes);
        const int got = wav.readBytes(block.data(), want);
        // A short read gives up the whole load, so no partly filled signal is returned.
        if (got != want) {
            delete b;
            delete s;
            wav.close();
            return nullptr;
        }
        // The converter keeps its state between blocks and interpolates across the join, so the
        // blocks must be appended in file order, each converted before the next.
        c.appendPacket(block.data(), got / blockAlign);
        c.convertPacket();
        left -= got;
    }
    wav.close();
    s->adoptSamplesBuffer(b);
    return s;
}

SamplesBufferSignal* SamplesBufferSignal::createFromMpegFile(SignalMixer* mixer, const std::string& path, float f) {
    SamplesBufferSignal* s = createFromMpegFile_New(mixer, path, f);
    if (s) s->sName = "SamplesBuffer: " + path;
    return s;
}

SamplesBufferSignal* SamplesBufferSignal::createFromMpegFile_New(SignalMixer* mixer, const std::string& path, float f) {
    if (!mixer) {
        logMessage(2, "Failed to create signal from file: %s", path.c_str());
        return nullptr;
    }
    PlayableMediaFile* media = PlayableMediaFile::createAtUnitScale(path, true);
    if (!media) return nullptr;
    SamplesBufferSignal* s = createFromMpegFileObject(mixer, media, f);
    // The media can go at once: its sound has been converted into the signal's own buffer.
    delete media;
    return s;
}

// The media stays the caller's and is left wherever decoding stopped. Each failure returns null
// after freeing what was built here.
SamplesBufferSignal* SamplesBufferSignal::createFromMpegFileObject(SignalMixer* mixer, PlayableMediaFile* media,
                                                                   float) {
    if (!mixer || !media) {
        logMessage(2, "createFromMpegFileObject: no mixer or no media file");
        return nullptr;
    }
    if (media->iGetTotalFrames() <= 0 || media->iSampleRate <= 0) {
        logMessage(2, "createFromMpegFileObject: %s has no sound", media->sPath.c_str());
        return nullptr;
    }
    // A caller's media object may already have been read part of the way, and the buffer has to
    // begin with the first frame.
    if (!media->ySeekToStart()) {
        logMessage(2, "createFromMpegFileObject: %s cannot be read from its start", media->sPath.c_str());
        return nullptr;
    }
    // The whole sound, converted packet by packet straight into the signal's buffer as it is
    // decoded. The sound is as long as the file states: the block that runs past that length is
    // cut (the converter logs it; the rest of the decoder's last packet is encoder padding), and
    // a file that decodes short ends in silence. The buffer grows geometrically up to that length
    // as frames come, so a length stated far beyond what the file holds costs no memory until
    // the end.
    const bool stereo = media->yIsStereo();
    const int deviceRate = deviceRateOf(mixer);
    const bool deviceStereo = deviceStereoOf(mixer);
    // Limits the sound to 268435455 stereo frames, so its size of 4 bytes per frame still fits an
    // int.
    constexpr int64_t kMaxDestSamples = int64_t(INT32_MAX / 4);
    // The first buffer holds at most 16777216 frames, about 64 MiB, or some 380 seconds at 44100
    // Hz.
    constexpr int64_t kMaxFirstCapacityFrames = int64_t(1) << 24;
    auto* s = new SamplesBufferSignal(mixer);
    SampleRateConverter& c = s->oSampleRateConverter;
    c.init(stereo, media->iSampleRate, deviceRate);
    const int64_t total = c.setMaxDestFrames(media->iGetTotalFrames());
    if (total * 2 > kMaxDestSamples) {
        logMessage(2, "createFromMpegFileObject: %s is too long to decode whole", media->sPath.c_str());
        delete s;
        return nullptr;
    }
    // Every destination frame the converter writes is a stereo frame; two frames spare past the
    // length for the converter's look-ahead.
    auto makeBuffer = [&](int64_t destFrames) -> SamplesBuffer* {
        const int n = int(destFrames) + 2;
        auto* b = new SamplesBuffer(n, true, deviceRate, 0);
        if (!b->yInitialised || !b->pbStart) {
            logMessage(2, "createFromMpegFileObject: no memory for %i frames", n);
            delete b;
            return nullptr;
        }
        return b;
    };
    int64_t capacity = std::min(total, kMaxFirstCapacityFrames);
    std::unique_ptr<SamplesBuffer> b(makeBuffer(capacity));
    if (!b) {
        delete s;
        return nullptr;
    }
    c.psDest = b->samplesStart();
    // The progress is read from the converter's write pointer, which convertPacket advances; two
    // 16-bit samples make one frame. The pointer must therefore always lie in the current buffer.
    const auto written = [&] { return int64_t(c.psDest - b->samplesStart()) / 2; };
    // A buffer of the given capacity with the frames converted so far moved over; false (and
    // nothing changed) when there is no memory for it.
    const auto moveToCapacity = [&](int64_t frames) {
        std::unique_ptr<SamplesBuffer> larger(makeBuffer(frames));
        if (!larger) return false;
        // Taken while both the write pointer and b still refer to the old buffer. The copy and the
        // new pointer follow, and only then does assigning b free the old memory.
        const int64_t done = written();
        std::memcpy(larger->samplesStart(), b->samplesStart(), size_t(done) * 2 * sizeof(int16_t));
        c.psDest = larger->samplesStart() + done * 2;
        b = std::move(larger);
        return true;
    };
    const double destPerSource = double(deviceRate) / double(media->iSampleRate);
    int64_t frames = 0;
    while (written() < total && media->yNextAudioFrame()) {
        const int16_t* data = media->pAudioFrameData();
        const int n = media->iAudioFrameSamples();
        if (!data || n <= 0) continue;
        // An upper bound for this packet: 1024 frames from 48000 to 44100 Hz give 940.8, rounded
        // up to 941, plus 2 for frames carried over from the packet before, so 943 beyond those
        // written.
        const int64_t need = std::min(total, written() + int64_t(std::ceil(n * destPerSource)) + 2);
        if (need > capacity) {
            // Doubling keeps the copying low, and the stated length caps it: for 40000000 frames
            // the capacity goes from 16777216 to 33554432 and then to 40000000.
            capacity = std::min(std::max(capacity * 2, need), total);
            if (!moveToCapacity(capacity)) {
                delete s;
                return nullptr;
            }
        }
        c.appendPacket(data, n);
        c.convertPacket();
        // Counts source frames, to tell a file that decoded nothing, which is an error, from one
        // that merely ended early.
        frames += n;
    }
    if (frames <= 0) {
        logMessage(2, "createFromMpegFileObject: no sound decoded from %s", media->sPath.c_str());
        delete s;
        return nullptr;
    }
    // Decoded short of the stated length: the rest is silence.
    if (capacity < total && !moveToCapacity(total)) {
        delete s;
        return nullptr;
    }
    const int n = int(total);
    int16_t* end = b->samplesStart() + size_t(n) * 2;
    if (c.psDest < end) std::memset(c.psDest, 0, size_t(end - c.psDest) * sizeof(int16_t));
    b->resizeFrames(n * (deviceStereo ? 2 : 1));
    b->setStereo(deviceStereo);
    // The guards read as silence.
    std::memset(b->pbMemory, 0, size_t(b->pbStart - b->pbMemory));
    std::memset(b->pbEnd, 0, size_t(SamplesBuffer::kPostGuardFrames) * size_t(b->iBytesPerFrame));
    c.psDest = reinterpret_cast<int16_t*>(b->pbStart) + size_t(n) * 2;
    s->adoptSamplesBuffer(b.release());
    return s;
}

// A negative frame returns false but still leaves the position at 0, so a failed seek plays from
// the start.
bool SamplesBufferSignal::ySeekToAudioFrame(int frame) {
    SamplesBuffer* b = poSamples;
    if (!b || !b->pbStart) return false;
    auto lock = lockMixer();
    piiPlayFrame->store(0, std::memory_order_relaxed);
    if (frame < 0) return false;
    piiPlayFrame->store(b->wrap(frame), std::memory_order_relaxed);
    return true;
}

bool SamplesBufferSignal::schedule(int64_t start, int loops, int sourceStart, int framesToPlay, int gap,
                                   int maxFrames) {
    if (!poSamples) {
        logMessage(2, "schedule: %s has no samples", sName.c_str());
        return false;
    }
    // Logged before the lock is taken, as the seek failure is after its release, so the mix pass
    // does not wait on logging.
    Schedule::logRefusal(framesToPlay, gap, loops, maxFrames);
    bool sought, r;
    {
        auto lock = lockMixer();
        if (framesToPlay == 0) {
            framesToPlay = poSamples->iSampleFrames;
        }
        // The seek and the new schedule share one hold of the lock, so no pass can play the new
        // position under the old schedule. A failed seek is logged but does not stop the
        // scheduling; the result is the schedule's alone.
        sought = newPlayLocked(sourceStart);
        r = scheduleLocked(start, loops, sourceStart, framesToPlay, gap, maxFrames);
    }
    if (!sought) logSeekFailure(sourceStart);
    return r;
}

void SamplesBufferSignal::restart() {
    auto lock = lockMixer();
    piiPlayFrame->store(0, std::memory_order_relaxed);
    oSchedule.iLoopsDone = 0;
}

// At the end of the buffer this returns silence and leaves the position there until a seek or
// restart moves it. Mono samples go to both channels.
uint32_t SamplesBufferSignal::dGetNextAudioFrameFromMedia() {
    SamplesBuffer* b = poSamples;
    if (!b) return 0;
    const int64_t f = piiPlayFrame->load(std::memory_order_relaxed);
    if (f >= b->iSampleFrames) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b->at(f));
    uint32_t v;
    const float gain = fGain;
    if (b->yStereo) {
        std::memcpy(&v, p, 4);
        if (gain != 1.0f) v = packFrame(gained(frameLeft(v), gain), gained(frameRight(v), gain));
    } else {
        int16_t s;
        std::memcpy(&s, p, 2);
        const int16_t g = gain == 1.0f ? s : gained(s, gain);
        v = packFrame(g, g);
    }
    piiPlayFrame->store(f + 1, std::memory_order_relaxed);
    return v;
}

// Adds a run of n frames to acc, interleaved left and right, as n single reads would. Gain
// saturates each sample before it is added, while the 32-bit sums themselves are not clipped here.
void SamplesBufferSignal::mixMediaNext(int n, int32_t* acc) {
    SamplesBuffer* b = poSamples;
    if (!b) return;
    const int64_t f = piiPlayFrame->load(std::memory_order_relaxed);
    if (f >= b->iSampleFrames) return;
    // The frames up to the buffer's end; silence after it.
    const int64_t present = b->iSampleFrames - f;
    // With 1000 frames in the buffer, the position at 900 and n at 256, m is 100: the last 156
    // frames of acc stay untouched and the position stops at 1000.
    const int m = present < n ? int(present) : n;
    const int16_t* src = b->at(f);
    const float gain = fGain;
    if (b->yStereo) {
        if (gain == 1.0f) {
            for (int i = 0; i < 2 * m; ++i) acc[i] += src[i];
        } else {
            for (int i = 0; i < 2 * m; ++i) acc[i] += gained(src[i], gain);
        }
    } else if (gain == 1.0f) {
        for (int i = 0; i < m; ++i) {
            acc[2 * i] += src[i];
            acc[2 * i + 1] += src[i];
        }
    } else {
        for (int i = 0; i < m; ++i) {
            const int16_t g = gained(src[i], gain);
            acc[2 * i] += g;
            acc[2 * i + 1] += g;
        }
    }
    piiPlayFrame->store(f + m, std::memory_order_relaxed);
}

int SamplesBufferSignal::findStartOfSound(float threshold, double seconds) {
    if (!poSamples) return 0;
    const int n = int(poSamples->ffComputeFramesFromSeconds(seconds));
    const float t = float(threshold / float(ffNormalisationFactor));
    const int r = findOnsetFrame(poSamples->span(), t, 0, n);
    return r < 0 ? 0 : r;
}

int SamplesBufferSignal::getFrameTimeDurationOfFile() { return poSamples ? poSamples->iSampleFrames : 0; }

std::string SamplesBufferSignal::getSignedCharSamplesAsBase64Mono() {
    return poSamples ? signedCharBase64Mono(poSamples->span()) : std::string();
}

double SamplesBufferSignal::computeLoudness() { return poSamples ? trackGainDb(poSamples->span()) : 0.0; }

// Computes the factor afresh without storing it; with no samples it is 1.0, which changes no
// level.
double SamplesBufferSignal::computeSamplesBufferLoudnessNormalisatioFactor() {
    return poSamples ? loudnessNormalisationFactor(poSamples->span(), 20.0) : 1.0;
}
