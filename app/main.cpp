// The entry point: builds the process-wide services, starts the browser link and runs the
// relaunch loop until the user closes the window.
#include "app/PlayerSubsystems.h"
#include "engine/CCFileUtils.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"
#include "platform/os/NamedMutex.h"
#include "shell/CcGlobal.h"
#include "shell/LuaPlayer.h"
#include "shell/LuaStart.h"
#include "shell/base/Clocks.h"

namespace {
// Built before main runs and held until the process ends: a second copy of the program sees
// that the name already exists (the program still starts; the scripts decide).
struct SingleInstanceMutex {
    nuvos::NamedMutex mutex;
    SingleInstanceMutex() {
        CcGlobal::setSingleInstanceMutexError(mutex.create("Global\\{719967F0-DCC6-49b5-9C61-DE91175C3187}"));
    }
} singleInstanceMutex;
}  // namespace

int main() {
    cocos2d::MainThread::init();
    initClocks();  // the microsecond clock's origin
    cocos2d::FileUtils::getInstance();
    cocos2d::UserDefault::getInstance();
    installScriptHost();
    // Lives until the process ends: the player's exit path (after runLuaPlayer) still reaches it.
    static PlayerSubsystems subsystems;
    Subsystems::install(&subsystems);
    subsystems.startHttpServer();
    return runLuaPlayer();
}
