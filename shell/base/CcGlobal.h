#pragma once

#include <cstdint>
#include <string>

#include "shell/base/PostedMessage.h"

// Static services for the program and its scripts. The posted-message queue lives in the
// shell's base library (every subsystem posts); the window, application and GL services are
// defined by the shell library above it.
class CcGlobal {
public:
    // Posted-message queue: appends from any thread, drained by the scripts on the main thread.
    static bool postMessage(int code, int64_t value);
    static void handlePostedMessages();
    static void handlePostedMessage(PostedMessage record);
    // The text a record is logged with (inside "Posted: %s").
    static std::string postedMessageText(PostedMessage record);
    // Called for codes 4 and 5 while draining: restarts note detection when a sound facade
    // exists. Installed by the audio subsystem; null when there is none.
    static void (*onNoteDetectionRestart)();

    // Application services (defined by the shell library).
    static void init();
    static void applicationDidEnterBackground();
    static void applicationWillEnterForeground();
    static bool getInForeground();
    static bool getAndResetGroundChanged();
    static void relaunch();
    static void cleanUpForRelaunch();
    static std::string getAndResetScriptError();
};
