/*
 * Defines the function pointers through which the shell reaches its subsystems. They are null
 * before any dynamic initialisation runs, so a caller must test an entry before calling through
 * it.
 */
#include "shell/SubsystemHooks.h"

void (*SubsystemHooks::startHttpServer)() = nullptr;
void (*SubsystemHooks::stopHttpServer)() = nullptr;
void (*SubsystemHooks::createHttpObject)() = nullptr;
void (*SubsystemHooks::destroyHttpObject)() = nullptr;
void (*SubsystemHooks::setScriptTypeFromBrowserString)() = nullptr;
void (*SubsystemHooks::registerScriptModules)(lua_State*) = nullptr;
void (*SubsystemHooks::soundCleanUpForRelaunch)() = nullptr;
void (*SubsystemHooks::soundDestroyInstance)() = nullptr;
void (*SubsystemHooks::waveInDidEnterBackground)() = nullptr;
void (*SubsystemHooks::waveInWillEnterForeground)() = nullptr;
void (*SubsystemHooks::webViewDestroyInstance)() = nullptr;
