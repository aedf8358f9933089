#include <string>

#include "shell/LuaPlayer.h"
#include "shell/SubsystemHooks.h"
#include "shell/base/CcGlobal.h"
#include "shell/base/PostedMessage.h"

namespace {
bool inForeground = true;
bool groundChanged = false;
std::string sScriptError;
}  // namespace

void CcGlobal::applicationDidEnterBackground() {
    if (inForeground) {
        groundChanged = true;
        inForeground = false;
    }
    postMessage(eDidEnterBackground, 0);
    if (SubsystemHooks::waveInDidEnterBackground) SubsystemHooks::waveInDidEnterBackground();
}

void CcGlobal::applicationWillEnterForeground() {
    groundChanged = true;
    inForeground = true;
    postMessage(eWillEnterForeground, 0);
    if (SubsystemHooks::waveInWillEnterForeground) SubsystemHooks::waveInWillEnterForeground();
}

bool CcGlobal::getInForeground() { return inForeground; }

bool CcGlobal::getAndResetGroundChanged() {
    bool changed = groundChanged;
    groundChanged = false;
    return changed;
}

void CcGlobal::relaunch() { LuaPlayer::relaunch(true); }

void CcGlobal::cleanUpForRelaunch() { LuaPlayer::purgeRelaunchCaches(); }

std::string CcGlobal::getAndResetScriptError() {
    std::string s;
    s.swap(sScriptError);
    return s;
}
