#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/Lifetime.h"

class SamplesBuffer;

// Removes a known, repeating echo from the microphone input. The scripts record stretches of the
// capture ring while a sound repeats at a fixed period; the canceller picks the recording that
// is closest to the others and, from a scheduled frame on, subtracts it (repeated, with a gap of
// silence between repeats) from every captured frame into the cleaned input ring.
//
// The wave-in device builds one in its mode eWithEchoCancelAndPitch:
//     RecordedEchoCanceller(&iEchoOffsetFoundFrames, captureRing, cleanedRing)
// and, in its processing pass, while holding its processing lock, after committing the captured
// frames (iiFreeFrame) and before note detection:
//     if (eEchoCancelKind == 1 && yEchoOffsetFound && yDoRecordedEchoCancel)
//         n = canceller->subtractToDate();   // consumes the capture ring's new frames
//     if (n == 0) ... plain transfer as in eWithPitchOnly ...
// subtractToDate reads the capture ring from its iiToProcessFrame and writes the same frame times
// of the cleaned ring, moving the cleaned ring's iiFreeFrame; the device publishes both rings'
// iiToProcessFrame itself once note detection has run. The script's operations (the tracking
// blocks, subtractToDateForScript) move the capture ring's iiToProcessFrame themselves.
// Hand the device's processing lock in with setProcessingLock: the operations the scripts call
// that consume the capture ring (processToDate, the tracking blocks, subtractToDateForScript)
// take it first, so they never run beside the device's own pass.
//
// The tracking variant follows a drifting echo: each block of up to 256 frames tries the current
// offset and gain and either or both ramped by a step, keeps the candidate with the least
// residual energy and steers the steps from that choice. It reads the echo from the echo track
// at frame (microphone frame - echo offset); setEchoTrackSource makes the wave-out ring (left
// channel, same frame count as the capture ring) the echo track, otherwise the owned track
// (echoTrack(), silent until something writes it) is read.
//
// All 16-bit results saturate. Every operation is serialised by the canceller's own lock.
class RecordedEchoCanceller {
public:
    static constexpr int kMaxTrackingBlockFrames = 256;

    // offsetFrames: the device's found echo offset, read and moved by the tracking (null: the
    // canceller keeps its own, 0 at start). micRing and cleanedRing: mono rings of equal length.
    RecordedEchoCanceller(std::atomic<int>* offsetFrames, SamplesBuffer* micRing, SamplesBuffer* cleanedRing);
    ~RecordedEchoCanceller();
    RecordedEchoCanceller(const RecordedEchoCanceller&) = delete;
    RecordedEchoCanceller& operator=(const RecordedEchoCanceller&) = delete;
    // Ends when the canceller's destruction begins (Lua handles read it).
    const Lifetime& lifetime() const { return oLifetime; }

    bool yUsable() const { return yValid; }

    // A new recording of frames frames of the capture ring from frame time frameTime; the gap
    // between repeats becomes repeatFrames - frames. Null with a log line when frames is not in
    // 1..ring frames, repeatFrames < frames, or the span is not (or no longer) in the ring.
    SamplesBuffer* createEchoRecordingFromMicInput(int64_t frameTime, int frames, int repeatFrames);
    void clearRecordings();
    // Sum over the shorter length of the squared differences (0: equal); -1 for a null buffer.
    static int64_t computeSamplesBufferDiff(const SamplesBuffer* a, const SamplesBuffer* b);
    bool selectBestRecording();
    // Subtraction starts at capture frame total startFrameTime. The selected recording restarts
    // from its beginning there (a start already past is aligned by the frames gone by).
    void schedule(int64_t startFrameTime);
    // The device's call (under its processing lock): returns the frames processed.
    int subtractToDate();
    // The scripts' call: the same under the processing lock.
    int subtractToDateForScript();

    // One tracking block; the winning candidate 0..3, or -1 (nothing changed, a log line) for
    // frames outside 0..256. Frames beyond what the capture ring holds are not processed.
    int doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement(double offsetStep, double multiplierStep,
                                                                        int frames);
    // Returns the candidate chosen, -1 when refused.
    int doEchoCancellationBlockWithTracking(int frames);
    // Tracking blocks over every unprocessed frame of the capture ring; the frames processed.
    int processToDate();

    void setProcessingLock(std::mutex* lock) { poProcessingLock = lock; }
    // False (unchanged) unless source has the capture ring's frame count.
    bool setEchoTrackSource(SamplesBuffer* source);
    SamplesBuffer* echoTrack() { return poEchoTrack.get(); }

    void setOffsetStep(double frames) { ffOffsetStep = frames; }
    void setMultiplierStep(double step) { ffMultiplierStep = step; }
    void setMultiplier(double m) { ffMultiplier = m; }
    double getMultiplier() const { return ffMultiplier; }
    double getOffsetFraction() const { return ffOffsetFraction; }
    int getEchoOffsetFrames() const { return poOffsetFrames->load(std::memory_order_relaxed); }
    double getOffsetStep() const { return ffOffsetStep; }
    double getMultiplierStep() const { return ffMultiplierStep; }
    int recordingCount() const;
    // Position counted from 0 of the selected recording, -1 when none.
    int selectedRecordingIndex() const;

private:
    int subtractLocked();
    int trackingBlockLocked(double offsetStep, double multiplierStep, int frames);
    int trackBlockLocked(int frames);
    double trackSample(int64_t index) const;
    void rewindSelectedLocked();

    mutable std::mutex oMutex;
    std::mutex* poProcessingLock = nullptr;
    bool yValid = false;
    std::atomic<int> iOwnOffsetFrames{0};
    std::atomic<int>* poOffsetFrames = nullptr;
    SamplesBuffer* poMicSamples = nullptr;
    SamplesBuffer* poCleanedSamples = nullptr;
    std::unique_ptr<SamplesBuffer> poEchoTrack;
    SamplesBuffer* poEchoTrackSource = nullptr;
    double ffMultiplier = 1.0;
    double ffOffsetFraction = 0.0;
    double ffOffsetStep = 0.25;
    double ffMultiplierStep = 0.01;
    double ffOffsetDirection = 1.0;
    double ffMultiplierDirection = 1.0;
    std::vector<std::unique_ptr<SamplesBuffer>> oRecordings;
    int iSelected = -1;
    int iRecordingPosition = 0;
    int64_t iiRecordingStartFrameTime = 0;
    bool yAlignPending = false;
    int iGapFrames = 0;
    int iGapFramesDone = 0;
    bool yLoggedNoSelection = false;
    Lifetime oLifetime;
};
