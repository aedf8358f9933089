#pragma once

#include <atomic>
#include <string>

#include "engine/CCGeometry.h"

struct lua_State;

// What the layers below the composition root ask of the parts above them: the shell's start-up,
// per-run clean-up and exit reach the sound system, the browser link and module nuv; the
// posted-message queue restarts note detection; the browser link asks the shell for a relaunch
// and a window restore; the shell's media queries reach the sound side. Each of these layers
// knows only this interface; app/ implements it (it knows every part) and installs it before
// the first run. Until one is installed every call does nothing and answers 0.
//
// Threads: installed on the main thread before other threads start; every call on the main
// thread.
class Subsystems {
public:
    virtual ~Subsystems() = default;

    // The installed implementation, else one that does nothing.
    static Subsystems& get();
    // Makes subsystems the one get() answers (null: the one that does nothing again).
    static void install(Subsystems* subsystems);

    // ---- Start-up, every run and exit (shell) ----
    // Module nuv and its additions on the run's new Lua state.
    virtual void registerScriptModules(lua_State* /*L*/) {}
    // The browser link's outgoing HTTP object: made at every run's start, gone at its end.
    virtual void createHttpObject() {}
    virtual void destroyHttpObject() {}
    // The script type the page asked for, before the scripts start.
    virtual void setScriptTypeFromBrowserString() {}
    // The sound facade's signals go between runs; the facade itself at exit.
    virtual void soundCleanUpForRelaunch() {}
    virtual void soundDestroyInstance() {}
    // The capture device follows the application into the background and back.
    virtual void waveInDidEnterBackground() {}
    virtual void waveInWillEnterForeground() {}
    // At exit: the browser view, then the local HTTP server (stopped and joined).
    virtual void webViewDestroyInstance() {}
    virtual void stopHttpServer() {}

    // ---- Posted messages (shell/base) ----
    // A drained eWaveInOverflow or eWaveOutOverflow: the note detection of the sound facade
    // starts again.
    virtual void restartNoteDetection() {}

    // ---- Browser link ----
    // The page's new script: the application relaunches (destroying its GL view when asked).
    virtual void requestRelaunch(bool /*destroyGlView*/) {}
    // The page's poll: the application's window comes back when it is minimised.
    virtual void restoreMinimisedWindow() {}

    // ---- Media-file queries (shell's application services) ----
    // The media file's length in seconds and its video size; 0 and (0, 0) when unknown.
    virtual double mediaFileSecondsDuration(const std::string& /*path*/) { return 0.0; }
    virtual cocos2d::Size mediaFileVideoSize(const std::string& /*path*/) { return cocos2d::Size(); }

private:
    static std::atomic<Subsystems*> poInstalled;
};
