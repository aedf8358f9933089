#pragma once

// The sound facade the scripts drive. Its one global instance (set by a successful startSound)
// owns the WaveIo and so both devices, the registry of every signal, and the sound processing
// thread (processToDate every 2 ms while the input is active). It forwards settings to the
// mixer and to the analysis objects of the wave-in device, and hands the other jobs to its parts
// in audio/sound: the clocks and conversions (SoundClocks), the native buffer measurement and
// drift tracking (DeviceTiming), the echo offset and the output latency derived from it
// (EchoOffsetState), levels (SoundLevels) and the recording of a microphone track
// (TrackRecorder).
//
// Every operation works without a started sound system or without the analysis objects of the
// chosen mode: it then answers 0, false or null and changes nothing. finishRecordTrack waits in
// 50 ms polls for at most the track's length plus 2 s; clearSignals does not wait (it is carried
// out at once under the mixer's locks). The teardown joins the processing loop before the WaveIo
// it reads goes (a pass still running after 2 s is logged and waited for: the waiting thread
// holds none of the locks a pass takes, so the pass ends).
//
// Threads: everything on the main thread, except the processing loop. The signals belong to the
// mixer they are made on (the facade's, through getSignalMixer): the registry entries below
// forward to it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound/DeviceTiming.h"
#include "audio/sound/EchoOffsetState.h"
#include "audio/sound/SoundClocks.h"
#include "audio/sound/SoundLevels.h"
#include "audio/sound/TrackRecorder.h"
#include "engine/Lifetime.h"
#include "shell/base/MyBaseObject.h"

class Logger;
class NotesFromWave;
class RecordedEchoCanceller;
class SamplesBufferSignal;
class SignalBase;
class SignalHost;
class SignalMixer;
class WaveInDevice;
class WaveIo;
class WaveOutDevice;
struct NoteBuffRec;

class SoundObject : public MyBaseObject {
public:
    explicit SoundObject(int unused = 0);
    ~SoundObject() override;
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // ---- Lifecycle ----
    static SoundObject* create();
    static SoundObject* getInstance();
    // Ends when the facade's destruction begins (the run that made it and Lua handles read it).
    const Lifetime& lifetime() const { return oLifetime; }
    static void destroyInstance();
    bool startSound(int mode, int waveInCallbackFrames = 0, int waveOutCallbackFrames = 0,
                    int waveInCallbackBuffers = 2, int waveOutCallbackBuffers = 2);
    void startSoundProcessingThread();
    bool isSoundProcessingThreadRunning() const { return ySoundProcessingThreadRunning.load(); }
    // Tests: called on the processing thread inside every pass of the processing loop, before
    // its work (null: nothing).
    static void setProcessingPassHook(void (*hook)());
    static void cleanUpForRelaunch();
    double processToDate();
    WaveIo* getWaveIo() const { return poWaveIo.get(); }
    SignalMixer* getSignalMixer() const;
    RecordedEchoCanceller* getRecordedEchoCanceller() const;
    void handlePostedMessages();
    bool getSoundReadyFlag() const { return ySoundReady.load(); }
    void setSoundReadyFlag(bool ready) { ySoundReady.store(ready); }
    double getWavelength() const { return ffWavelength.load(); }
    void draw() {}

    // Shell entries (the instance, when there is one).
    static void restartNoteDetection();
    static void waveInDidEnterBackground();
    static void waveInWillEnterForeground();

    // ---- Signals ----
    // Signals join the registry of the mixer they are made on when they are made, and leave it
    // when they are deleted; actuallyDeleteSignal and deleteRemainingSignals delete the facade's
    // mixer's signals (out of the mix and the test input first), registeredSignalCount counts them.
    bool addSignal(SignalBase* signal);
    bool addSignal(SignalBase* signal, int64_t startFrameTime);
    void removeSignal(SignalBase* signal);
    void deleteSignal(SignalBase* signal);
    bool actuallyDeleteSignal(SignalBase* signal);
    void deleteRemainingSignals();
    void clearSignals();
    int getNumberOfSignals();
    int registeredSignalCount();
    bool getMixFromCallback() const;
    void setMixFromCallback(bool fromCallback);
    void setSoundInputSignal(SignalBase* signal, int inputType, int64_t startFrameTime, int loops, int framesToPlay);
    double computeLoudness(SamplesBufferSignal* signal);

    // ---- Clocks and conversions ----
    int64_t getFrameTime() const { return iiGetFrameTime(); }
    int64_t iiGetFrameTime() const;
    int64_t iiGetInputFrameOfSoundSungNow() const;
    int64_t iiGetOutputFrameOfSoundHeardNow() const;
    int getFrameRate() const;
    double ffComputeFramesFromSeconds(double seconds) const;
    double ffComputeSecondsFromFrames(double frames) const;
    double getVideoLatencyFrames() const { return ffComputeFramesFromSeconds(0.05); }
    int64_t getEarliestSafeFrameTimeForSoundOutput() const;

