#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/analysis/FirFilter.h"
#include "audio/analysis/NoteConversions.h"

class SamplesBuffer;

// Period of the latest stretch of a mono ring by a cumulative-mean-normalised difference
// function: for every lag the squared differences between the window and the window shifted by
// that lag, normalised by their running mean; the first lag after the normalised value has
// dipped below the threshold where it starts to rise again, refined with a parabola.
//
// The note detector (NotesFromWave) owns one over the wave-in device's cleaned input ring and
// calls detect() once per processing pass, after the pass's new frames have been written into
// the ring and before its read position moves past them. detect() runs on the thread that
// processes captured audio; the low-pass flag may be set from any thread.
class PitchDetector {
public:
    // minHz fixes the longest lag: W = rate / minHz (551 at 44100 with 80 Hz).
    PitchDetector(SamplesBuffer* ring, int sampleRate, int minHz = 80);
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;

    // One detection on the latest window: true when a period was found (fPeriodFrames > 0).
    // With the low-pass flag on, the samples between the ring's read and write positions are
    // first filtered in place.
    bool detect();

    // x of the vertex of the parabola through (0, a), (1, b), (2, c). With yCheck false logs
    // "Illegal values in ffFindXwhereYisMinimum" and gives 0.
    static double ffFindXwhereYisMinimum(float a, float b, float c, bool yCheck);

    void setLowPassMicrophoneFilter(bool on) { yLowPassMicrophoneFilter.store(on, std::memory_order_relaxed); }
    bool getLowPassMicrophoneFilter() const { return yLowPassMicrophoneFilter.load(std::memory_order_relaxed); }

    // Results of the last detection (processing thread; fPeriodFrames also published for the
    // main thread through periodFrames()).
    float fPeriodFrames = 0.0f;
    int iMinimumLag = 0;
    int iFeaturePosition = 0;
    float periodFrames() const { return aPeriodFrames.load(std::memory_order_relaxed); }

    const std::vector<float>& differences() const { return oDifferences; }
    const std::vector<float>& normalised() const { return oNormalised; }
    int windowFrames() const { return iWindowFrames & ~7; }
    int maxLagFrames() const { return iMaxLagFrames; }
    // Frames before the write position the detector reads back (window, lags and the 8-frame
    // margin): the reach of one detection.
    int reachFrames() const { return 8 + 3 + windowFrames() + iMaxLagFrames; }

    SamplesBuffer* poSamples = nullptr;
    int iSampleRate = 0;
    int iMinHz = 80;
    int iMaxHz = 3000;
    int iMaxLagFrames = 0;
    int iWindowFrames = 0;
    float fThreshold = 0.3f;

private:
    bool finish(bool found, float period);

    std::vector<float> oDifferences;
    std::vector<float> oNormalised;
    std::atomic<bool> yLowPassMicrophoneFilter{false};
    std::atomic<float> aPeriodFrames{0.0f};
    std::unique_ptr<FirFilter> poLowPassFilter;
};
