#pragma once

struct lua_State;

// Where start-up, the per-run clean-up and the exit reach the subsystems that live beside the
// shell (sound, browser link, bindings). The entry point installs the entries of the subsystems
// this build has; an empty entry is skipped.
struct SubsystemHooks {
    // Exit and start of the process.
    static void (*startHttpServer)();         // create the local server and listen
    static void (*stopHttpServer)();          // stop, join and delete it
    // Every run.
    static void (*createHttpObject)();        // CcHttpObject::getInstance
    static void (*destroyHttpObject)();       // CcHttpObject::destroyInstance
    static void (*setScriptTypeFromBrowserString)();
    static void (*registerScriptModules)(lua_State* L);  // module nuv and its additions
    // Sound.
    static void (*soundCleanUpForRelaunch)();
    static void (*soundDestroyInstance)();
    static void (*waveInDidEnterBackground)();
    static void (*waveInWillEnterForeground)();
    // Browser view.
    static void (*webViewDestroyInstance)();
};
