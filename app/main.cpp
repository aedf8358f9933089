// The entry point: builds the process-wide services, starts the browser link and runs the
// relaunch loop until the user closes the window.
#include "app/SubsystemWiring.h"
#include "engine/CCFileUtils.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"
#include "shell/LuaPlayer.h"
#include "shell/LuaStart.h"
#include "shell/SubsystemHooks.h"
#include "shell/base/AppGlobals.h"
#include "shell/base/Clocks.h"

int main() {
    cocos2d::MainThread::init();
    initClocks();  // the microsecond clock's origin
    cocos2d::FileUtils::getInstance();
    cocos2d::UserDefault::getInstance();
    installScriptHost();
    requestRelaunchHook = [](bool yDestroyGlView) { LuaPlayer::relaunch(yDestroyGlView); };
    wireSubsystems();
    if (SubsystemHooks::startHttpServer) SubsystemHooks::startHttpServer();
    return runLuaPlayer();
}
