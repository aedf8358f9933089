/*
 * Offers the program's static services to Lua as one class without instances. The register
 * function maps script names to functions in CcGlobal, most of them bound directly so that their
 * C++ signatures decide what a script passes and receives. A few rows go through wrappers in the
 * unnamed namespace, which adjust an argument list or stand in for a call whose parameters Lua
 * cannot supply. The finished table goes to nuvb::registerClass inside a static spec.
 */
#include <typeinfo>

#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "engine/CCGLView.h"
#include "engine/CCSprite.h"
#include "shell/CcGlobal.h"

// Lua class CcGlobal: the program's static services, all static methods.

namespace {

// The view argument is an engine GL view object (nil gives no view).
void setWindowTitle(cocos2d::GLViewImpl* view, const std::string& title) { CcGlobal::setWindowTitle(view, title); }

// The argument is accepted and not used.
std::string chooseFileFromDisk(const std::string&) { return CcGlobal::chooseFileFromDisk(); }

// The record and the data pointer have no Lua form, so these never call anything.
void handlePostedMessage(nuvb::NoForm) {}
// The third parameter is a NoForm, which no Lua value can fill, so the 0 only satisfies the return
// type and is not a buffer id that a script could receive.
unsigned int initGlCoreBuffer4(unsigned int, int, nuvb::NoForm, unsigned int) { return 0; }
// This differs from the form above only by its trailing NoForm, so together they describe a call
// with four arguments and one with five.
unsigned int initGlCoreBuffer5(unsigned int, int, nuvb::NoForm, unsigned int, nuvb::NoForm) { return 0; }

}  // namespace

