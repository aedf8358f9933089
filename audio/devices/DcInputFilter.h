#pragma once

#include <cstdint>

// Q15 one-pole high-pass that removes the DC offset of the captured input:
//   y[n] = 2 * (((x[n] - x[n-1]) * b) >> 16 + (a * y[n-1]) >> 16)
// ~ 0.9875 (x[n] - x[n-1]) + 0.975 y[n-1], with a = 0.975 in Q15 and b = (1 + a) / 2. The stored
// sample saturates to the 16-bit range; the state keeps the full-width output and carries over
// from call to call. In a stereo ring only the left samples are filtered.
class DcInputFilter {
public:
    DcInputFilter(float coefficient, bool stereo);

    // Filters the samples of bytes bytes in place.
    void filter(int16_t* samples, int bytes);

    int16_t iPoleQ15;
    int16_t iGainQ15;
    int32_t iLastOutput = 0;
    int32_t iLastInput = 0;
    bool yStereo;
};
