#pragma once

#include "audio/sound/DeviceAccess.h"

// The measurement of the devices' native hardware buffers (callback timing collected by each
// device's NativeBufferSizeDeducer, then the deduction) and the drift between the wave-in and
// the wave-out clock (the averaged lead of wave-in over wave-out, its value at the start, and the
// handling of dropped blocks). Each answers 0 or false while there is no device.
class DeviceTiming {
public:
    explicit DeviceTiming(const std::unique_ptr<WaveIo>& io) : oDevices(io) {}

    bool startNativeBufferComputation();
    bool callbackDataCollected() const;
    bool deduceNHBFramesFromCallbackData();
    int getWaveInNativeHardwareBufferFrames() const;
    int getWaveOutNativeHardwareBufferFrames() const;
    void startHandlingDroppedBlocks();
    bool getWaveInAheadOfWaveOutFramesAveraged() const;
    void resetWaveInAheadOfWaveOutFramesAtStart();
    void logWaveIoBlockDiags() const;

private:
    const DeviceAccess oDevices;
};
