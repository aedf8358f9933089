/*
 * Runs a fixed-point high-pass over 16-bit samples in place; consecutive spans of one stream must
 * come in order, since each call starts from the last input and output of the call before.
 */
#include "audio/devices/DcInputFilter.h"

// For 0.975 the pole becomes 31948 and the gain 15974 + 16384 = 32358.
DcInputFilter::DcInputFilter(float coefficient, bool stereo)
    : iPoleQ15(int16_t(int(coefficient * 32768.0f))),
      iGainQ15(int16_t((int(coefficient * 32768.0f) >> 1) + 16384)),
      yStereo(stereo) {}

void DcInputFilter::filter(int16_t* samples, int bytes) {
    if (!samples || bytes <= 0) return;
    const int step = yStereo ? 2 : 1;
    const int count = bytes / 2;
    const int64_t a = iPoleQ15;
    const int64_t b = iGainQ15;
    int64_t xPrev = iLastInput;
    int64_t yPrev = iLastOutput;
    for (int i = 0; i < count; i += step) {
        const int64_t x = samples[i];
        const int64_t y = 2 * ((((x - xPrev) * b) >> 16) + ((a * yPrev) >> 16));
        samples[i] = int16_t(y > 32767 ? 32767 : (y < -32768 ? -32768 : y));
        xPrev = x;
        yPrev = y;
    }
    iLastInput = int32_t(xPrev);
    iLastOutput = int32_t(yPrev);
}
