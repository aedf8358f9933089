#pragma once

#include <lua.hpp>
#include <string>

namespace devtest {

// Runs a chunk on the state: its first result through tostring, or "error: <message>".
inline std::string evalLua(lua_State* l, const std::string& code) {
    const int top = lua_gettop(l);
    const bool ok = luaL_loadstring(l, code.c_str()) == 0 && lua_pcall(l, 0, 1, 0) == 0;
    lua_getglobal(l, "tostring");
    lua_pushvalue(l, -2);
    lua_pcall(l, 1, 1, 0);
    const char* s = lua_tostring(l, -1);
    std::string out = s ? s : "";
    lua_settop(l, top);
    return ok ? out : "error: " + out;
}

}  // namespace devtest
