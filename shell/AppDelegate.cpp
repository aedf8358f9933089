/*
 * Turns the engine's application callbacks into calls on the program's own services. A launch
 * prepares the globals, frame capture, the HTTP object and the script type before Lua may start.
 * On the way to the background and back, the director's animation and the music are stopped or
 * restarted first, and then CcGlobal records the change.
 */
#include "shell/AppDelegate.h"

#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCRelaunchCaches.h"
#include "shell/CcGlobal.h"
#include "shell/FrameCapture.h"
#include "shell/LuaStart.h"
#include "shell/base/AppGlobals.h"
#include "shell/base/Subsystems.h"

AppDelegate::~AppDelegate() { cocos2d::SimpleAudioEngine::end(); }

void AppDelegate::initGLContextAttrs() {
    cocos2d::GLContextAttrs attrs;
    attrs.redBits = attrs.greenBits = attrs.blueBits = attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    cocos2d::GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching() {
    CcGlobal::init();
    installFrameCaptureFromEnvironment();
    Subsystems::get().createHttpObject();
    Subsystems::get().setScriptTypeFromBrowserString();
    // With a script type other than 1 no Lua engine is started here, yet the launch still reports
    // success.
    if (scriptType == 1) startLuaEngine();
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    cocos2d::Director::getInstance()->stopAnimation();
    cocos2d::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
    CcGlobal::applicationDidEnterBackground();
}

void AppDelegate::applicationWillEnterForeground() {
    cocos2d::Director::getInstance()->startAnimation();
    cocos2d::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    CcGlobal::applicationWillEnterForeground();
}
