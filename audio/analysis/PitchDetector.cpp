/*
 * Estimates the period of the newest audio in a ring and publishes it for another thread. The
 * constructor fixes the lag range and sizes the two arrays, which detect() then fills lag by lag
 * until the normalised difference turns upwards after a dip. ffFindXwhereYisMinimum() refines that
 * turning point to a fraction of a frame, and every exit of detect() goes through finish(), so a
 * failed pass also replaces the old period with 0. Filtering comes before the search because both
 * work on the same samples.
 */
#include "audio/analysis/PitchDetector.h"

#include <cmath>

#include "audio/analysis/SegmentKernels.h"
#include "audio/buffers/SamplesBuffer.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

PitchDetector::PitchDetector(SamplesBuffer* ring, int sampleRate, int minHz)
    : poSamples(ring), iSampleRate(sampleRate > 0 ? sampleRate : 44100), iMinHz(minHz > 0 ? minHz : 80) {
    iMaxLagFrames = iSampleRate / iMinHz;
    if (iMaxLagFrames < 3) iMaxLagFrames = 3;
    iWindowFrames = iMaxLagFrames;
    // The arrays are indexed directly by lag, so they need at least iMaxLagFrames entries; entry 0
    // is never computed and stays 0.
    int arrayLength = int(std::lround(double(iSampleRate) / double(iMinHz)));
    if (arrayLength < iMaxLagFrames) arrayLength = iMaxLagFrames;
    oDifferences.assign(size_t(arrayLength), 0.0f);
    oNormalised.assign(size_t(arrayLength), 0.0f);
    poLowPassFilter.reset(new FirFilter(FirFilter::kLowPassTapCount, FirFilter::kLowPassTaps, iSampleRate));
    // The kernels read windows across the ring's end through its segments; the pre-guard copy
    // is kept for other readers that look in front of the start.
    if (poSamples && poSamples->iPreGuardFrames >= 2 * iMaxLagFrames)
        poSamples->setPreGuardFramesInUse(2 * iMaxLagFrames);
}

double PitchDetector::ffFindXwhereYisMinimum(float a, float b, float c, bool yCheck) {
    if (!yCheck) {
        logMessage(2, "Illegal values in ffFindXwhereYisMinimum");
        return 0.0;
    }
    NUV_ASSERT(a >= b && c >= b, "");
    const float x1 = 0.0f, x2 = 1.0f, x3 = 2.0f;
    const float y1 = a, y2 = b, y3 = c;
    const double d = double((x1 - x3) * (x1 - x2) * (x2 - x3));
    const double A = double(x3 * (y2 - y1) + x2 * (y1 - y3) + x1 * (y3 - y2)) / d;
    const double B = double(x3 * x3 * (y1 - y2) + x2 * x2 * (y3 - y1) + x1 * x1 * (y2 - y3)) / d;
    // For (0.3, 0.1, 0.2) d is -2, A is 0.15 and B is -0.35, which puts the vertex at about 1.17,
    // towards the lower of the two outer values.
    double x = -B / (2.0 * A);
    // A flat or inverted triple has no vertex between its ends: the middle point is the minimum.
    if (!std::isfinite(x) || x < 0.0 || x > 2.0) return 1.0;
    return x;
}

bool PitchDetector::finish(bool found, float period) {
    fPeriodFrames = found ? period : 0.0f;
    aPeriodFrames.store(fPeriodFrames, std::memory_order_relaxed);
    return found;
}

bool PitchDetector::detect() {
    SamplesBuffer* ring = poSamples;
    // A ring shorter than the reach would let the oldest lagged windows wrap round into the newest
    // frames. It also means adding length once is enough to wrap each index below.
    if (!ring || !ring->yInitialised || ring->iFrames < reachFrames() + 8) {
        iMinimumLag = 0;
        return finish(false, 0.0f);
    }
    if (getLowPassMicrophoneFilter()) poLowPassFilter->filterInPlace(*ring);

    const int length = ring->iFrames;
    const int16_t* first = ring->samplesStart();
    RingOperand operand(*ring);
    int writeIndex = int(ring->wrap(ring->iiFreeFrame.load(std::memory_order_acquire)));
    int endIndex = writeIndex - 8;
    if (endIndex < 0) endIndex += length;
    // Rounding down to a multiple of four gives up at most three more frames, which is the 3
    // counted in reachFrames().
    endIndex &= ~3;
    const int n = iWindowFrames & ~7;
    int startIndex = endIndex - n;
    if (startIndex < 0) startIndex += length;
    const int16_t* start = first + startIndex;

    float cum = 0.0f;
    bool dipped = false;
    float prev = 0.0f;
    for (int tau = 1; tau < iMaxLagFrames; ++tau) {
        int laggedIndex = startIndex - tau;
        if (laggedIndex < 0) laggedIndex += length;
        float d = sumSquaredDifferencesInRing(operand, start, first + laggedIndex, n);
        cum += d;
        // At lag 1 this is exactly 1, because d and cum are equal. While all differences are zero
        // it is 0/0, a NaN that fails the comparison below, so digital silence yields no period.
        float dn = float(tau) * d / cum;
        oDifferences[size_t(tau)] = d;
        oNormalised[size_t(tau)] = dn;
        if (!dipped) {
            dipped = dn < fThreshold;
            prev = dn;
            continue;
        }
        if (dn > prev) {
            iMinimumLag = tau - 1;
            // The parabola needs a computed value on both sides of the minimum, and the one at lag
            // 0 does not exist.
            if (tau - 1 < 2) return finish(false, 0.0f);
            double x = ffFindXwhereYisMinimum(oNormalised[size_t(tau - 2)], oNormalised[size_t(tau - 1)], dn, true);
            int feature = startIndex - 2 * tau;
            if (feature < 0) feature += length;
            iFeaturePosition = feature;
            // The parabola's x counts from lag tau - 2: with tau = 102 and x = 1.17 the period is
            // 101.17 frames.
            return finish(true, float(x + double(tau - 2)));
        }
        prev = dn;
    }
    iMinimumLag = 0;
    return finish(false, 0.0f);
}
