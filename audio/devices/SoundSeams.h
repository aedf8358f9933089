#pragma once

// Where the sound devices meet the parts of the audio engine that are built beside them: the
// signal mixer, the signals, note and pitch detection, the recorded echo canceller and the
// echo-cancel FIR filter. The devices capture and play through these interfaces; each part
// installs its factory or function here when it is linked in (an empty entry means the part is
// not there yet, and the devices work without it):
//
//   SoundSeams::createMixer          another mixer for the wave-out device (tests); without it
//                                    the device makes a SignalMixer.
//   SoundSeams::signalNextFrame      one packed stereo frame of a signal at a wave-out time (the
//                                    wave-in test input); without it SignalBase::dGetNext.
//   SoundSeams::scheduleSignal       a signal's schedule; without it SignalBase::schedule.
//   SoundSeams::deleteSignalObject   deletes a signal (main thread); without it delete.
//   SoundSeams::samplesOfSignal      the sample buffer of a SamplesBufferSignal.
//   SoundSeams::movieSoundSamples    a movie's fully decoded sound (null when it streams).
//   SoundSeams::createNoteDetector   note and pitch detection over the cleaned ring.
//   SoundSeams::createEchoCanceller  the recorded echo canceller of mode 3.
//   SoundSeams::createFirFilter      the echo-cancel tap set of mode 3 (loads
//                                    "echoCancelFirFilter").
//   SoundSeams::pitchGuardFrames     the pre-guard the pitch detector needs in the cleaned ring.
//
// Threads: mixFrames runs on the wave-out callback thread, mixAhead and the wave-in analysis on
// the sound processing side (one pass at a time), every other call on the main thread.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/analysis/NoteBuffRec.h"

class SignalBase;
class SamplesBufferSignal;
class MovieSprite;
class RecordedEchoCanceller;
class SamplesBuffer;
class WaveInDevice;
class WaveOutDevice;

// The mixer of the wave-out device. The device decides when a pass runs: mixFrames from its
// callback in mix-from-callback mode, mixAhead from its processToDate otherwise, both only while
// the device is active.
class WaveOutMixer {
public:
    virtual ~WaveOutMixer() = default;

    // Sums the signals for frames wave-out frame times from frameTime into the ring at its
    // pbToProcess, which does not move. Wave-out callback thread; no allocation, no lock wait
    // beyond oMixLock, no logging.
    virtual void mixFrames(int64_t frameTime, int frames) = 0;
    // Mixes (write-ahead + played - mixed ahead) frames at the ring's pbFree for frame times from
    // its iiFreeFrame, advancing both. Processing side.
    virtual void mixAhead() = 0;

    virtual bool addSignal(SignalBase* signal) = 0;
    virtual bool addSignalAt(SignalBase* signal, int64_t startFrameTime) = 0;
    virtual void removeSignal(SignalBase* signal) = 0;
    virtual void deleteSignal(SignalBase* signal) = 0;
    virtual int getNumberOfSignals() = 0;

    // True when a mix pass carries out yClearAllRequested (and lowers it) at its end.
    virtual bool yClearsInPass() const = 0;
    // Carries out a clear request on the calling thread (main thread), taking oMixLock: every
    // signal leaves the mix and the facade's remaining signals are deleted; lowers the flag.
    virtual void clearAllDirectly() = 0;

    std::atomic<bool> yMixFromCallback{true};
    std::atomic<bool> yClearAllRequested{false};
    // Held by a pass for its whole length, and by whoever changes what a pass reads (the mode
    // switch of the sound facade among them). Taken before the facade's registry mutex.
    std::mutex oMixLock;
};

// Note and pitch detection of the wave-in device (modes 0, 2, 3).
class WaveInNoteDetector {
public:
    virtual ~WaveInNoteDetector() = default;
    // Analyses the frames of the cleaned ring from its pbToProcess to its pbFree (frames of
    // them); the device advances the read position afterwards. Processing side.
    virtual void processToDate(int frames) = 0;
    // Restarts the energy analysis at the next pass (clears yEnergyInitialised). Any thread.
    virtual void restart() = 0;
    // The pitch detector's period in frames (0 when none).
    virtual double fPeriodFrames() = 0;
    virtual double getBackgroundNoiseAmplitude() = 0;
    virtual double getPeakAmplitude() = 0;
    // The per-frame energy ring (mean squares of 16-bit samples).
    virtual int energyEntries() = 0;
    virtual double energyAt(int index) = 0;
    virtual double getVolumeSamplesSinceInit() = 0;
    virtual void resetMinAndMax() = 0;
    virtual bool ySetVolumetrics(double windowMs, int averagingCount) = 0;
    virtual int getSilenceThresholdMethod() = 0;
    virtual void setSilenceThresholdMethod(int method) = 0;
    virtual float getSilenceThresholdVolume() = 0;
    virtual void setSilenceThresholdVolume(float volume) = 0;
    virtual void setLowPassMicrophoneFilter(bool on) = 0;
    // Takes the next note record; false when none is waiting. Main thread.
    virtual bool yNextNoteRecord(NoteBuffRec* record) = 0;
};

// The recorded echo canceller of mode 3.
class WaveInEchoCanceller {
public:
    virtual ~WaveInEchoCanceller() = default;
    // Consumes the ring's new frames and writes the microphone minus the echo into the cleaned
    // ring; returns the frames written (0: not done, the plain transfer follows).
    virtual int subtractToDate() = 0;
    // The object the scripts see as "RecordedEchoCanceller".
    virtual RecordedEchoCanceller* object() = 0;
};

// The echo-cancel FIR tap set of mode 3 (loaded, shown and tuned by the scripts).
class WaveInFirFilter {
public:
    virtual ~WaveInFirFilter() = default;
    virtual void resetCoefficients() = 0;
    virtual void setOrder(int order) = 0;
    virtual double getStepSize() = 0;
    virtual void setStepSize(double stepSize) = 0;
    virtual int iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients() = 0;
    virtual int iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients() = 0;
};

struct SoundSeams {
    static WaveOutMixer* (*createMixer)(WaveOutDevice* device, int writeAheadFrames);
    static uint32_t (*signalNextFrame)(SignalBase* signal, int64_t waveOutFrameTime);
    static bool (*scheduleSignal)(SignalBase* signal, int64_t startFrameTime, int loops, int sourceStartFrame,
                                  int framesToPlay, int gapFrames, int maxFrames);
    static void (*deleteSignalObject)(SignalBase* signal);
    static SamplesBuffer* (*samplesOfSignal)(SamplesBufferSignal* signal);
    static SamplesBuffer* (*movieSoundSamples)(MovieSprite* movie);
    static WaveInNoteDetector* (*createNoteDetector)(WaveInDevice* device, SamplesBuffer* cleanedRing);
    static WaveInEchoCanceller* (*createEchoCanceller)(WaveInDevice* device, SamplesBuffer* ring,
                                                       SamplesBuffer* cleanedRing);
    static WaveInFirFilter* (*createFirFilter)(int maxOrder, int sampleRate, int order);
    static int (*pitchGuardFrames)(int sampleRate);
};
