#pragma once

#include <mutex>
#include <string>
#include <vector>

class SamplesBuffer;

// A finite-impulse-response filter over a history of the latest input samples (floats, +-1).
//
// Two roles:
//  - the echo-cancel tap set (role 1): FirFilter(1, 10000, 0, rate, 1), then setOrder(400) and
//    loadCoefficients("echoCancelFirFilter"); the scripts reset it, change its order and step
//    size, measure the centre of its taps and draw them. The capture path does not filter
//    with it.
//  - the fixed low-pass (role 3): FirFilter(40, kLowPassTaps, rate); the pitch detector runs
//    filterInPlace over the new samples of the cleaned ring before each detection.
//
// Tap k multiplies the history sample k places after the oldest of the latest iOrder samples;
// tap iOrder - 1 multiplies the newest. Filtered samples are rounded (x 32767 + 0.5, truncated)
// and saturated to the 16-bit range.
//
// Threads: every operation takes the filter's own lock, so an order change or a reload from
// the main thread never overlaps a filtering pass on the processing thread.
class FirFilter {
public:
    enum Role { eEchoCancelTapSet = 1, eFixedCoefficients = 3 };

    static constexpr int kLowPassTapCount = 40;
    static const float kLowPassTaps[kLowPassTapCount];

    // Tap set: role, maximum order, an unused int, sample rate, an unused flag. The filter
    // starts with iMaxOrder zero taps in use. A maximum order below 1 is taken as 1 (logged).
    FirFilter(int role, int maxOrder, int unused, int sampleRate, int unusedFlag);
    // Fixed coefficients: tapCount taps copied from taps (null: all zero).
    FirFilter(int tapCount, const float* taps, int sampleRate);
    FirFilter(const FirFilter&) = delete;
    FirFilter& operator=(const FirFilter&) = delete;

    // False with "Attempt to set iOrder > iMaxOrder in FirFilter!" above the maximum, false
    // with a log line below 1; else the history restarts (contents kept) and the order is set.
    bool setOrder(int order);
    void resetCoefficients();
    // Reads up to iOrder little-endian float32 taps from the writable path + name. A missing,
    // unreadable or empty file, or one holding a value that is not finite, gives false with a
    // log line and leaves the taps unchanged; otherwise the taps beyond the file stay 0.
    bool loadCoefficients(const std::string& name);
    // The same from an explicit path (tests and tools).
    bool loadCoefficientsFromPath(const std::string& path);
    void pushSample(float sample);
    float filterNext(float sample);  // push, then the output for the history
    // Filters the samples between the ring's read and write positions in place (the positions
    // do not move) and refreshes the ring's guard copies of what changed. Mono rings only
    // (every element is filtered as one sample stream).
    void filterInPlace(SamplesBuffer& ring);

    int iGetOrder() const;
    int iGetMaxOrder() const { return iMaxOrder; }
    double getStepSize() const;
    // Stores the step size when it differs from the current one (a NaN always differs).
    void setStepSize(double stepSize);
    // Copy of the taps in use (iOrder values), for drawing and tests.
    std::vector<float> coefficients() const;
    // Direct access for the waveform display (main thread, between order changes).
    const float* pfCoefficientsData() const { return pfCoefficients; }
    const std::string& coefficientFileName() const { return sCoefficientFileName; }

    // Distance of the centre of the area under |tap| from the middle tap (logs "fStrength = %f").
    int iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients();
    // The same over sqrt|tap|; 0 when the total equals the previous call's.
    int iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients();

    int eFirRole = eEchoCancelTapSet;
    int iSampleRate = 0;

private:
    void init(int role, int maxOrder, int sampleRate);
    void pushLocked(float sample);
    float outputLocked() const;

    mutable std::mutex oMutex;
    int iMaxOrder = 1;
    int iOrder = 1;
    double ffStepSize = 0.02;
    std::vector<float> oTapStorage;  // maxOrder + 4 floats; pfCoefficients is its 16-byte boundary
    float* pfCoefficients = nullptr;
    // History: iMaxOrder floats of pre-guard, then the ring of iOrder floats (capacity iMaxOrder).
    std::vector<float> oHistory;
    int iWriteIndex = 0;
    std::string sCoefficientFileName;
    float fPreviousSquaredAreaTotal = 0.0f;
};
