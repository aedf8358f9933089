#pragma once

#include <string>

struct lua_State;

// Starts the scripts of a run: a fresh Lua state with the engine's modules, module nuv, the
// script key and sign, "src/" in the search resolutions, then "require 'premain'\n".
int startLuaEngine();

// The handler of a failed script call: stores the text under "scriptError", asks for a relaunch
// and logs the text.
void NUV_Abort(const char* message);

// The `require` loader: ".luac" through the engine's lookup first, then ".lua" from the script
// folder or the script archive.
int luaRequireLoader(lua_State* L);

// Installs the loader and the error path on the engine's Lua stack (once per process).
void installScriptHost();

// The 6-character key for signed chunks: NUV_SCRIPT_KEY from the environment when it has exactly
// 6 characters, else the build's key.
std::string scriptKey();
