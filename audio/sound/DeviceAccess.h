#pragma once

#include <memory>

#include "audio/devices/WaveIo.h"

class NotesFromWave;
class WaveInDevice;
class WaveOutDevice;

// How a part of the sound facade reaches the devices: through the facade's own WaveIo pointer,
// so that it always sees the current one (none before startSound, and none once it is gone).
class DeviceAccess {
public:
    explicit DeviceAccess(const std::unique_ptr<WaveIo>& io) : rpoWaveIo(io) {}

    WaveIo* io() const { return rpoWaveIo.get(); }
    WaveInDevice* waveIn() const { return rpoWaveIo ? rpoWaveIo->poWaveInDevice.get() : nullptr; }
    WaveOutDevice* waveOut() const { return rpoWaveIo ? rpoWaveIo->poWaveOutDevice.get() : nullptr; }
    // The wave-in device's note detector (none in modes without one).
    NotesFromWave* detector() const;

private:
    const std::unique_ptr<WaveIo>& rpoWaveIo;
};
