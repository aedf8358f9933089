/*
 * Brackets a stretch of work with two clock readings and keeps the differences.
 */
#include "audio/Stopwatch.h"

#include "shell/base/Clocks.h"

int64_t Stopwatch::start() {
    iiElapsedCycles = 0;
    iiElapsedMs = 0;
    iiStartCycles = int64_t(readTimestampCounter());
    iiStartMs = int64_t(msClock());
    return iiStartCycles;
}

int64_t Stopwatch::stop() {
    iiStopCycles = int64_t(readTimestampCounter());
    iiStopMs = int64_t(msClock());
    iiElapsedCycles = iiStopCycles - iiStartCycles;
    // Unsigned 32-bit subtraction gives the right span even across a counter wrap.
    iiElapsedMs = int64_t(uint32_t(iiStopMs - iiStartMs));
    return iiElapsedCycles;
}
