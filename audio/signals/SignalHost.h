#pragma once

#include <cstdint>

class SignalBase;
class WaveIo;

// What signals and the mixer need of the sound facade: its signal registry, its clocks and its
// WaveIo. The sound facade installs one host (setSignalHost) when it has started sound and
// removes it when it goes; tests install their own.
//
// Threads: appendSignal, eraseSignal, actuallyDeleteSignal and deleteRemainingSignals are called
// on the main thread only (deletions are handed back by the mixer, never made on an audio
// thread). The registry has its own mutex, taken after the mixer's lock and never before it.
class SignalHost {
public:
    virtual ~SignalHost() = default;

    // The registry: every signal joins it when constructed and leaves it when deleted.
    virtual void appendSignal(SignalBase* signal) = 0;
    // Takes the signal out of the registry without deleting it (called by ~SignalBase, so it
    // must not be holding the registry mutex while it deletes a signal). False when absent.
    virtual bool eraseSignal(SignalBase* signal) = 0;
    // Deletes a registered signal and erases it; false (nothing deleted) for anything else.
    virtual bool actuallyDeleteSignal(SignalBase* signal) = 0;
    // Deletes every registered signal and empties the registry.
    virtual void deleteRemainingSignals() = 0;

    // The earliest wave-in frame time at which a newly scheduled sound can still be played.
    virtual int64_t getEarliestSafeFrameTimeForSoundOutput() = 0;
    // A wave-in frame time as a wave-out frame time (minus the echo-offset estimate).
    virtual int64_t iiConvertWaveInToWaveOutFrameTime(int64_t waveInFrameTime) = 0;
    virtual WaveIo* getWaveIo() = 0;
};

void setSignalHost(SignalHost* host);
SignalHost* getSignalHost();
