#pragma once

#include <cstdint>

class WaveIo;

// What signals need of the sound facade: its clocks and its WaveIo. The sound facade installs
// one host (setSignalHost) when it has started sound and removes it when it goes; tests install
// their own. (A signal's owner is not the host: it is the mixer the signal was made on.)
//
// Threads: the main thread.
class SignalHost {
public:
    virtual ~SignalHost() = default;

    // The earliest wave-in frame time at which a newly scheduled sound can still be played.
    virtual int64_t getEarliestSafeFrameTimeForSoundOutput() = 0;
    // A wave-in frame time as a wave-out frame time (minus the echo-offset estimate).
    virtual int64_t iiConvertWaveInToWaveOutFrameTime(int64_t waveInFrameTime) = 0;
    virtual WaveIo* getWaveIo() = 0;
};

void setSignalHost(SignalHost* host);
SignalHost* getSignalHost();
