#pragma once

#include <lua.hpp>

// Registers LuaSocket's C cores ("socket.core", "mime.core") and its Lua modules ("socket",
// "mime", "ltn12", "socket.http", ...) in package.preload, so that `require` finds them in
// archive mode too, where nothing is read from disk.
void luasocket_preload(lua_State* L);
