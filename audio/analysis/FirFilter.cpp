/*
 * Runs a finite impulse response filter over single float samples or over the unprocessed part of
 * a 16-bit ring. Each sample goes through pushLocked into a history laid out so that the latest
 * iOrder samples are contiguous, and outputLocked takes their dot product with the coefficients.
 * Coefficients come from the constructor or a file. One non-recursive mutex guards order,
 * coefficients and history, so the methods with Locked in their names expect the caller to hold
 * it.
 */
#include "audio/analysis/FirFilter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio/analysis/SegmentKernels.h"
#include "audio/buffers/SamplesBuffer.h"
#include "shell/base/Logging.h"
#include "shell/base/NUV_FileUtils.h"

namespace {
// First half of a symmetric set of 40 taps, mirrored below. The symmetry delays all frequencies
// equally, by 19.5 samples.
constexpr float kLowPassHalf[20] = {0.0008019496f, 0.0017744321f,  0.002833801f,   0.003547526f,  0.0033564502f,
                                    0.0017333513f, -0.0015988146f, -0.0064451443f, -0.011988081f, -0.016779408f,
                                    -0.018918596f, -0.016412541f,  -0.007654857f,  0.008085023f,  0.030294959f,
                                    0.057093292f,  0.0854094f,     0.11146309f,    0.13145363f,   0.14230727f};

// The limits are tested before the cast because converting an out-of-range floating value to an
// integer is undefined.
int16_t toSample(float y) {
    double v = double(y) * 32767.0 + 0.5;
    if (!(v > -32768.0)) return v != v ? 0 : -32768;  // NaN gives 0
    if (v >= 32767.0) return 32767;
    return int16_t(int(v));  // truncation toward zero
}
}  // namespace

const float FirFilter::kLowPassTaps[FirFilter::kLowPassTapCount] = {
    kLowPassHalf[0],  kLowPassHalf[1],  kLowPassHalf[2],  kLowPassHalf[3],  kLowPassHalf[4],  kLowPassHalf[5],
    kLowPassHalf[6],  kLowPassHalf[7],  kLowPassHalf[8],  kLowPassHalf[9],  kLowPassHalf[10], kLowPassHalf[11],
    kLowPassHalf[12], kLowPassHalf[13], kLowPassHalf[14], kLowPassHalf[15], kLowPassHalf[16], kLowPassHalf[17],
    kLowPassHalf[18], kLowPassHalf[19], kLowPassHalf[19], kLowPassHalf[18], kLowPassHalf[17], kLowPassHalf[16],
    kLowPassHalf[15], kLowPassHalf[14], kLowPassHalf[13], kLowPassHalf[12], kLowPassHalf[11], kLowPassHalf[10],
    kLowPassHalf[9],  kLowPassHalf[8],  kLowPassHalf[7],  kLowPassHalf[6],  kLowPassHalf[5],  kLowPassHalf[4],
    kLowPassHalf[3],  kLowPassHalf[2],  kLowPassHalf[1],  kLowPassHalf[0]};

FirFilter::FirFilter(int role, int maxOrder, int, int sampleRate, int) { init(role, maxOrder, sampleRate); }

FirFilter::FirFilter(int tapCount, const float* taps, int sampleRate) {
    init(eFixedCoefficients, tapCount, sampleRate);
    // Null taps leave all coefficients at zero, so the output is silence.
    if (taps) std::memcpy(pfCoefficients, taps, sizeof(float) * size_t(iMaxOrder < tapCount ? iMaxOrder : tapCount));
}

void FirFilter::init(int role, int maxOrder, int sampleRate) {
    if (maxOrder < 1) {
        logMessage(2, "FirFilter order %i taken as 1", maxOrder);
        maxOrder = 1;
    }
    ffStepSize = 0.02;
    iMaxOrder = iOrder = maxOrder;
    iSampleRate = sampleRate;
    eFirRole = role;
    // Twice the order: the back half is the ring being written, the front half takes the copy that
    // pushLocked makes at each wrap.
    oHistory.assign(size_t(maxOrder) * 2, 0.0f);
    iWriteIndex = 0;
    // The four spare floats leave room to move the start up to a 16-byte boundary, at most 12
    // bytes on. Resizing this vector later would leave pfCoefficients dangling.
    oTapStorage.assign(size_t(maxOrder) + 4, 0.0f);
    uintptr_t p = reinterpret_cast<uintptr_t>(oTapStorage.data());
    pfCoefficients = reinterpret_cast<float*>((p + 15) & ~uintptr_t(15));
}

