#include "shell/LuaPlayer.h"

#include <cmath>
#include <cstdio>
#include <string>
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
std::string relaunchCause;  // of the first relaunch request of the run
double backoffScale = 1.0;

// A run that ends through a script error this soon after its start is a failed start.
constexpr double kFailedStartSeconds = 2.0;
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

void LuaPlayer::waitBeforeStart(double lastedSeconds) {
    const double delay = nextStartDelaySeconds() * backoffScale;
    char wait[64];
    if (delay > 0)
        snprintf(wait, sizeof wait, "waiting %.1f s", delay);
    else
        snprintf(wait, sizeof wait, "starting now");
    if (scriptErrorThisRun) {
        if (failedStarts > 0)
            cocos2d::log("Relaunch after a script error %.2f s into the run (failed start %d in a row): %s",
                         lastedSeconds, failedStarts, wait);
        else
            cocos2d::log("Relaunch after a script error %.2f s into the run (not a failed start): %s", lastedSeconds,
                         wait);
    } else {
        cocos2d::log("Relaunch %s %.2f s into the run: %s", relaunchCause.empty() ? "asked for" : relaunchCause.c_str(),
                     lastedSeconds, wait);
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
}

int LuaPlayer::run() {
    if (NUV_FileUtils::getInstance()->resourceFileExistsAtThisSubpath("_console")) {
        // Standard streams are already the terminal's: make the output line by line.
        setvbuf(stdout, nullptr, _IOLBF, 0);
        setvbuf(stderr, nullptr, _IOLBF, 0);
    }
    for (;;) {
        yQuitWhenRunEnds = true;
        scriptErrorThisRun = false;
        relaunchCause.clear();
        ++runs;
        auto start = std::chrono::steady_clock::now();
        auto* delegate = new AppDelegate();
        cocos2d::Application::getInstance()->run();
        const double lasted = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Settings a failed write left unwritten get another try at every run's end.
        cocos2d::UserDefault::getInstance()->writeUnwritten();
        purgeRelaunchCaches();
        delete delegate;
        cocos2d::RenderState::initialize();

        // Only failed starts in a row count: any other run, whatever ended it, resets the count.
        if (scriptErrorThisRun && lasted < kFailedStartSeconds)
            ++failedStarts;
        else
            failedStarts = 0;
        if (yQuitWhenRunEnds) break;
        waitBeforeStart(lasted);
    }
    return 0;
}

void LuaPlayer::relaunch(bool yDestroyGlView) { relaunch(yDestroyGlView, "asked for"); }

void LuaPlayer::relaunch(bool yDestroyGlView, const char* cause) {
    if (!cocos2d::MainThread::isMainThread()) {
        std::string text = cause ? cause : "";
        cocos2d::MainThread::post([yDestroyGlView, text] {
            if (cocos2d::Director::hasInstance()) relaunch(yDestroyGlView, text.c_str());
        });
        return;
    }
    if (relaunchCause.empty() && cause) relaunchCause = cause;
    Subsystems::get().destroyHttpObject();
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
