#pragma once

#include <chrono>

#include "engine/CCRef.h"

// Runs the engine application again and again, so that the whole application can restart
// ("relaunch") without the process ending.
class LuaPlayer : public cocos2d::Ref {
public:
    static LuaPlayer* getInstance();
    static void destroyInstance();
    ~LuaPlayer() override;

    // The relaunch loop; returns 0.
    int run();
    // Ends the current run after its frame and starts a new one. From another thread the
    // request is handed to the main thread. Several requests in one run are one; the first
    // one's cause ("asked for by the scripts") goes into the relaunch's log line.
    static void relaunch(bool yDestroyGlView);
    static void relaunch(bool yDestroyGlView, const char* cause);
    // Clean-up between runs.
    static void purgeRelaunchCaches();
    // A script error ended (or will end) the current run; counts towards the start back-off.
    static void noteScriptError();

    bool yQuitWhenRunEnds = true;

    // Back-off after failed starts: runs that end through a script error within 2 s of their
    // start. After 3 in a row the next start waits 1 s, doubling to at most 30 s; any other run
    // (one of 2 s or more, or one that ends without a script error) resets the count.
    static int failedStartsInARow();
    static double nextStartDelaySeconds();
    // Tests shorten the waits by this factor (1 = real waits).
    static void setBackoffScaleForTests(double scale);
    // Number of runs started by this process.
    static int runCount();

private:
    LuaPlayer() = default;
    void waitBeforeStart(double lastedSeconds);
};

// Runs the LuaPlayer and destroys it; returns what run returned.
int runLuaPlayer();
