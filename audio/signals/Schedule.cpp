#include "audio/signals/Schedule.h"

#include <algorithm>

#include "audio/signals/SignalHost.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Logging.h"

Schedule::Schedule() = default;

bool Schedule::logRefusal(int framesToPlay, int gap, int loops, int maxFrames) {
    if (framesToPlay < 0) {
        logMessage(2, "Negative frames to play!");
        return true;
    }
    // A negative gap would keep the loop window from moving on; negative loops or a negative
    // maximum cannot mean anything. Refused like negative frames.
    if (gap < 0) {
        logMessage(2, "Negative gap frames: %i!", gap);
        return true;
    }
    if (loops < 0) {
        logMessage(2, "Negative loops: %i!", loops);
        return true;
    }
    if (maxFrames < 0) {
        logMessage(2, "Negative max frames: %i!", maxFrames);
        return true;
    }
    return false;
}

bool Schedule::ySettle(int64_t start, int loops, int sourceStart, int framesToPlay, int gap, int maxFrames) {
    ySetAccepted = false;
    if (framesToPlay < 0 || gap < 0 || loops < 0 || maxFrames < 0) return false;
    SignalHost* host = getSignalHost();
    const int64_t earliest = host ? host->getEarliestSafeFrameTimeForSoundOutput() : 0;

    if (start == 0) {
        start = earliest;
    } else if (start == -1 || start >= kNeverFrameTime) {
        start = kNeverFrameTime;  // at or past never is never
    }
    iSourceStartFrame = sourceStart;

    bool result = true;
    if (start < earliest) {
        // A start before any frame time there can be is as late as a frame count can say.
        int64_t late = 0;
        if (__builtin_sub_overflow(earliest, start, &late)) late = INT64_MAX;
        iLateFrames = clampToInt32(late);
        CcGlobal::postMessage(eSignalScheduledTooEarly, late);
        start = earliest;
        result = false;
    }
    iiScheduledStartFrameTime = iiStartFrameTime = start;
    iLoopFramesToPlay = framesToPlay == 0 ? kUnlimited : framesToPlay;
    // Never stays never in the wave-out clock too.
    iiWaveOutLoopStartFrameTime = iiWaveOutStartFrameTime = start >= kNeverFrameTime ? kNeverFrameTime
                                                            : host ? host->iiConvertWaveInToWaveOutFrameTime(start)
                                                                   : start;
    iMaxFrames = maxFrames == 0 ? kUnlimited : maxFrames;
    iGapFrames = gap;
    iLoops = loops == 0 ? kUnlimited : loops;
    if (loops == 0) {
        iFramesRemaining = kUnlimited;
    } else {
        // At most 2^31 x 2^32: fits in 64 bits without wrapping.
        iFramesRemaining = clampToInt32(int64_t(iLoops) * (int64_t(iLoopFramesToPlay) + iGapFrames));
    }
    iFramesRemaining = std::min(iFramesRemaining, iMaxFrames);
    iiWaveOutLoopEndFrameTime = iiWaveOutLoopStartFrameTime + std::min(iLoopFramesToPlay, iFramesRemaining);
    iLoopsDone = 0;
    iFramesPlayed = 0;
    iLoopsLeft = iLoops;
    ySetAccepted = true;
    return result;
}

void Schedule::resetCounters() {
    iLoopsDone = 0;
    iFramesPlayed = 0;
}
