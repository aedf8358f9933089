#pragma once

#include <cstdint>

#include "audio/sound/DeviceAccess.h"

// The sound facade's clocks and conversions, read from the device counters: the wave-in time
// (the capture ring's live free frame), the frames of the sound being sung or heard now (the
// device clocks moved by their latencies), the frame rate, frames <-> seconds at the wave-in
// rate, and the earliest frame time a new sound can start at without losing its head. Each
// answers 0 while there is no device. Any thread.
class SoundClocks {
public:
    explicit SoundClocks(const std::unique_ptr<WaveIo>& io) : oDevices(io) {}

    int64_t iiGetFrameTime() const;
    int64_t iiGetInputFrameOfSoundSungNow() const;
    int64_t iiGetOutputFrameOfSoundHeardNow() const;
    int getFrameRate() const;
    double ffComputeFramesFromSeconds(double seconds) const;
    double ffComputeSecondsFromFrames(double frames) const;
    int64_t getEarliestSafeFrameTimeForSoundOutput() const;

private:
    const DeviceAccess oDevices;
};
