#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/analysis/LagCorrelation.h"
#include "engine/Lifetime.h"

class SamplesBuffer;

// Measures how many frames after a sound is written into the wave-out ring its echo arrives in
// the wave-in ring: one window of a reference copied from the wave-out ring is correlated with
// the microphone ring at every lag of a range; the lag of the strongest correlation (positive,
// or negative when that is stronger) is the echo offset.
//
// SignalBase holds one EchoOffsetSearch per signal and forwards its search operations to it:
//   initEchoOffsetSearch(window, start, minLag, maxLag)
//       -> search.initEchoOffsetSearch(waveIo's wave-out ring, wave-in ring,
//                                      oSchedule's first loop start (wave-out frame time),
//                                      window, start, minLag, maxLag)
//   yEnoughWaveInSignalForSearches() -> search.yEnoughWaveInSignalForSearches(
//                                      oSchedule's scheduled start frame time (wave-in))
//   the other operations under the same names.
// The scripts then hand the result to SoundObject::setEchoOffsetFoundFrames, which calls
// deriveOutputLatencyFromEchoOffset below. The search follows the device rings by WeakRef, so
// once a ring is deleted no search reaches into it.
//
// Threads: every operation runs on the main thread except the search itself. A threaded search
// works on copies it takes when it starts (the reference window and the microphone span), so
// nothing it reads can be deleted or rewritten under it: the signal, its reference and the
// device rings may all go while it runs. The copies take from a live device ring only the frames
// its writers have published (SamplesBuffer::readableFrames): the reference is copied once the
// wave-out ring has published all of it, and microphone frames not published yet are silence. Only one threaded search
// runs at a time in the process; a second request posts eIllegalConcurrentEoSearches with the running count.
class EchoOffsetSearch {
public:
    static constexpr int kDefaultWindowFrames = 15360;
    static constexpr int kDefaultStartOffsetFrames = 256;
    static constexpr int kDefaultMinLagFrames = -4096;
    static constexpr int kDefaultMaxLagFrames = 8192;
    // The result of a search that could not run (bad set-up, missing rings).
    static constexpr int kNoEchoOffset = INT_MIN;

    EchoOffsetSearch();
    ~EchoOffsetSearch();
    EchoOffsetSearch(const EchoOffsetSearch&) = delete;
    EchoOffsetSearch& operator=(const EchoOffsetSearch&) = delete;

    // Returns the reference start frame, or -1 with a log line (nothing changed) when the rings
    // are missing, differ in length, the input is stereo, the lag range is reversed, or the
    // reference or the searched span does not fit in its ring.
    int initEchoOffsetSearch(SamplesBuffer* waveOutRing, SamplesBuffer* waveInRing,
                             int64_t firstLoopStartWaveOutFrameTime, int windowFrames = kDefaultWindowFrames,
                             int startOffsetFrames = kDefaultStartOffsetFrames, int minLagFrames = kDefaultMinLagFrames,
                             int maxLagFrames = kDefaultMaxLagFrames);
    // W = frames rounded up to a multiple of 8; refused with a log line when W would not fit
    // the reference or the wave-in ring.
    void setEchoOffsetSearchSummingWindowFrames(int frames);
    // Copies the reference once the wave-in ring holds scheduledStartFrameTime + reference frames.
    bool yEnoughWaveInSignalForSearches(int64_t scheduledStartFrameTime);
    void searchForEchoOffsetInNewThread(int windowIndex);
    // One search on the calling thread; kNoEchoOffset (with a log line) when it cannot run.
    int iDoEchoOffsetSearch();

    bool echoOffsetSearchFinished() const;
    int getComputedEchoOffset() const;
    bool searchRunning() const;
    int getEchoOffsetSearchCount() const;
    // Per-lag sums of the last completed search: sum over the window of (ref - mic)^2 and of
    // (ref + mic)^2. Valid until the next call of either getter; null before the first search.
    const float* getEchoOffsetSearchResultsDiffSquaredsPtr();
    const float* getEchoOffsetSearchResultsSumSquaredsPtr();
    int getResultsLagCount();
    // Lag index and value of each array's minimum in the last search (-1 and FLT_MAX before).
    int iDiffSquaredsLagIndex();
    int iSumSquaredsLagIndex();
    // Normalised correlation |r| of the chosen lag in the last search, 0..1 (0 for silence).
    double getConfidence();

    void setAddSubtractSaturation(bool on) { yAddSubtractSaturation = on; }
    void setDebugDiffSumRtns(bool on) { yDebugDiffSumRtns = on; }
    // How the cross products are computed (for tests and benchmarks; the results are the same
    // with every method). Taken by searches that start afterwards.
    void setCorrelationMethod(LagCorrelationMethod method) { eCorrelationMethod = method; }

    int iSummingWindowFrames = 15000;
    int iSearchStartOffsetFrames = 256;
    int iReferenceStartFrame = 0;
    // The frame time of the reference's first frame in the wave-out ring (its index there is
    // iReferenceStartFrame).
    int64_t iiReferenceStartFrameTime = 0;
    int iReferenceFrames = 0;
    int iLagCount = 0;
    int iMinLagFrames = kDefaultMinLagFrames;
    int iSearchWindowIndex = 0;
    SamplesBuffer* referenceRing() const { return poReferenceSamples.get(); }

    // Searches in the whole process that are under way (0 or 1).
    static int searchesRunning();

    struct Results;
    struct Shared;
    struct Job;

    // The last completed search in one consistent copy: both arrays (null before the first
    // search), their length, each array's lag index and minimum, and the searches completed.
    // The arrays stay valid while the snapshot is held.
    struct ResultsSnapshot {
        std::shared_ptr<const Results> hold;
        const float* diffSquareds = nullptr;
        const float* sumSquareds = nullptr;
        int lagCount = 0;
        int diffIndex = -1;
        int sumIndex = -1;
        float diffValue = 3.4028235e38f;
        float sumValue = 3.4028235e38f;
        int searchCount = 0;
    };
    ResultsSnapshot resultsSnapshot() const;

private:
    bool prepareJob(Job& job, int windowIndex);
    void refreshShown();

    WeakRef<SamplesBuffer> oWaveOutSamples;
    WeakRef<SamplesBuffer> oWaveInSamples;
    std::unique_ptr<SamplesBuffer> poReferenceSamples;
    std::shared_ptr<Shared> poShared;
    std::shared_ptr<const Results> poShownResults;
    bool yAddSubtractSaturation = false;
    bool yDebugDiffSumRtns = false;
    LagCorrelationMethod eCorrelationMethod = LagCorrelationMethod::Automatic;
};

// What SoundObject::setEchoOffsetFoundFrames does with a found echo offset: the output latency
// is offset - the input's averaged lead over the output - the input latency. A positive latency
// is stored as decimal text under the user default "iOutputLatencyFramesFromEchoOffset" and
// logged ("Saved iOutputLatencyFramesFromEchoOffset = %s"); a non-positive one is only logged.
// Returns the latency (which the wave-out device uses either way).
int deriveOutputLatencyFromEchoOffset(int echoOffsetFrames, int waveInAheadOfWaveOutFramesAverage,
                                      int waveInLatencyFrames);
