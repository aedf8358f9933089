#include "app/SubsystemWiring.h"

#include <cstdlib>
#include <string>

#include "audio/SoundObject.h"
#include "audio/devices/VirtualMicrophone.h"
#include "bindings/NuvModule.h"
#include "browser/BrowserComms.h"
#include "browser/CcHttpObject.h"
#include "browser/LocalHttpServer.h"
#include "browser/WebViewLayer.h"
#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "shell/SubsystemHooks.h"
#include "shell/base/CcGlobal.h"

namespace {

// The browser link's server: made before the first run, stopped and joined at exit.
LocalHttpServer* httpServer = nullptr;

void startHttpServer() {
    if (httpServer) return;
    // NUV_BROWSER_PORT moves the server off 9123 (tests run beside a real player).
    if (const char* p = std::getenv("NUV_BROWSER_PORT")) {
        char* end = nullptr;
        const long port = std::strtol(p, &end, 10);
        if (end && *end == '\0' && port > 0 && port < 65536) LocalHttpServer::setListenPort(static_cast<unsigned short>(port));
    }
    httpServer = new LocalHttpServer();
    httpServer->listenOnTCP(9400);
}

void stopHttpServer() {
    delete httpServer;  // stops and joins the listener
    httpServer = nullptr;
}

void restoreMinimisedWindow() {
    auto* view = dynamic_cast<cocos2d::GLViewImpl*>(cocos2d::Director::getInstance()->getOpenGLView());
    if (view && view->isIconified()) CcGlobal::restoreWindow(0);
}

}  // namespace

void wireSubsystems() {
    // Module nuv on every new Lua state: the classes, then the hand-written part.
    SubsystemHooks::registerScriptModules = &registerNuvScriptModules;

    // The browser link.
    SubsystemHooks::startHttpServer = &startHttpServer;
    SubsystemHooks::stopHttpServer = &stopHttpServer;
    SubsystemHooks::createHttpObject = [] { CcHttpObject::getInstance(); };
    SubsystemHooks::destroyHttpObject = [] { CcHttpObject::destroyInstance(); };
    SubsystemHooks::setScriptTypeFromBrowserString = [] {
        if (BrowserComms* comms = BrowserComms::getInstance()) comms->setScriptTypeFromBrowserString();
    };
    SubsystemHooks::webViewDestroyInstance = [] { WebViewLayer::destroyInstance(); };
    BrowserComms::restoreWindowHook = &restoreMinimisedWindow;

    // Sound: the facade survives relaunches; between runs its signals go, at exit the facade.
    // (On the virtual device the running program uses its threaded mode with the real clock.)
    injectVirtualMicrophoneFromEnvironment();
    SubsystemHooks::soundCleanUpForRelaunch = &SoundObject::cleanUpForRelaunch;
    SubsystemHooks::soundDestroyInstance = &SoundObject::destroyInstance;
    SubsystemHooks::waveInDidEnterBackground = &SoundObject::waveInDidEnterBackground;
    SubsystemHooks::waveInWillEnterForeground = &SoundObject::waveInWillEnterForeground;
    CcGlobal::onNoteDetectionRestart = &SoundObject::restartNoteDetection;
}
