#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CCGeometry.h"
#include "shell/base/CcGlobalPostedMessages.h"

namespace cocos2d {
class GLView;
class Sprite;
}  // namespace cocos2d

// The program's static services for itself and its scripts: the window, application and GL
// services (defined in CcGlobalWindow.cpp, CcGlobalApp.cpp and CcGlobalGl.cpp), beside the
// posted-message queue of shell/base.
//
// Window handles are X window ids carried as int; 0 means the application's own window (the
// native window of the director's GL view). With handle 0 and no GL view the window operations
// do nothing and answer false (an empty rectangle for getWindowRect).
namespace CcGlobal {

// ---- Window services (main thread; restoreWindow also from other threads) ----
bool closeWindow(int window);
bool minimizeWindow(int window);
// From a thread other than the main thread the restore is handed to the main thread;
// the answer is then whether the application has a window.
bool restoreWindow(int window);
bool moveWindow(int window, int x, int y, int width, int height);
bool setWindowPos(int window, int x, int y, int cx, int cy);
bool setWindowToForeground(int window);
bool hasFocus(int window);
// Left, top, width and height of the window's outer rectangle in screen pixels.
cocos2d::Rect getWindowRect(int window);
// Sets the title of the given view's window; does nothing for a null view.
void setWindowTitle(cocos2d::GLView* glView, const std::string& title);
// The foreground (active) window, 0 when none is known.
int getForegroundWindow();
cocos2d::Size getScreenResolution();
bool yControlPressed();
bool yShiftPressed();

// ---- Application services ----
// "Downloads" and "ProgramFiles"; "" for any other name or on failure.
std::string getKnownFolderPath(const std::string& name);
// Asks the user for a file; "" with one log line when cancelled or when no dialog exists.
std::string chooseFileFromDisk();
bool isAnotherInstanceRunning();
// Recorded by the entry point's single-instance mutex right after it is created.
void setSingleInstanceMutexError(uint32_t error);
uint32_t getMsTime();
std::string getPlatformName();
int getCversionNo();
bool isRelease();
bool isSimulator();
// Media-file queries, answered through Subsystems (0 / (0, 0) when the file is unknown).
double getFfmpegVideoSecondsDuration(const std::string& path);
cocos2d::Size getFfmpegVideoSize(const std::string& path);
// Accepted and ignored.
void setId(int value);
void setYliOmena(bool flag);
void initMyHttpClient();

void init();
void applicationDidEnterBackground();
void applicationWillEnterForeground();
bool getInForeground();
bool getAndResetGroundChanged();
void relaunch();
void cleanUpForRelaunch();
std::string getAndResetScriptError();

// ---- GL staging buffers, light, clear colour, capture (main thread, context current) ----
void pushVertex2F(const cocos2d::Vec2& v);
void pushVertex3F(const cocos2d::Vec3& v);
void pushNormal3F(const cocos2d::Vec3& v);
void pushColor4F(const cocos2d::Color4F& c);
void pushFloat(float f);
void pushUint16_t(uint16_t v);
// Makes a GL buffer of size bytes at data (null data gives an uninitialised or empty
// buffer), records it and returns its name; 0 when there is no GL context.
unsigned int initGlCoreBuffer(unsigned int target, std::ptrdiff_t size, const void* data, unsigned int usage);
// Make a buffer from the whole staging vector of that type, then empty the vector.
unsigned int initGlCoreBufferOfVertex2F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfVertex3F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfNormal3F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfColor4F(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfFloat(unsigned int target, unsigned int usage);
unsigned int initGlCoreBufferOfUint16_t(unsigned int target, unsigned int usage);
// Empties the staging vectors and deletes every recorded buffer, newest first.
void reset();
void initModelView();
void setLightPosition(double x, double y, double z);
void getLightPosition(double& x, double& y, double& z);
void clearColor(float r, float g, float b, float a);
cocos2d::Color4F getClearColor();
void forceImmediateRender();
void swapBuffers();
// A new autoreleased sprite showing the window's current contents; null without GL.
cocos2d::Sprite* getScreenAsSprite();

// Staging and record counts (tests and diagnostics).
size_t stagedCount(int which);  // 0 Vertex2F, 1 Vertex3F, 2 Normal3F, 3 Color4F, 4 Float, 5 Uint16_t
size_t createdGlBufferCount();

}  // namespace CcGlobal
