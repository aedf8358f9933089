/*
 * Fills package.preload so that a later require either runs a C opener or compiles an embedded Lua
 * chunk on demand; registration itself compiles nothing.
 */
#include "engine/lua/LuaSocketPreload.h"

#include <cstddef>

extern "C" {
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

namespace luasocket_embedded {
struct Module {
    const char* name;
    const unsigned char* text;
    std::size_t size;
};
extern const Module kModules[];
}  // namespace luasocket_embedded

namespace {

int loadEmbedded(lua_State* L) {
    const auto* m = static_cast<const luasocket_embedded::Module*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(m->text), m->size, m->name) != 0) return lua_error(L);
    // The chunk receives its module name as its argument, and its single result goes back to
    // require as the module's value.
    lua_pushstring(L, m->name);
    lua_call(L, 1, 1);
    return 1;
}

}  // namespace

void luasocket_preload(lua_State* L) {
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, luaopen_mime_core);
    lua_setfield(L, -2, "mime.core");
    // The table ends at an entry with a null name. Each closure keeps only its entry's address, so
    // the table must outlive the state.
    for (const auto* m = luasocket_embedded::kModules; m->name; ++m) {
        lua_pushlightuserdata(L, const_cast<luasocket_embedded::Module*>(m));
        lua_pushcclosure(L, loadEmbedded, 1);
        lua_setfield(L, -2, m->name);
    }
    lua_pop(L, 2);
}
