#pragma once

#include <lua.hpp>

// The engine's Lua types in the module "cc", registered on every new state before the
// program's own module: the types the program's classes derive from, and what a script needs
// to open a window, show a scene, schedule callbacks, read files and user defaults.
int register_all_cocos2dx(lua_State* L);
