#pragma once

#include "audio/devices/WaveIo.h"

class NotesFromWave;
class WaveInDevice;
class WaveOutDevice;

// How a part of the sound facade reaches the devices: through the facade's own WaveIo pointer,
// so that it always sees the current one (none before startSound, and none once it is gone).
class DeviceAccess {
public:
    explicit DeviceAccess(WaveIo* const& io) : rpoWaveIo(io) {}

    WaveIo* io() const { return rpoWaveIo; }
    WaveInDevice* waveIn() const { return rpoWaveIo ? rpoWaveIo->poWaveInDevice : nullptr; }
    WaveOutDevice* waveOut() const { return rpoWaveIo ? rpoWaveIo->poWaveOutDevice : nullptr; }
    // The wave-in device's note detector (none in modes without one).
    NotesFromWave* detector() const;

private:
    WaveIo* const& rpoWaveIo;
};
