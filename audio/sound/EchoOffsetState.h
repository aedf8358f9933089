#pragma once

#include <cstdint>

#include "audio/sound/DeviceAccess.h"

// The echo offset as the scripts see it: the estimate and the offset to use (from the wave-in
// device), the offset found by a search (setting it also sets the output latency derived from
// it), the found flag, and the echo cancelling switches. The values live in the wave-in device,
// whose threads read them; this part only reads and writes them, answering 0 or false while there
// is no device.
//
// The found flag and the filter straddle act on the devices of the facade that is the instance,
// which is not always this facade's own.
class EchoOffsetState {
public:
    explicit EchoOffsetState(const std::unique_ptr<WaveIo>& io) : oDevices(io) {}

    int estimateEchoOffsetFrames() const;
    int64_t getEchoOffsetFramesToUse() const;
    int getEchoOffsetFoundFrames() const;
    void setEchoOffsetFoundFrames(int offset);
    bool getEchoOffsetFoundFlag() const;
    void setEchoOffsetFoundFlag(bool found);
    void setDoRecordedEchoCancel(bool on);
    void setEchoCancelFilterStraddleFrames(int frames);

private:
    WaveInDevice* instanceWaveIn() const;

    const DeviceAccess oDevices;
};
