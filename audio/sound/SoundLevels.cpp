#include "audio/sound/SoundLevels.h"

#include <algorithm>
#include <cmath>

#include "audio/analysis/Levels.h"
#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "engine/CCLog.h"

namespace {

constexpr double kFullScaleMeanSquare = 1073676288.0;  // 32767^2 - 1

double amplitudeOf(double meanSquare) { return meanSquare > 0 ? std::sqrt(meanSquare / kFullScaleMeanSquare) : 0.0; }

// The frame time n frames before frame (n >= 0), the earliest frame time when that is earlier.
int64_t framesBefore(int64_t frame, int64_t n) { return frame < INT64_MIN + n ? INT64_MIN : frame - n; }

int wrapEntry(int64_t frame, int entries) {
    int64_t a = frame % entries;
    if (a < 0) a += entries;
    return int(a);
}

// The RMS volume of frames frames of a device ring from frame time start (0 frames: a whole ring),
// relative to a full-scale sine. Of a live ring only the frames its writers have published are
// measured (a window that runs into newer frames is cut there, one that holds none of them
// measures nothing and gives 0), and the read is published so that the writers that come round
// to those frames later are ordered after it.
double ringRmsVolume(const SamplesBuffer& ring, int64_t start, int frames) {
    const ReadableFrames readable = ring.readableFrames();
    double rms = 0;
    if (!readable.live || frames < 0 || int64_t(frames) > ring.iSampleFrames) {
        // Not live, or a count refused with the usual log line.
        rms = ringRms(ring, start, frames);
    } else {
        const int64_t count = frames == 0 ? ring.iSampleFrames : frames;
        int64_t from = start;
        int64_t to = start > INT64_MAX - count ? INT64_MAX : start + count;
        readable.clip(from, to);
        if (to > from) rms = ringRms(ring, from, int(to - from));
        ring.publishViewedFrame(readable.end);
    }
    return rms < 0 ? rms : rms * std::sqrt(2.0) / 32767.0;
}

}  // namespace

double SoundLevels::computeMicInputRmsVolume(int64_t frame, int frames) const {
    WaveInDevice* in = oDevices.waveIn();
    if (!in) return 0;
    if (frame > INT64_MAX - 16) return -1.0;  // no frame time so late: the failure result
    return ringRmsVolume(*in->poRing, (frame + 16) & ~int64_t(15), frames);
}

double SoundLevels::computeSpeakerOutputRmsVolume(int64_t frame, int frames) const {
    WaveOutDevice* out = oDevices.waveOut();
    if (!out) return 0;
    // The ring's record of what played.
    return ringRmsVolume(*out->poRing, frame & ~int64_t(15), frames);
}

double SoundLevels::getBackgroundNoiseAmplitude() const {
    NotesFromWave* d = oDevices.detector();
    return d ? NotesFromWave::amplitudeFromEnergy(d->getMinEnergy()) : 0.0;
}

double SoundLevels::getPeakAmplitude() const {
    NotesFromWave* d = oDevices.detector();
    return d ? NotesFromWave::amplitudeFromEnergy(d->getMaxEnergy()) : 0.0;
}

// The note detector's energies are kept per frame of the cleaned ring (the same frame times as the
// capture ring): of a live input, those of the frames the processing pass has published.
ReadableFrames SoundLevels::readableEnergies(NotesFromWave* detector) const {
    const SamplesBuffer* cleaned = detector->getCleanedRing();
    return cleaned ? cleaned->readableFrames() : ReadableFrames();
}

double SoundLevels::getMinAmplitudeInFrameTimeRange(int64_t first, int64_t end) const {
    NotesFromWave* d = oDevices.detector();
    const int entries = d ? d->energyRingFrames() : 0;
    if (entries <= 0) return 0.0;
    // A range longer than the ring visits the same entries again: the minimum is the same. The
    // length is taken in unsigned arithmetic, exact for any end after first.
    int64_t steps = end <= first ? 1 : int64_t(std::min<uint64_t>(uint64_t(end) - uint64_t(first), uint64_t(entries)));
    const ReadableFrames readable = readableEnergies(d);
    if (readable.live) {
        // Only the entries the processing pass has published; none in the range: 0.
        int64_t to = first > INT64_MAX - steps ? INT64_MAX : first + steps;
        readable.clip(first, to);
        if (to <= first) return 0.0;
        steps = to - first;
    }
    int index = wrapEntry(first, entries);
    double minimum = double(d->energyAtIndex(index));
    for (int64_t i = 1; i < steps; ++i) {
        index = index + 1 == entries ? 0 : index + 1;
        minimum = std::min(minimum, double(d->energyAtIndex(index)));
    }
    return amplitudeOf(minimum);
}

int64_t SoundLevels::searchBackForAmplitudeBelow(double level, int64_t frame, int count, bool extend) const {
    NotesFromWave* d = oDevices.detector();
    const int entries = d ? d->energyRingFrames() : 0;
    if (entries <= 0 || count <= 0) return 0;
    // Truncated like the detector's integer energies; a level that is not finite stays so (NaN
    // matches nothing, infinity everything).
    const double threshold = std::trunc(level * level * kFullScaleMeanSquare);
    const int steps = std::min(count, entries);
    // Of a live input the entries of frames not published yet match nothing, and the search ends
    // at the earliest published one.
    const ReadableFrames readable = readableEnergies(d);
    const auto readableAt = [&readable](int64_t f) {
        return !readable.live || (f >= readable.first && f < readable.end);
    };
    int index = wrapEntry(frame, entries);
    for (int i = 0; i < steps; ++i) {
        const int64_t at = framesBefore(frame, i);
        if (readable.live && at < readable.first) return 0;
        if (readableAt(at) && d->energyAtIndex(index) < threshold) {
            if (!extend) return at;
            int j = 0;
            int current = index;
            while (j < 5000 && readableAt(framesBefore(at, int64_t(j) + 1))) {
                const int previous = current == 0 ? entries - 1 : current - 1;
                ++j;
                if (d->energyAtIndex(previous) > d->energyAtIndex(current)) break;
                current = previous;
            }
            return framesBefore(frame, int64_t(i) + j);
        }
        index = index == 0 ? entries - 1 : index - 1;
    }
    return 0;
}

double SoundLevels::computeLoudness(SamplesBufferSignal* signal) {
    SamplesBuffer* samples = signal ? signal->getSamplesBuffer() : nullptr;
    if (!samples) {
        cocos2d::log("computeLoudness: no samples to measure");
        return -24601.0;
    }
    return trackGainDb(samples->span());
}
