#pragma once

#include <cstdint>

// A small timing record: processor cycles and milliseconds between start and stop.
struct Stopwatch {
    int64_t iiStartCycles = 0;
    int64_t iiStopCycles = 0;
    int64_t iiElapsedCycles = 0;
    int64_t iiStartMs = 0;
    int64_t iiStopMs = 0;
    int64_t iiElapsedMs = 0;

    // Zeroes the elapsed values and reads both clocks; returns the start cycles.
    int64_t start();
    // Reads both clocks, stores the differences; returns the elapsed cycles.
    int64_t stop();
};
