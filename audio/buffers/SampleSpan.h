#pragma once

#include <cstdint>

// A read-only run of 16-bit PCM sample frames, interleaved left first when stereo: what the
// analyses and file writers take instead of a whole buffer. An empty span (no data, 0 frames)
// stands for a buffer without memory.
struct SampleSpan {
    const int16_t* data = nullptr;
    int64_t frames = 0;
    int channels = 1;
    int rate = 0;

    int64_t samples() const { return frames * channels; }
    bool empty() const { return !data || frames <= 0; }
};
