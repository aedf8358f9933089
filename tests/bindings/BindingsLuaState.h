#pragma once

// A Lua state built as the Lua start builds it: the engine's stack with its modules, then
// module nuv and its hand-written part.

#include <lua.hpp>
#include <string>

#include "bindings/NuvModule.h"
#include "engine/CCRef.h"
#include "engine/Lifetime.h"
#include "engine/MainThread.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/tolua_fix.h"

namespace bindingstest {

class NuvLuaState {
public:
    NuvLuaState() {
        cocos2d::MainThread::init();
        _stack = cocos2d::LuaStack::create();
        if (_stack) registerNuvScriptModules(L());
    }
    ~NuvLuaState() {
        if (_stack) _stack->release();
        // Objects that `new` autoreleased go as they would at the end of a frame.
        cocos2d::PoolManager::getInstance()->clear();
    }
    NuvLuaState(const NuvLuaState&) = delete;
    NuvLuaState& operator=(const NuvLuaState&) = delete;

    lua_State* L() const { return _stack ? _stack->getLuaState() : nullptr; }

    // Runs a chunk; true and the first result as tostring gives it, or false and the error.
    bool run(const std::string& code, std::string* out = nullptr) const {
        lua_State* l = L();
        const int top = lua_gettop(l);
        bool ok = luaL_loadstring(l, code.c_str()) == 0 && lua_pcall(l, 0, 1, 0) == 0;
        if (out) {
            lua_getglobal(l, "tostring");
            lua_pushvalue(l, -2);
            lua_pcall(l, 1, 1, 0);
            const char* s = lua_tostring(l, -1);
            *out = s ? s : "";
        }
        lua_settop(l, top);
        return ok;
    }
    std::string eval(const std::string& code) const {
        std::string out;
        run(code, &out);
        return out;
    }

private:
    cocos2d::LuaStack* _stack = nullptr;
};

// Pushes a handle of the given Lua type whose object the program has deleted (Lua function
// nuvtest_makeStale(luaType)).
inline int pushStaleHandle(lua_State* L) {
    struct Doomed {
        Lifetime oLifetime;
    };
    const char* type = luaL_checkstring(L, 1);
    auto* object = new Doomed;
    toluafix_pushusertype(L, object, type, &object->oLifetime);
    delete object;
    return 1;
}

}  // namespace bindingstest