    // ---- Devices, native buffer and drift ----
    void setDevicesState(int state);
    bool startNativeBufferComputation();
    bool callbackDataCollected() const;
    bool deduceNHBFramesFromCallbackData();
    int getWaveInNativeHardwareBufferFrames() const;
    int getWaveOutNativeHardwareBufferFrames() const;
    int iNativeHardwareBufferFramesAccordingToDevice() const { return 0; }
    void startHandlingDroppedBlocks();
    bool getWaveInAheadOfWaveOutFramesAveraged() const;
    void resetWaveInAheadOfWaveOutFramesAtStart();
    void logWaveIoBlockDiags() const;
    void setSoundMode(int mode);
    void setMinFramesInWaveInBlockToProcess(int frames);
    void setDcInputFilter(bool on);
    bool getSpeakers() const;
    void setSpeakers(bool on);
    bool headsetStatusChanged() const { return false; }
    bool usingOutputLatencyFromFile() const;

    // ---- Echo offset and latency ----
    int estimateEchoOffsetFrames() const;
    int64_t getEchoOffsetFramesToUse() const;
    int getEchoOffsetFoundFrames() const;
    void setEchoOffsetFoundFrames(int offset);
    bool getEchoOffsetFoundFlag() const;
    void setEchoOffsetFoundFlag(bool found);
    void setDoRecordedEchoCancel(bool on);
    void setEchoCancelFilterStraddleFrames(int frames);

    // ---- FIR filter of the wave-in device ----
    void resetFirFilter();
    void setFirFilterOrder(int order);
    void setFirFilterStepSize(double stepSize);
    int iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients();
    int iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients();

    // ---- Levels and the note detector ----
    double computeMicInputRmsVolume(int64_t frame, int frames) const;
    double computeSpeakerOutputRmsVolume(int64_t frame, int frames) const;
    double getBackgroundNoiseAmplitude() const;
    double getPeakAmplitude() const;
    double getMinAmplitudeInFrameTimeRange(int64_t firstFrame, int64_t endFrame) const;
    int64_t searchBackForAmplitudeBelow(double level, int64_t frame, int count, bool extend = false) const;
    double getVolumeSamplesSinceInit() const;
    void resetAmplitudes();
    bool setVolumetrics(double windowMs, int averagingCount);
    int getSilenceThresholdMethod() const;
    void setSilenceThresholdMethod(int method);
    double getSilenceThresholdVolume() const;
    void setSilenceThresholdVolume(float volume);
    void setLowPassMicrophoneFilter(bool on);
    bool yNextNoteRecord(NoteBuffRec* record);
    // The signals' view of this facade (registry, clocks, WaveIo), installed while it is the
    // instance.
    SignalHost* signalHost() const { return poSignalHost.get(); }

    // ---- Track recording ----
    // A track recording shaped as a movie's sound (its sound signal: a decoded buffer gives its
    // frames, channels and rate; a streamed file its length at the device rate, in stereo).
    bool prepareToRecordTrack(SignalBase* movieSound, int64_t startFrame, int offsetFrames,
                              const std::string& fileName);
    // The same with the track's shape given directly (frames, channels and rate of the track).
    bool prepareToRecordTrackShaped(int frames, bool stereo, int sampleRate, int64_t startFrame, int offsetFrames,
                                    const std::string& fileName);
    bool finishRecordTrack();

    WaveInDevice* waveIn() const;
    WaveOutDevice* waveOut() const;

    static std::atomic<SoundObject*> poInstance;

private:
    NotesFromWave* detector() const;
    WaveInDevice* instanceWaveIn() const;
    void processingLoop();

    std::atomic<bool> ySoundReady{false};
    std::unique_ptr<WaveIo> poWaveIo;
    std::atomic<double> ffWavelength{0.0};
    std::unique_ptr<Logger> poLogger;
    std::atomic<bool> ySoundProcessingThreadRunning{false};
    std::atomic<bool> yProcessingLoopEnded{true};
    std::thread oSoundProcessingThread;
    std::unique_ptr<SignalHost> poSignalHost;

    // The parts the facade's entries forward to (audio/sound). Each reads poWaveIo through a
    // reference, so it always sees the current WaveIo.
    SoundClocks oClocks{poWaveIo};
    DeviceTiming oTiming{poWaveIo};
    EchoOffsetState oEchoOffset{poWaveIo};
    SoundLevels oLevels{poWaveIo};
    TrackRecorder oTrackRecorder{poWaveIo};
    Lifetime oLifetime;
};
