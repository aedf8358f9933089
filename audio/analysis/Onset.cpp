#include "audio/analysis/Onset.h"

#include <cmath>
#include <cstdint>

namespace {
constexpr double kFullScaleSquare = 1073676288.0;  // 32767^2 - 1
}

int findOnsetFrame(SampleSpan samples, float threshold, int firstFrame, int endFrame) {
    if (samples.empty()) return -1;
    const int window = int(float(samples.rate) * 10 * 0.001);
    if (window < 1) return -1;
    const int end = endFrame < samples.frames ? endFrame : int(samples.frames);
    const int begin = firstFrame > 0 ? firstFrame : 0;
    const int16_t* s = samples.data;
    const int ch = samples.channels;
    auto sq = [&](int i) { return int64_t(s[int64_t(i) * ch]) * s[int64_t(i) * ch]; };
    auto level = [&](int64_t sum) { return float(std::sqrt(double(sum) / window / kFullScaleSquare)); };
    int64_t sum = 0;
    int hit = -1;
    for (int i = begin; i < end; ++i) {
        sum += sq(i);
        if (i - begin >= window) {
            sum -= sq(i - window);
            if (level(sum) > threshold) {
                hit = i;
                break;
            }
        }
    }
    if (hit < 0) return -1;
    // Walk back to the start of the rise: while the previous window is quieter. (Windows of
    // equal level, such as digital silence, end the walk, so silence before the sound does not
    // pull the onset back to the buffer's start.) Sums are recomputed exactly going back.
    int i = hit;
    float current = level(sum);
    while (i > begin + window) {
        int64_t previousSum = sum - sq(i) + sq(i - window);
        float previous = level(previousSum);
        if (!(previous < current)) break;
        sum = previousSum;
        current = previous;
        --i;
    }
    int result = i - window / 2;
    return result > 0 ? result : 0;
}
