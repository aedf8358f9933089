#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CCGeometry.h"
#include "shell/base/PostedMessage.h"

namespace cocos2d {
class GLView;
class Sprite;
}  // namespace cocos2d

// Static services for the program and its scripts. The posted-message queue lives in the
// shell's base library (every subsystem posts); the window, application and GL services are
// defined by the shell library above it.
//
// Window handles are X window ids carried as int; 0 means the application's own window (the
// native window of the director's GL view). With handle 0 and no GL view the window operations
// do nothing and answer false (an empty rectangle for getWindowRect).
class CcGlobal {
public:
    // Posted-message queue: appends from any thread, drained by the scripts on the main thread.
    static bool postMessage(int code, int64_t value);
    static void handlePostedMessages();
    static void handlePostedMessage(PostedMessage record);
    // The text a record is logged with (inside "Posted: %s").
    static std::string postedMessageText(PostedMessage record);
    // Called for codes 4 and 5 while draining: restarts note detection when a sound facade
    // exists. Installed by the audio subsystem; null when there is none.
    static void (*onNoteDetectionRestart)();

    // ---- Window services (main thread; restoreWindow also from other threads) ----
    static bool closeWindow(int window);
    static bool minimizeWindow(int window);
    // From a thread other than the main thread the restore is handed to the main thread;
    // the answer is then whether the application has a window.
    static bool restoreWindow(int window);
    static bool moveWindow(int window, int x, int y, int width, int height);
    static bool setWindowPos(int window, int x, int y, int cx, int cy);
    static bool setWindowToForeground(int window);
    static bool hasFocus(int window);
    // Left, top, width and height of the window's outer rectangle in screen pixels.
    static cocos2d::Rect getWindowRect(int window);
    // Sets the title of the given view's window; does nothing for a null view.
    static void setWindowTitle(cocos2d::GLView* glView, const std::string& title);
    // The foreground (active) window, 0 when none is known.
    static int getForegroundWindow();
    static cocos2d::Size getScreenResolution();
    static bool yControlPressed();
    static bool yShiftPressed();

    // ---- Application services ----
    // "Downloads" and "ProgramFiles"; "" for any other name or on failure.
    static std::string getKnownFolderPath(const std::string& name);
    // Asks the user for a file; "" with one log line when cancelled or when no dialog exists.
    static std::string chooseFileFromDisk();
    static bool isAnotherInstanceRunning();
    // Recorded by the entry point's single-instance mutex right after it is created.
    static void setSingleInstanceMutexError(uint32_t error);
    static uint32_t getMsTime();
    static std::string getPlatformName();
    static int getCversionNo();
    static bool isRelease();
    static bool isSimulator();
    // A media file's stated seconds and its picture size (0 / (0, 0) when it does not open).
    static double getFfmpegVideoSecondsDuration(const std::string& path);
    static cocos2d::Size getFfmpegVideoSize(const std::string& path);
    // Accepted and ignored.
    static void setId(int value);
    static void setYliOmena(bool flag);
    static void initMyHttpClient();

    static void init();
    static void applicationDidEnterBackground();
    static void applicationWillEnterForeground();
    static bool getInForeground();
    static bool getAndResetGroundChanged();
    static void relaunch();
    static void cleanUpForRelaunch();
    static std::string getAndResetScriptError();

    // ---- GL staging buffers, light, clear colour, capture (main thread, context current) ----
    static void pushVertex2F(const cocos2d::Vec2& v);
    static void pushVertex3F(const cocos2d::Vec3& v);
    static void pushNormal3F(const cocos2d::Vec3& v);
    static void pushColor4F(const cocos2d::Color4F& c);
    static void pushFloat(float f);
    static void pushUint16_t(uint16_t v);
    // Makes a GL buffer of size bytes at data (null data gives an uninitialised or empty
    // buffer), records it and returns its name; 0 when there is no GL context.
    static unsigned int initGlCoreBuffer(unsigned int target, std::ptrdiff_t size, const void* data,
                                         unsigned int usage);
    // Make a buffer from the whole staging vector of that type, then empty the vector.
    static unsigned int initGlCoreBufferOfVertex2F(unsigned int target, unsigned int usage);
    static unsigned int initGlCoreBufferOfVertex3F(unsigned int target, unsigned int usage);
    static unsigned int initGlCoreBufferOfNormal3F(unsigned int target, unsigned int usage);
    static unsigned int initGlCoreBufferOfColor4F(unsigned int target, unsigned int usage);
    static unsigned int initGlCoreBufferOfFloat(unsigned int target, unsigned int usage);
    static unsigned int initGlCoreBufferOfUint16_t(unsigned int target, unsigned int usage);
    // Empties the staging vectors and deletes every recorded buffer, newest first.
    static void reset();
    static void initModelView();
    static void setLightPosition(double x, double y, double z);
    static void getLightPosition(double& x, double& y, double& z);
    static void clearColor(float r, float g, float b, float a);
    static cocos2d::Color4F getClearColor();
    static void forceImmediateRender();
    static void swapBuffers();
    // A new autoreleased sprite showing the window's current contents; null without GL.
    static cocos2d::Sprite* getScreenAsSprite();

    // Staging and record counts (tests and diagnostics).
    static size_t stagedCount(int which);  // 0 Vertex2F, 1 Vertex3F, 2 Normal3F, 3 Color4F, 4 Float, 5 Uint16_t
    static size_t createdGlBufferCount();
};
