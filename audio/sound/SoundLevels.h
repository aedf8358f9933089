#pragma once

#include <cstdint>

#include "audio/sound/DeviceAccess.h"

class NotesFromWave;
class SamplesBufferSignal;
struct ReadableFrames;

// Levels for the scripts: the RMS volume of what the microphone took in or the speakers played
// (from the device rings, relative to a full-scale sine), the background noise and peak
// amplitudes and the range minimum and backward search over the note detector's energy ring
// (amplitudes relative to full scale), and the loudness of a decoded sound. Each answers 0
// without a device or a detector. Of a live ring they read only what its writers have published
// (SamplesBuffer::readableFrames): a window or range is cut to those frames, and one that holds
// none of them answers 0.
class SoundLevels {
public:
    explicit SoundLevels(const std::unique_ptr<WaveIo>& io) : oDevices(io) {}

    double computeMicInputRmsVolume(int64_t frame, int frames) const;
    double computeSpeakerOutputRmsVolume(int64_t frame, int frames) const;
    double getBackgroundNoiseAmplitude() const;
    double getPeakAmplitude() const;
    double getMinAmplitudeInFrameTimeRange(int64_t firstFrame, int64_t endFrame) const;
    // The frame time of the first energy entry below level, going back count entries from
    // frame (with extend, walked further back while the energy keeps falling, at most 5000
    // entries); 0 when there is none.
    int64_t searchBackForAmplitudeBelow(double level, int64_t frame, int count, bool extend) const;
    // The signal's track gain in dB; -24601 with a log line when it has no samples.
    static double computeLoudness(SamplesBufferSignal* signal);

private:
    ReadableFrames readableEnergies(NotesFromWave* detector) const;

    const DeviceAccess oDevices;
};
