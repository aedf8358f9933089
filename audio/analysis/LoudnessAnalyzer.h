#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/buffers/SampleSpan.h"

class SamplesBuffer;

// ReplayGain track gain of a run of samples: the gain in dB that brings it to the
// reference loudness. Equal-loudness filter (10th-order Yule-Walker IIR, then a 2nd-order
// Butterworth high-pass), mean squares over 50 ms blocks, a histogram of block levels in steps
// of 0.01 dB and the level 95 % of the blocks stay below, against the 64.82 dB reference.
//
// Every rate in the table has stable filters: 88200 Hz input is decimated by 2 (a linear-phase
// low-pass at 21 kHz) and analysed with the 44100 Hz filters.
//
// One analyser per analysis; the histogram belongs to the analyser, so analyses on different
// threads do not meet.
class LoudnessAnalyzer {
public:
    static constexpr double kNotEnoughSamples = -24601.0;
    static constexpr int kHistogramBins = 12000;
    static constexpr int kOrder = 10;
    static constexpr int kRates = 12;

    LoudnessAnalyzer();

    // 1, or 0 for a rate not in the table (96000, 88200, 64000, 48000, 44100, 32000, 24000,
    // 22050, 16000, 12000, 11025, 8000). Clears histories, sums, block count and histogram.
    int init(int rate);
    int setSampleRate(int rate);
    // 1 when analysed (also for an empty span); 0 for a span with neither 1 nor 2 channels or an
    // analyser that was not set up for a rate.
    int analyze(SampleSpan samples);
    // Feeds samples at the analysis rate that continue what was fed before (channels 1 or 2;
    // right is ignored for mono). For 88200 Hz use analyze, which decimates.
    int analyzeSamples(const double* left, const double* right, size_t n, int channels);
    // The gain in dB, or -24601 when not one block was complete; then clears the analyser.
    double takeTrackGain();
    static double gainFromHistogram(const uint32_t* histogram, size_t bins);

    static int rateIndexOf(int rate);
    int rateIndex() const { return iRateIndex; }
    int blockLength() const { return iBlockLength; }
    const uint32_t* histogram() const { return aHistogram.data(); }

    // The filter loops. Output arrays hold kOrder earlier outputs in front of output[0];
    // inputs are read back kOrder samples from input[0].
    static void equalLoudnessFilterInt16(const int16_t* input, ptrdiff_t stride, double* output, size_t n,
                                         const double* kernel);
    static void equalLoudnessFilter(const double* input, double* output, size_t n, const double* kernel);
    static void highPassFilter(const double* input, double* output, size_t n, const double* kernel);
    // Copies a channel's first min(n, kOrder) samples behind its input history.
    void copyChannelHistory(int channel, const int16_t* samples, ptrdiff_t stride, size_t n);

    // Coefficient rows for a rate index (interleaved b0, a1, b1, a2, b2, ...): 21 and 5 values.
    static const double* yuleWalkerRow(int rateIndex);
    static const double* butterworthRow(int rateIndex);

private:
    template <class Source>
    int analyzeRun(Source left, Source right, size_t n, int channels);
    void clearFilterState();
    int analyzeDecimated(SampleSpan samples);

    int iRateIndex = -1;
    int iFilterIndex = -1;  // the coefficient rows in use (44100's for 88200)
    bool yDecimate = false;
    int iBlockLength = 0;
    int iSamplesInBlock = 0;
    double ffLeftSum = 0.0;
    double ffRightSum = 0.0;
    double aLeftInput[2 * kOrder] = {};
    double aRightInput[2 * kOrder] = {};
    std::vector<double> vLeftStep, vRightStep, vLeftOut, vRightOut;
    std::vector<uint32_t> aHistogram;
};

// The track gain in dB of the whole span at its rate; -24601 when it cannot be measured.
double trackGainDb(SampleSpan samples);
// 10^(track gain / divisor); 1 when the gain cannot be measured.
float loudnessNormalisationFactor(SampleSpan samples, double divisor);
// Every sample of the buffer times factor, rounded and saturated to the 16-bit range, and the
// guards refreshed; false (nothing changed, a log line) for a factor that is not finite.
bool applyGain(SamplesBuffer& buffer, float factor);
// The same over the samples [first, end) alone (no guards); factor is finite.
void applyGainToRun(int16_t* first, int16_t* end, float factor);
// The buffer brought to the reference loudness (the gain of its normalisation factor).
bool normaliseLoudness(SamplesBuffer& buffer);