bool FirFilter::setOrder(int order) {
    std::lock_guard<std::mutex> lock(oMutex);
    if (order > iMaxOrder) {
        logMessage(2, "Attempt to set iOrder > iMaxOrder in FirFilter!");
        return false;
    }
    if (order < 1) {
        logMessage(2, "Attempt to set iOrder < 1 in FirFilter: %i", order);
        return false;
    }
    iOrder = order;
    // The old position could lie beyond a smaller order. Coefficients and history keep their
    // contents.
    iWriteIndex = 0;
    return true;
}

void FirFilter::resetCoefficients() {
    std::lock_guard<std::mutex> lock(oMutex);
    std::memset(pfCoefficients, 0, sizeof(float) * size_t(iMaxOrder));
}

bool FirFilter::loadCoefficients(const std::string& name) {
    {
        // The lock covers only the name, because loadCoefficientsFromPath locks the same mutex and
        // would deadlock. The name is kept even if loading fails.
        std::lock_guard<std::mutex> lock(oMutex);
        sCoefficientFileName = name;
    }
    std::string path = NUV_FileUtils::getInstance()->getDataPath() + name;
    return loadCoefficientsFromPath(path);
}

// Reads and checks the file without holding the mutex for the disk access, and replaces the
// coefficients only when every value is finite; a failure leaves the old ones in use.
bool FirFilter::loadCoefficientsFromPath(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        logMessage(2, "FIR coefficient file %s could not be opened", path.c_str());
        return false;
    }
    int order = iGetOrder();
    std::vector<unsigned char> bytes(size_t(order) * 4);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // An incomplete last value is dropped: 10 bytes give 2 coefficients.
    size_t count = got / 4;
    if (count == 0) {
        logMessage(2, "FIR coefficient file %s holds no coefficients", path.c_str());
        return false;
    }
    std::vector<float> taps(count);
    for (size_t i = 0; i < count; ++i) {
        // Assembles little-endian bytes whatever the host's order: 00 00 80 3F becomes 0x3F800000,
        // which is 1.0.
        uint32_t u = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                     uint32_t(bytes[4 * i + 3]) << 24;
        std::memcpy(&taps[i], &u, 4);
        if (!std::isfinite(taps[i])) {
            logMessage(2, "FIR coefficient file %s: coefficient %i is not a number", path.c_str(), int(i));
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(oMutex);
    std::memset(pfCoefficients, 0, sizeof(float) * size_t(iMaxOrder));
    // The order may have changed since it was read above, so the count is limited again under the
    // lock. A short file leaves the remaining coefficients at zero.
    size_t n = count < size_t(iOrder) ? count : size_t(iOrder);
    std::memcpy(pfCoefficients, taps.data(), n * sizeof(float));
    return true;
}

// With order 4, the fourth push copies 1 2 3 4 in front of the ring and resets the index. Pushing
// 5 overwrites the 1 in the ring, and the window, starting 3 before the ring, reads 2 3 4 5.
void FirFilter::pushLocked(float sample) {
    float* ring = oHistory.data() + iMaxOrder;
    ring[iWriteIndex] = sample;
    if (++iWriteIndex >= iOrder) {
        iWriteIndex = 0;
        // The last iOrder samples go in front of the start, so the latest iOrder samples always
        // lie contiguously just before the write position.
        std::memcpy(ring - iOrder, ring, sizeof(float) * size_t(iOrder));
    }
}

// The first coefficient meets the oldest sample and the last one the newest, which matters for
// taps that are not symmetric.
float FirFilter::outputLocked() const {
    const float* window = oHistory.data() + iMaxOrder + iWriteIndex - iOrder;
    return dotProductFloat(pfCoefficients, window, iOrder);
}

void FirFilter::pushSample(float sample) {
    std::lock_guard<std::mutex> lock(oMutex);
    pushLocked(sample);
}

float FirFilter::filterNext(float sample) {
    std::lock_guard<std::mutex> lock(oMutex);
    pushLocked(sample);
    return outputLocked();
}

// Filters from the to-process position up to the free position and moves neither. Overwriting in
// place is possible because the history keeps the unfiltered input.
void FirFilter::filterInPlace(SamplesBuffer& ring) {
    if (!ring.yInitialised || ring.iFrames <= 0) return;
    std::lock_guard<std::mutex> lock(oMutex);
    int16_t* first = ring.samplesStart();
    int16_t* end = ring.samplesEnd();
    const int length = ring.iFrames;
    const int startIndex = int(ring.wrap(ring.iiToProcessFrame.load(std::memory_order_acquire)));
    int count = int(ring.wrap(ring.iiFreeFrame.load(std::memory_order_acquire))) - startIndex;
    if (count == 0) return;
    // The span crosses the ring's end: start 900 and free 50 in a ring of 1000 give -850 + 1000 =
    // 150 samples.
    if (count < 0) count += length;
    int16_t* p = first + startIndex;
    for (int i = 0; i < count; ++i) {
        pushLocked(float(*p) / 32767.0f);
        *p = toSample(outputLocked());
        if (++p >= end) p = first;
    }
    // Guard copies of changed elements: the post-guard copies the first elements, the
    // pre-guard in use the last ones.
    const int endIndex = startIndex + count;  // may exceed length when it wrapped
    const int post = ring.iPostGuardFramesInUse;
    const int pre = ring.iPreGuardFramesInUse;
    // With start 900 and count 150, endIndex is 1050, so the first 50 elements changed too and
    // both guards in use are refreshed.
    if (post > 0 && (startIndex < post || endIndex > length)) ring.copyPostGuard();
    if (pre > 0 && (endIndex > length - pre)) ring.copyPreGuard();
}

int FirFilter::iGetOrder() const {
    std::lock_guard<std::mutex> lock(oMutex);
    return iOrder;
}

double FirFilter::getStepSize() const {
    std::lock_guard<std::mutex> lock(oMutex);
    return ffStepSize;
}

void FirFilter::setStepSize(double stepSize) {
    std::lock_guard<std::mutex> lock(oMutex);
    if (stepSize != ffStepSize) ffStepSize = stepSize;
}

std::vector<float> FirFilter::coefficients() const {
    std::lock_guard<std::mutex> lock(oMutex);
    return std::vector<float>(pfCoefficients, pfCoefficients + iOrder);
}

// Walks inwards from both ends, always adding to the side that is not heavier, until they meet at
// the balance point. Taps {4, 1, 1, 1} meet at index 1 and give 2 - 1 = 1; a positive result means
// the weight lies towards the front.
int FirFilter::iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients() {
    std::lock_guard<std::mutex> lock(oMutex);
    const int n = iOrder;
    if (n < 2) return 0;
    int lo = 0, hi = n - 1;
    float left = 0.0f, right = 0.0f;
    while (lo < hi) {
        if (left > right) {
            right += std::fabs(pfCoefficients[hi]);
            --hi;
        } else {
            left += std::fabs(pfCoefficients[lo]);
            ++lo;
        }
    }
    if (left <= 0.0f) return 0;
    logMessage(2, "fStrength = %f", double((left + right) / float(n)));
    return n / 2 - lo;
}

// Same walk, but weighted by the square root of each magnitude, which reduces the pull of large
// taps.
int FirFilter::iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients() {
    std::lock_guard<std::mutex> lock(oMutex);
    const int n = iOrder;
    int lo = 0, hi = n - 1;
    float left = 0.0f, right = 0.0f;
    while (lo < hi) {
        if (left > right) {
            right += std::sqrt(std::fabs(pfCoefficients[hi]));
            --hi;
        } else {
            left += std::sqrt(std::fabs(pfCoefficients[lo]));
            ++lo;
        }
    }
    float total = left + right;
    // A total equal to the previous call's returns 0, so 0 can mean unchanged as well as centred;
    // a second call with the same taps gives 0.
    bool same = total == fPreviousSquaredAreaTotal;
    fPreviousSquaredAreaTotal = total;
    if (same) return 0;
    logMessage(2, "fStrength = %f", double(total / float(n)));
    return n / 2 - lo;
}