// There is no `new` row and every entry is static, so scripts call these functions on the class
// itself. switchToWindow and setWindowToForeground are two names for the same C++ function, so a
// change to that function reaches both.
int lua_register_nuv_CcGlobal(lua_State* L) {
    using nuvb::Static;
    // An entry without the CcGlobal:: prefix, such as &setWindowTitle, &chooseFileFromDisk or
    // &handlePostedMessage, names the wrapper above and not the function in CcGlobal. Adding the
    // prefix would bypass the wrapper and change what scripts may pass. Note the near twins:
    // handlePostedMessages reaches CcGlobal, while handlePostedMessage ends in an empty body. For
    // the rows bound directly, changing a parameter in CcGlobal changes the script's call too,
    // with no edit here to show it.
    static const nuvb::MethodSpec methods[] = {
        // Window, input and application state.
        {"closeWindow", Static<&CcGlobal::closeWindow>},
        {"minimizeWindow", Static<&CcGlobal::minimizeWindow>},
        {"restoreWindow", Static<&CcGlobal::restoreWindow>},
        {"hasFocus", Static<&CcGlobal::hasFocus>},
        {"setWindowToForeground", Static<&CcGlobal::setWindowToForeground>},
        {"switchToWindow", Static<&CcGlobal::setWindowToForeground>},
        {"moveWindow", Static<&CcGlobal::moveWindow>},
        {"setWindowPos", Static<&CcGlobal::setWindowPos>},
        {"getWindowRect", Static<&CcGlobal::getWindowRect>},
        {"getForegroundWindow", Static<&CcGlobal::getForegroundWindow>},
        {"setWindowTitle", Static<&setWindowTitle>},
        {"getScreenResolution", Static<&CcGlobal::getScreenResolution>},
        {"yControlPressed", Static<&CcGlobal::yControlPressed>},
        {"yShiftPressed", Static<&CcGlobal::yShiftPressed>},
        {"getInForeground", Static<&CcGlobal::getInForeground>},
        {"getAndResetGroundChanged", Static<&CcGlobal::getAndResetGroundChanged>},
        {"applicationDidEnterBackground", Static<&CcGlobal::applicationDidEnterBackground>},
        {"applicationWillEnterForeground", Static<&CcGlobal::applicationWillEnterForeground>},
        {"isAnotherInstanceRunning", Static<&CcGlobal::isAnotherInstanceRunning>},
        {"relaunch", Static<&CcGlobal::relaunch>},
        {"cleanUpForRelaunch", Static<&CcGlobal::cleanUpForRelaunch>},
        {"getAndResetScriptError", Static<&CcGlobal::getAndResetScriptError>},
        {"chooseFileFromDisk", Static<&chooseFileFromDisk>},
        {"getKnownFolderPath", Static<&CcGlobal::getKnownFolderPath>},
        {"getPlatformName", Static<&CcGlobal::getPlatformName>},
        {"getMsTime", Static<&CcGlobal::getMsTime>},
        {"getFfmpegVideoSecondsDuration", Static<&CcGlobal::getFfmpegVideoSecondsDuration>},
        {"getFfmpegVideoSize", Static<&CcGlobal::getFfmpegVideoSize>},
        {"setId", Static<&CcGlobal::setId>},
        {"setYliOmena", Static<&CcGlobal::setYliOmena>},
        {"initMyHttpClient", Static<&CcGlobal::initMyHttpClient>},
        {"getCversionNo", Static<&CcGlobal::getCversionNo>},
        {"isRelease", Static<&CcGlobal::isRelease>},
        {"isSimulator", Static<&CcGlobal::isSimulator>},
        // Posted messages.
        {"postMessage", Static<&CcGlobal::postMessage>},
        {"handlePostedMessages", Static<&CcGlobal::handlePostedMessages>},
        {"handlePostedMessage", Static<&handlePostedMessage>},
        // Clear colour, model view, rendering and capture.
        {"init", Static<&CcGlobal::init>},
        {"initModelView", Static<&CcGlobal::initModelView>},
        {"setLightPosition", Static<&CcGlobal::setLightPosition>},
        {"clearColor", Static<&CcGlobal::clearColor>},
        {"getClearColor", Static<&CcGlobal::getClearColor>},
        {"forceImmediateRender", Static<&CcGlobal::forceImmediateRender>},
        {"swapBuffers", Static<&CcGlobal::swapBuffers>},
        {"getScreenAsSprite", Static<&CcGlobal::getScreenAsSprite>},
        {"pushColor4F", Static<&CcGlobal::pushColor4F>},
        {"pushFloat", Static<&CcGlobal::pushFloat>},
        {"pushNormal3F", Static<&CcGlobal::pushNormal3F>},
        {"pushUint16_t", Static<&CcGlobal::pushUint16_t>},
        {"pushVertex2F", Static<&CcGlobal::pushVertex2F>},
        {"pushVertex3F", Static<&CcGlobal::pushVertex3F>},
        {"initGlCoreBufferOfColor4F", Static<&CcGlobal::initGlCoreBufferOfColor4F>},
        {"initGlCoreBufferOfFloat", Static<&CcGlobal::initGlCoreBufferOfFloat>},
        {"initGlCoreBufferOfNormal3F", Static<&CcGlobal::initGlCoreBufferOfNormal3F>},
        {"initGlCoreBufferOfUint16_t", Static<&CcGlobal::initGlCoreBufferOfUint16_t>},
        {"initGlCoreBufferOfVertex2F", Static<&CcGlobal::initGlCoreBufferOfVertex2F>},
        {"initGlCoreBufferOfVertex3F", Static<&CcGlobal::initGlCoreBufferOfVertex3F>},
        {"initGlCoreBuffer", nuvb::StaticForms<4, &initGlCoreBuffer4, &initGlCoreBuffer5>},
        {"reset", Static<&CcGlobal::reset>},
    };
    // CcGlobal is a namespace of functions: no C++ object is ever pushed under its type.
    static const nuvb::ClassSpec spec{"CcGlobal", "CcGlobal", "", nullptr, methods, nuvb::countOf(methods), "nuv"};
    // The table and spec are built once, on the first call. A later call with another Lua state
    // registers the same two objects again, so nothing in them may depend on L.
    return nuvb::registerClass(L, spec);
}
