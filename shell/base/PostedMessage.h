/*
 * Defines the record for posted messages, a 32-bit code with one 64-bit value, together with its
 * codes and a capacity constant. The codes count up from 0 in order of declaration, so inserting
 * or moving one renumbers those after it.
 */
#pragma once

#include <cstdint>

enum PostedMessageCode : int32_t {
    eWaveInCallbackNo = 0,
    eWaveOutCallbackNo,
    eWaveInCallbackIgnored,
    eWaveOutCallbackIgnored,
    eWaveInOverflow,
    eWaveOutOverflow,
    eFreeFrameLiveAhead,
    eToProcessFrameAhead,
    eWaveInNativeBufferFramesNotify,
    eWaveOutNativeBufferFramesNotify,
    ePostedMessagesOverflow,
    eConcurrentMixerCall,
    eFreeFramesUnequal,
    eToProcessFramesUnequal,
    eFriggedToProcessFramesUnequal,
    eLessThaniMinFramesInWaveInBlockToProcess,
    eWaveInFramesAdjust,
    eWaveOutFramesAdjust,
    eSecondArg,
    eDisplayWaveInAheadOfWaveOutFrames,
    eConsecutiveWaveinCallbacks,
    eConsecutiveWaveoutCallbacks,
    eWaveinCallbackInterval,
    eWaveoutCallbackInterval,
    eSignalScheduledTooEarly,
    eWaveinNativeHardwareBufferSearchFrameResult,
    eWaveoutNativeHardwareBufferSearchFrameResult,
    eDebugMessage,
    eNegativeUsAfterWaveoutCallback,
    eIllegalConcurrentEoSearches,
    eIllegalInuMsg,
    eWinOutMmError,
    eIllegalWaveOutUMsg,
    eWaveInCompoundCallback,
    eWaveOutCompoundCallback,
    eEnqueueOutResultBufferInsufficient,
    eEnqueueOutResultParameterInvalid,
    eUnknownEnqueueOutError,
    eBadBufferQueue,
    eDidEnterBackground,
    eWillEnterForeground,
    /* Must stay last: its value is the number of real codes, which run from 0 to one below it. */
    eNoOfPostedMessageCodes
};

struct PostedMessage {
    /* A plain integer, not the enum type, so the compiler does not keep it within the known codes. */
    int32_t code;
    int64_t value;
};

constexpr int kPostedMessageCapacity = 4096;
