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

}  // namespace

double SoundLevels::computeMicInputRmsVolume(int64_t frame, int frames) const {
    WaveInDevice* in = oDevices.waveIn();
    if (!in) return 0;
    if (frame > INT64_MAX - 16) return -1.0;  // no frame time so late: the failure result
    const double rms = ringRms(*in->poRing, (frame + 16) & ~int64_t(15), frames);
    return rms < 0 ? rms : rms * std::sqrt(2.0) / 32767.0;
}

double SoundLevels::computeSpeakerOutputRmsVolume(int64_t frame, int frames) const {
    WaveOutDevice* out = oDevices.waveOut();
    if (!out) return 0;
    // The ring's record of what played: acquiring the played total orders the read after the
    // writes of the frames that played.
    out->poRing->iiToProcessFrame.load(std::memory_order_acquire);
    const double rms = ringRms(*out->poRing, frame & ~int64_t(15), frames);
    return rms < 0 ? rms : rms * std::sqrt(2.0) / 32767.0;
}

double SoundLevels::getBackgroundNoiseAmplitude() const {
    NotesFromWave* d = oDevices.detector();
    return d ? NotesFromWave::amplitudeFromEnergy(d->getMinEnergy()) : 0.0;
}

double SoundLevels::getPeakAmplitude() const {
    NotesFromWave* d = oDevices.detector();
    return d ? NotesFromWave::amplitudeFromEnergy(d->getMaxEnergy()) : 0.0;
}

double SoundLevels::getMinAmplitudeInFrameTimeRange(int64_t first, int64_t end) const {
    NotesFromWave* d = oDevices.detector();
    const int entries = d ? d->energyRingFrames() : 0;
    if (entries <= 0) return 0.0;
    int index = wrapEntry(first, entries);
    // A range longer than the ring visits the same entries again: the minimum is the same. The
    // length is taken in unsigned arithmetic, exact for any end after first.
    const int64_t steps =
        end <= first ? 1 : int64_t(std::min<uint64_t>(uint64_t(end) - uint64_t(first), uint64_t(entries)));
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
    int index = wrapEntry(frame, entries);
    for (int i = 0; i < steps; ++i) {
        if (d->energyAtIndex(index) < threshold) {
            if (!extend) return framesBefore(frame, i);
            int j = 0;
            int current = index;
            while (j < 5000) {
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
