#pragma once

// The capture device: stores each captured block at the ring's live write position on the
// callback thread, advances the capture clock (iiFreeFrameLive, the scripts' sound clock) and
// measures and corrects the drift between capture and playback; on the processing side
// (processToDate, one pass at a time, serialised by the owning WaveIo) it commits what was
// captured, removes the DC offset, can replace the input by a test signal or copy it into a
// track recording, and moves it into the cleaned mono ring for the analysis of its mode.
//
// Callback side: one block copy and a few integer operations; reports go through posted
// messages (eWaveInOverflow; the drift corrections eWaveInFramesAdjust and eWaveOutFramesAdjust,
// each followed by eSecondArg; the clock anomaly eNegativeUsAfterWaveoutCallback), never the log.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/devices/WaveDevice.h"

class DcInputFilter;
class FirFilter;
class NotesFromWave;
class RecordedEchoCanceller;
class SamplesBuffer;
class SignalBase;
class WaveOutDevice;

enum eWaveInDeviceMode : int {
    eBasic = 0,
    eWithEchoCancelOnly = 1,
    eWithPitchOnly = 2,
    eWithEchoCancelAndPitch = 3,
    eNoOfWaveInDeviceModes = 4,
};

enum eWaveInputType : int {
    eMicrophone = 0,
    eSignalWave = 1,
    eNoOfWaveInputTypes = 2,
};

class WaveInDevice : public WaveDevice {
public:
    static constexpr int kDriftBlocks = 64;

    WaveInDevice(int rate, float seconds, bool stereo, int mode, WaveOutDevice* waveOut);
    ~WaveInDevice() override;

    virtual bool open() = 0;
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual int estimateEchoOffsetFrames();
    virtual int iNativeHardwareBufferFramesAccordingToDevice() { return 0; }

    // Block geometry and the reset of the capture state before the handle opens; false when the
    // geometry is refused.
    bool prepareForOpen();

    void processBlock(char* block) override;
    void afterBlock() override;
    int iStartRunning() override;
    int iComputeLatencyFrames() override;
    int processToDate() override;
    ReadableFrames readableFrames(const SamplesBuffer& ring) const override;

    int64_t iiGetEchoOffsetFramesToUse() { return estimateEchoOffsetFrames(); }
    // Saturates at the ends of the frame-time range (a script passes any frame time).
    int64_t iiConvertWaveInToWaveOutFrameTime(int64_t t) {
        const int64_t offset = estimateEchoOffsetFrames();
        int64_t r;
        if (__builtin_sub_overflow(t, offset, &r)) r = offset < 0 ? INT64_MAX : INT64_MIN;
        return r;
    }

    // The test input, held by the partner wave-out device's mixer (the mixer the signal was made
    // on, which owns it and plays it: SignalMixer::setTestInput). The processing pass asks the
    // mixer for its frames under the lock that orders the signal's other calls and its mix pass.
    // False when there is no partner or the signal was made on another mixer. Main thread.
    bool setSoundInputSignal(SignalBase* signal);
    SignalBase* getSoundInputSignal() const;

    std::atomic<int> eWaveInDeviceMode{eBasic};
    std::atomic<int> eWaveInputType{eMicrophone};
    WaveOutDevice* poWaveOutDevice = nullptr;
    std::unique_ptr<DcInputFilter> poDcInputFilter;
    std::atomic<bool> yDcInputFilter{true};
    std::unique_ptr<SamplesBuffer> poCleanedRing;
    // The analysis objects of the mode, made with the device: the echo-cancel tap set and the
    // recorded echo canceller in eWithEchoCancelAndPitch, the note detector over the cleaned
    // ring in eBasic, eWithPitchOnly and eWithEchoCancelAndPitch.
    std::unique_ptr<FirFilter> poFirFilter;
    std::unique_ptr<RecordedEchoCanceller> poRecordedEchoCanceller;
    std::unique_ptr<NotesFromWave> poNotesFromWave;
    int eEchoCancelKind = 0;
    std::atomic<int> iEchoCancelFilterStraddleFrames{0};
    std::atomic<int> iEchoOffsetFoundFrames{0};
    std::atomic<bool> yEchoOffsetFound{false};
    std::atomic<bool> yDoRecordedEchoCancel{false};
    std::atomic<int> iMinFramesInWaveInBlockToProcess{64};
    std::atomic<bool> yHandleDroppedBlocks{false};
    // Drift tracking. The wave-in callback is the one writer of the group's sum and count, the
    // averaged flag and the reference (prepareForOpen resets them while no callback runs); the
    // main thread's resets are requests the callback carries out at the start of its next block,
    // so that none is lost in a group the callback is adding to.
    std::atomic<int> iBlockWaveInAheadOfWaveOutFramesSum{0};
    std::atomic<int> iBlocksAveraged{0};
    std::atomic<int> iWaveInAheadOfWaveOutFramesAverage{0};
    std::atomic<bool> yWaveInAheadOfWaveOutFramesAveraged{false};
    std::atomic<int> iWaveInAheadOfWaveOutFramesAtStart{0};
    enum DriftRequest : int {
        eDriftRestartGroup = 1,     // the group in progress starts again (sum and count 0)
        eDriftRestartTracking = 2,  // and the next average becomes the reference again
        eDriftTakeReference = 4,    // the reference becomes the latest average
    };
    // Main thread: asks the callback for what (DriftRequest values, combined).
    void requestDrift(int what);
    // The averaged flag as the scripts see it: false from the request to restart the tracking on.
    bool waveInAheadOfWaveOutFramesAveraged() const;
    // Track recording: swapped only under the owning WaveIo's processing lock.
    std::unique_ptr<SamplesBuffer> poRecordBuffer;
    int iRecordFramesWritten = 0;
    int64_t iiRecordStartFrame = 0;
    std::atomic<bool> yRecordingTrack{false};

private:
    void createNoteDetector();
    void copyIntoRecording(int availableFrames);
    void replaceBySignal(int availableFrames);
    void zeroLiveSpan(int frames);
    int transferToCleaned();
    void applyDriftRequests();

    bool yReportedModeWithoutObjects_ = false;
    // Each kind of drift request counts the requests made (main thread) and those carried out
    // (the callback): a request is pending while the counts differ.
    struct DriftRequestCount {
        std::atomic<uint32_t> made{0};
        std::atomic<uint32_t> done{0};
    };
    DriftRequestCount oRestartTracking, oRestartGroup, oTakeReference;
};
