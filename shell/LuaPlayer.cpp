/*
 * Runs the application in a loop, with a new AppDelegate for each pass, until a run ends without a
 * relaunch request. A relaunch clears yQuitWhenRunEnds and ends the director; run then cleans up
 * and starts again, after a growing delay when scripts keep failing early. The counters live
 * outside the passes, and the services that span them are shut down in the destructor.
 */
#include "shell/LuaPlayer.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "engine/CCApplication.h"
#include "engine/CCDirector.h"
#include "engine/CCLog.h"
#include "engine/CCRelaunchCaches.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"
#include "engine/lua/ScriptHandlerMgr.h"
#include "shell/AppDelegate.h"
#include "shell/base/NUV_FileUtils.h"
#include "shell/base/Subsystems.h"

namespace {
LuaPlayer* instance = nullptr;
int failedStarts = 0;
int runs = 0;
bool scriptErrorThisRun = false;
double backoffScale = 1.0;
}  // namespace

LuaPlayer* LuaPlayer::getInstance() {
    if (!instance) instance = new LuaPlayer();
    return instance;
}

void LuaPlayer::destroyInstance() {
    if (!instance) return;
    LuaPlayer* p = instance;
    // Cleared before the release, so that code running during destruction cannot get the dying
    // object through it.
    instance = nullptr;
    p->release();
}

int LuaPlayer::failedStartsInARow() { return failedStarts; }
int LuaPlayer::runCount() { return runs; }
void LuaPlayer::setBackoffScaleForTests(double scale) { backoffScale = scale; }
void LuaPlayer::noteScriptError() { scriptErrorThisRun = true; }

double LuaPlayer::nextStartDelaySeconds() {
    if (failedStarts < 3) return 0;
    // Doubles from the third failure on: 3 gives 1 s, 4 gives 2 s, 7 gives 16 s, and 8 would give
    // 32 s but is capped at 30.
    double d = std::ldexp(1.0, failedStarts - 3);
    return d > 30 ? 30 : d;
}

void LuaPlayer::waitBeforeStart() {
    double delay = nextStartDelaySeconds() * backoffScale;
    if (delay <= 0) return;
    cocos2d::log("Scripts failed to start %d times in a row: waiting %.1f s", failedStarts, delay);
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
}

int LuaPlayer::run() {
    if (NUV_FileUtils::getInstance()->resourceFileExistsAtThisSubpath("_console")) {
        // Standard streams are already the terminal's: make the output line by line.
        setvbuf(stdout, nullptr, _IOLBF, 0);
        setvbuf(stderr, nullptr, _IOLBF, 0);
    }
    for (;;) {
        // Set anew for each pass; the loop ends after this run unless relaunch clears it.
        yQuitWhenRunEnds = true;
        scriptErrorThisRun = false;
        ++runs;
        auto start = std::chrono::steady_clock::now();
        auto* delegate = new AppDelegate();
        cocos2d::Application::getInstance()->run();
        // Settings a failed write left unwritten get another try at every run's end.
        cocos2d::UserDefault::getInstance()->writeUnwritten();
        // Its sound clean-up comes before the delegate's destructor ends the audio engine.
        purgeRelaunchCaches();
        delete delegate;
        cocos2d::RenderState::initialize();

        double lasted = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A script error in a run shorter than 2 s counts as a failed start, and a run of at least
        // 10 s clears the count. Other runs leave it alone: after two failures, a 5 s run keeps it
        // at 2.
        if (scriptErrorThisRun && lasted < 2.0)
            ++failedStarts;
        else if (lasted >= 10.0)
            failedStarts = 0;
        if (yQuitWhenRunEnds) break;
        waitBeforeStart();
    }
    return 0;
}

void LuaPlayer::relaunch(bool yDestroyGlView) {
    if (!cocos2d::MainThread::isMainThread()) {
        cocos2d::MainThread::post([yDestroyGlView] {
            // The director may be gone by the time this runs; a late request is then dropped.
            if (cocos2d::Director::hasInstance()) relaunch(yDestroyGlView);
        });
        return;
    }
    Subsystems::get().destroyHttpObject();
    // Cleared before the director is told to end, because run reads it once the run is over.
    getInstance()->yQuitWhenRunEnds = false;
    cocos2d::Application::yDestroyGlViewOnRelaunch = yDestroyGlView;
    cocos2d::Director::getInstance()->end();
}

void LuaPlayer::purgeRelaunchCaches() {
    Subsystems::get().soundCleanUpForRelaunch();
    cocos2d::Sprite3DCache::destroyInstance();
    cocos2d::Sprite3DMaterial::releaseBuiltInMaterial();
    cocos2d::Sprite3DMaterial::releaseCachedMaterial();
    cocos2d::GLProgramStateCache::destroyInstance();
}

LuaPlayer::~LuaPlayer() {
    cocos2d::ScriptHandlerMgr::destroyInstance();
    Subsystems::get().webViewDestroyInstance();
    Subsystems::get().soundDestroyInstance();
    // The listener is stopped and joined before its object goes; what it handed to the main
    // thread has no run to go to any more.
    Subsystems::get().stopHttpServer();
    cocos2d::MainThread::discardPending();
}

int runLuaPlayer() {
    int r = LuaPlayer::getInstance()->run();
    // Reached only after the loop has ended, so a relaunch does not go through the destructor and
    // its shutdown of services.
    LuaPlayer::destroyInstance();
    return r;
}
