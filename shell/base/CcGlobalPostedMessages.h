#pragma once

#include <cstdint>
#include <string>

#include "shell/base/PostedMessage.h"

// The posted-message queue of CcGlobal: every subsystem posts (the audio callbacks among them),
// the scripts drain it on the main thread. The rest of CcGlobal, the window, application and GL
// services, is declared in shell/CcGlobal.h.
namespace CcGlobal {

// Appends from any thread; false (and the last entry becomes ePostedMessagesOverflow) when the
// queue is full.
bool postMessage(int code, int64_t value);
// Appends two records that belong together (a value and its second argument) as one unit: no
// other thread's record comes between them. Neither is appended when there is no room for both
// (false; the last entry becomes ePostedMessagesOverflow).
bool postMessagePair(int code, int64_t value, int secondCode, int64_t secondValue);
// Drains the queue on the main thread, logging each record as "Posted: <text>".
void handlePostedMessages();
// Logs one record; eWaveInOverflow and eWaveOutOverflow also restart note detection
// (Subsystems::restartNoteDetection).
void handlePostedMessage(PostedMessage record);
// The text a record is logged with (inside "Posted: %s").
std::string postedMessageText(PostedMessage record);
// The format of a code's text (its value goes where "%i" or "%lld" stands); null for a code
// that has none (the overflow marker, codes outside the list).
const char* postedMessageFormat(int code);

}  // namespace CcGlobal
