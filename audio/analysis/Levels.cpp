#include "audio/analysis/Levels.h"

#include <cmath>

#include "audio/analysis/SegmentKernels.h"
#include "audio/buffers/SamplesBuffer.h"
#include "engine/CCLog.h"

double ringRms(const SamplesBuffer& ring, int64_t frame, int frames) {
    if (!ring.yInitialised || ring.iSampleFrames <= 0) return -1.0;
    const RingOperand operand(ring);
    const int64_t elements = operand.length;
    int64_t count = frames == 0 ? elements : int64_t(frames) * ring.iChannels;
    // A frame before the start counts from the ring's end (frame times wrap like indices).
    int64_t index = frame % ring.iSampleFrames;
    if (index < 0) index += ring.iSampleFrames;
    const int16_t* start = operand.first + index * ring.iChannels;
    if (start >= operand.end) {
        cocos2d::log("iStartRecord too big in computeRMS");
        return -1.0;
    }
    if (count > elements || count < 0) {
        cocos2d::log("Illegal iSamplesToSum in computeRMS: %i", int(count));
        return -1.0;
    }
    if (count == 0) return 0.0;
    // The kernel sums whole groups of 8; the last count mod 8 samples are added here, so the
    // sum covers exactly the samples divided by.
    const int whole = int(count & ~int64_t(7));
    int64_t sum = whole > 0 ? iiDotProductOverRings(operand, operand, start, start, whole) : 0;
    const int16_t* p = start + whole;
    for (int64_t i = whole; i < count; ++i, ++p) {
        if (p >= operand.end) p -= operand.length;
        sum += int64_t(*p) * *p;
    }
    return std::sqrt(double(sum) / double(count));
}
