#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CCGeometry.h"
#include "shell/base/CcGlobalGl.h"
#include "shell/base/CcGlobalPostedMessages.h"

namespace cocos2d {
class GLView;
class Sprite;
}  // namespace cocos2d

// The program's static services for itself and its scripts: the window and application
// services (defined in CcGlobalWindow.cpp and CcGlobalApp.cpp), beside the GL services and the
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

void applicationDidEnterBackground();
void applicationWillEnterForeground();
bool getInForeground();
bool getAndResetGroundChanged();
void relaunch();
void cleanUpForRelaunch();
std::string getAndResetScriptError();

}  // namespace CcGlobal
