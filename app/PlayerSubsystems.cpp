#include "app/PlayerSubsystems.h"

#include <cstdlib>

#include "audio/SoundObject.h"
#include "audio/devices/VirtualMicrophone.h"
#include "audio/media/FfmpegFile.h"
#include "bindings/NuvModule.h"
#include "browser/BrowserComms.h"
#include "browser/CcHttpObject.h"
#include "browser/LocalHttpServer.h"
#include "browser/WebViewLayer.h"
#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "shell/CcGlobal.h"
#include "shell/LuaPlayer.h"

PlayerSubsystems::PlayerSubsystems() {
    // The capture of the virtual device takes the WAV named by NUV_VIRTUAL_MIC_WAV, if any.
    injectVirtualMicrophoneFromEnvironment();
}

PlayerSubsystems::~PlayerSubsystems() {
    // The exit path has stopped the server; later calls find the implementation that does nothing.
    if (&Subsystems::get() == this) Subsystems::install(nullptr);
}

void PlayerSubsystems::startHttpServer() {
    if (poHttpServer) return;
    // NUV_BROWSER_PORT moves the server off 9123; 0 takes any free port (tests run players
    // beside each other and beside a real one).
    if (const char* p = std::getenv("NUV_BROWSER_PORT")) {
        char* end = nullptr;
        const long port = std::strtol(p, &end, 10);
        if (end != p && end && *end == '\0' && port >= 0 && port < 65536)
            LocalHttpServer::setListenPort(static_cast<unsigned short>(port));
    }
    poHttpServer = new LocalHttpServer();
    poHttpServer->listenOnTCP(9400);
}

void PlayerSubsystems::stopHttpServer() {
    delete poHttpServer;  // stops and joins the listener
    poHttpServer = nullptr;
}

void PlayerSubsystems::registerScriptModules(lua_State* L) { registerNuvScriptModules(L); }

void PlayerSubsystems::createHttpObject() { CcHttpObject::getInstance(); }

void PlayerSubsystems::destroyHttpObject() { CcHttpObject::destroyInstance(); }

void PlayerSubsystems::setScriptTypeFromBrowserString() {
    if (BrowserComms* comms = BrowserComms::getInstance()) comms->setScriptTypeFromBrowserString();
}

// The facade survives relaunches; between runs its signals go, at exit the facade.
void PlayerSubsystems::soundCleanUpForRelaunch() { SoundObject::cleanUpForRelaunch(); }

void PlayerSubsystems::soundDestroyInstance() { SoundObject::destroyInstance(); }

void PlayerSubsystems::waveInDidEnterBackground() { SoundObject::waveInDidEnterBackground(); }

void PlayerSubsystems::waveInWillEnterForeground() { SoundObject::waveInWillEnterForeground(); }

void PlayerSubsystems::webViewDestroyInstance() { WebViewLayer::destroyInstance(); }

void PlayerSubsystems::restartNoteDetection() { SoundObject::restartNoteDetection(); }

void PlayerSubsystems::requestRelaunch(bool destroyGlView) {
    LuaPlayer::relaunch(destroyGlView, "asked for by the browser page (a new script)");
}

void PlayerSubsystems::restoreMinimisedWindow() {
    auto* view = dynamic_cast<cocos2d::GLViewImpl*>(cocos2d::Director::getInstance()->getOpenGLView());
    if (view && view->isIconified()) CcGlobal::restoreWindow(0);
}

// The static queries open the path as given (no data-path prefix).
double PlayerSubsystems::mediaFileSecondsDuration(const std::string& path) {
    return FfmpegFile::ffGetFileSecondsDuration(path.c_str());
}

cocos2d::Size PlayerSubsystems::mediaFileVideoSize(const std::string& path) {
    return FfmpegFile::getFileVideoSize(path.c_str());
}
