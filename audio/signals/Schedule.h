#pragma once

#include <cstdint>

// A signal's play schedule, given in the wave-in clock and settled into a window of wave-out
// frame times that advances loop by loop. Copied by value (movie sprites keep a copy).
class Schedule {
public:
    // The frame time that never comes, inside a schedule: 2^62 - 1.
    static constexpr int64_t kNeverFrameTime = 0x3FFFFFFFFFFFFFFFLL;
    // The count that stands for "unlimited": 2^31 - 1.
    static constexpr int32_t kUnlimited = 2147483647;

    Schedule();

    // Settles the schedule (start 0: the earliest safe frame time; -1 or INT64_MAX: never;
    // counts of 0: unlimited). False for a late start (still scheduled, at the earliest safe
    // time) and for refused values (negative frames, gap, loops or maximum: nothing changes).
    // Called under the mixer's lock, so it logs nothing: the caller calls logRefusal before it
    // takes the lock.
    bool ySettle(int64_t startFrameTime, int loops, int sourceStartFrame, int framesToPlay, int gapFrames,
                 int maxFrames);
    // Logs why ySettle would refuse these values; true when it would.
    static bool logRefusal(int framesToPlay, int gapFrames, int loops, int maxFrames);
    void resetCounters();

    bool yPlaying = false;
    int64_t iiScheduledStartFrameTime = 0;
    int64_t iiStartFrameTime = 0;
    int32_t iLateFrames = 0;
    int32_t iLoops = 1;
    int32_t iSourceStartFrame = 0;
    int32_t iLoopFramesToPlay = 0;
    int32_t iGapFrames = 0;
    int32_t iMaxFrames = 0;
    int64_t iiWaveOutLoopStartFrameTime = kNeverFrameTime;
    int64_t iiWaveOutLoopEndFrameTime = kNeverFrameTime;
    int64_t iiWaveOutStartFrameTime = kNeverFrameTime;
    int32_t iLoopsLeft = 0;
    int32_t iLoopsDone = 0;
    int32_t iFramesRemaining = 0;
    int32_t iFramesPlayed = 0;
    // Whether the last ySettle settled the schedule (on time or late) rather than refusing it.
    bool ySetAccepted = false;
};

// Clamps a 64-bit frame count into the signed 32-bit range.
inline int32_t clampToInt32(int64_t v) {
    return v > 2147483647LL ? 2147483647 : v < -2147483648LL ? int32_t(-2147483647 - 1) : int32_t(v);
}
