/*
 * Queues code/value records from several threads and turns them into log lines at the next drain.
 * A post only copies its record into the current buffer under postedMutex. handlePostedMessages
 * swaps the two buffers under that lock, then formats and handles the taken records with the lock
 * released. Both buffers are fixed arrays, so posting never allocates, and a full queue refuses
 * new records instead of growing.
 */
#include "shell/base/CcGlobalPostedMessages.h"

#include <cstdio>
#include <mutex>

#include "engine/CCLog.h"
#include "shell/base/Subsystems.h"

namespace {

// Posts go to one of two fixed buffers under postedMutex, which the drain holds only to swap in
// the other: a poster (an audio callback among them) never waits on an allocation or a log line.
std::mutex postedMutex;
PostedMessage postedBuffers[2][kPostedMessageCapacity];
PostedMessage* postedMessages = postedBuffers[0];
int postedCount = 0;
// One drain at a time: it reads the buffer it took until the next drain swaps it back in.
std::mutex drainMutex;

// One row per message code. The flag must agree with the conversion in the text, because
// postedMessageText picks the argument type from it.
struct CodeText {
    const char* text;
    bool wide;  // "%lld" takes the whole value; "%i" its low 32 bits
};

// Indexed directly by message code, so the rows must stay in the order of the enum. A text without
// a conversion simply ignores the value it is given.
const CodeText kTexts[eNoOfPostedMessageCodes] = {
    {"Wavein callback no:  %i ", false},
    {"Waveout callback no:  %i ", false},
    {"eWaveInCallbackIgnored", false},
    {"eWaveOutCallbackIgnored", false},
    {"eWaveInOverflow", false},
    {"eWaveOutOverflow", false},
    {"iiFreeFrameLive mod frames is %i more than pbFreeLive", false},
    {"iiToProcessFrame mod frames is %i more than pbToProcess", false},
    {"eWaveInNativeBufferFramesNotify:  %i ", false},
    {"eWaveOutNativeBufferFramesNotify:  %i ", false},
    {nullptr, false},  // the overflow marker is logged with the fallback text
    {"eConcurrentMixerCall on waveout. %i", false},
    {"eFreeFramesUnequal: %i", false},
    {"eToProcessFramesUnequal: %i", false},
    {"eFriggedToProcessFramesUnequal: %i", false},
    {"eLessThaniMinFramesInWaveInBlockToProcess: %i", false},
    {"eWaveInFramesAdjust: %i", false},
    {"eWaveOutFramesAdjust: %i", false},
    {"Second arg: %i", false},
    {"eDisplayWaveInAheadOfWaveOutFrames: %i", false},
    {"eConsecutiveWaveinCallbacks: %i", false},
    {"eConsecutiveWaveoutCallbacks: %i", false},
    {"eWaveinCallbackInterval: %i", false},
    {"eWaveoutCallbackInterval: %i", false},
    {"eSignalScheduledTooEarly by (frames): %lld", true},
    {"eWaveinNativeHardwareBufferSearchFrameResult: %i", false},
    {"eWaveoutNativeHardwareBufferSearchFrameResult: %i", false},
    {"eDebugMessage: %lld", true},
    {"eNegativeUsAfterWaveoutCallback: %i", false},
    {"eIllegalConcurrentEoSearches: %i", false},
    {"eIllegalInuMsg: %i", false},
    {"eWinOutMmError: %i", false},
    {"Illegal waveout umsg %i", false},
    {"eWaveInCompoundCallback:  %i ", false},
    {"eWaveOutCompoundCallback:  %i ", false},
    {"eEnqueueOutResultBufferInsufficient", false},
    {"eEnqueueOutResultParameterInvalid", false},
    {"eUnknownEnqueueOutError", false},
    {"eBadBufferQueue", false},
    {"eDidEnterBackground", false},
    {"eWillEnterForeground", false},
};

}  // namespace

namespace {

// Appends count records in a row (under postedMutex), or none and marks the overflow.
bool appendLocked(const PostedMessage* records, int count) {
    // A pair is checked as a whole before anything is written, so it is never split by a lack of
    // room.
    if (postedCount + count <= kPostedMessageCapacity) {
        for (int i = 0; i < count; ++i) postedMessages[postedCount++] = records[i];
        return true;
    }
    // With a full queue the marker replaces the newest record and postedCount stays as it is, so
    // the drain logs the marker last.
    postedMessages[kPostedMessageCapacity - 1].code = ePostedMessagesOverflow;
    postedMessages[kPostedMessageCapacity - 1].value = 0;
    return false;
}

}  // namespace

bool CcGlobal::postMessage(int code, int64_t value) {
    const PostedMessage record{code, value};
    std::lock_guard<std::mutex> lock(postedMutex);
    return appendLocked(&record, 1);
}

bool CcGlobal::postMessagePair(int code, int64_t value, int secondCode, int64_t secondValue) {
    const PostedMessage records[2] = {{code, value}, {secondCode, secondValue}};
    std::lock_guard<std::mutex> lock(postedMutex);
    return appendLocked(records, 2);
}

const char* CcGlobal::postedMessageFormat(int code) {
    return code >= 0 && code < eNoOfPostedMessageCodes ? kTexts[code].text : nullptr;
}

std::string CcGlobal::postedMessageText(PostedMessage record) {
    char buf[2000];
    // The range check must come before the lookup, since a code can be any int. Codes outside the
    // table and rows with a null text share the fallback line.
    const CodeText* t = (record.code >= 0 && record.code < eNoOfPostedMessageCodes) ? &kTexts[record.code] : nullptr;
    if (!t || !t->text) {
        snprintf(buf, sizeof buf, "undefined message %i", record.code);
    } else if (t->wide) {
        snprintf(buf, sizeof buf, t->text, static_cast<long long>(record.value));
    } else {
        // Keeps the low 32 bits and reads them as signed: 4294967295 prints as -1, and 4294967301
        // prints as 5.
        snprintf(buf, sizeof buf, t->text, static_cast<int>(static_cast<uint32_t>(record.value)));
    }
    return buf;
}

void CcGlobal::handlePostedMessage(PostedMessage record) {
    // Runs with drainMutex held but postedMutex free, so the restart may post new messages but
    // must not call handlePostedMessages.
    if (record.code == eWaveInOverflow || record.code == eWaveOutOverflow) Subsystems::get().restartNoteDetection();
    cocos2d::log("Posted: %s", postedMessageText(record).c_str());
}

void CcGlobal::handlePostedMessages() {
    std::lock_guard<std::mutex> drain(drainMutex);
    const PostedMessage* taken;
    int n;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        taken = postedMessages;
        n = postedCount;
        // Records posted from here on go to the other buffer and wait for the next drain.
        // drainMutex keeps a second drain from swapping this buffer back to the posters while it
        // is still being read.
        postedMessages = taken == postedBuffers[0] ? postedBuffers[1] : postedBuffers[0];
        postedCount = 0;
    }
    for (int i = 0; i < n; ++i) handlePostedMessage(taken[i]);
}
