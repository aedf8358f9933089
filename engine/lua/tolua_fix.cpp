/*
 * Ties engine objects to their Lua userdata and script functions to integer numbers, using two
 * tables in the Lua registry. toluafix_open must create these tables before objects are pushed or
 * functions are stored. Pushing an object records its userdata by address; when a Ref is
 * destroyed, the hook finds that userdata in the current state and nulls its pointer, so scripts
 * holding it see null instead of a dangling address.
 */
#include "engine/lua/tolua_fix.h"

#include <typeinfo>

#include "engine/CCRef.h"
#include "engine/lua/LuaBasicConversions.h"

namespace {

const char* const kUbox = "nuv_ubox";
const char* const kFunctions = "toluafix_refid_function_mapping";
lua_State* currentState = nullptr;
int nextFunctionRef = 0;

void pushRegistryTable(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Removes ptr from tolua++'s own identity table so a new object at the same address gets a
// fresh userdata. The table hangs on the type's metatable, else on the registry.
void forgetInToluaUbox(lua_State* L, int udIndex, void* ptr) {
    if (!lua_getmetatable(L, udIndex)) return;
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        pushRegistryTable(L, "tolua_ubox");
    }
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    // Both paths above leave two values, the metatable and either a table or a non-table, so two
    // are popped.
    lua_pop(L, 2);
}

void refDestroyed(cocos2d::Ref* object) {
    if (currentState) toluafix_invalidate(currentState, object);
}

}  // namespace

void toluafix_set_current_state(lua_State* L) {
    currentState = L;
    // With no current state the hook is removed, and destroyed objects no longer touch Lua.
    cocos2d::Ref::scriptObjectDestroyedHook = L ? &refDestroyed : nullptr;
}

lua_State* toluafix_current_state() { return currentState; }

void toluafix_open(lua_State* L) {
    lua_pushstring(L, kUbox);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    // Weak values: the table finds userdata without keeping it alive, so Lua can still collect it.
    lua_pushstring(L, "v");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushstring(L, kFunctions);
    // This table is strong, so a stored function lives until its number is removed or the state
    // closes.
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void toluafix_pushusertype(lua_State* L, void* ptr, const char* type) {
    if (!ptr || !type) {
        lua_pushnil(L);
        return;
    }
    luaL_getmetatable(L, type);
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!known) {  // tolua++ would push nothing here
        lua_pushnil(L);
        return;
    }
    tolua_pushusertype(L, ptr, type);
    // Remember the userdata for invalidation.
    pushRegistryTable(L, kUbox);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        // Above the userdata lie the table and the key, so it is at -3.
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

int toluafix_pushusertype_ccobject(lua_State* L, int refid, int* p_refid, void* ptr, const char* type) {
    if (!ptr) {
        lua_pushnil(L);
        return -1;
    }
    // The object's script number is set on the first push only; later pushes keep it.
    if (p_refid && *p_refid == 0) *p_refid = refid;
    toluafix_pushusertype(L, ptr, type);
    return 0;
}

void toluafix_pushref(lua_State* L, cocos2d::Ref* object, const char* fallbackType) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    // typeid gives the object's dynamic type, so a Sprite passed as a Node can get its own Lua
    // type; fallbackType is handed over for the lookup.
    std::string type = luaTypeForNativeType(typeid(*object).name(), fallbackType);
    toluafix_pushusertype_ccobject(L, static_cast<int>(object->_ID), &object->_luaID, object, type.c_str());
}

void toluafix_invalidate(lua_State* L, void* ptr) {
    if (!L || !ptr) return;
    pushRegistryTable(L, kUbox);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    if (lua_isuserdata(L, -1)) {
        void** ud = static_cast<void**>(lua_touserdata(L, -1));
        // The userdata is cleared only if it still holds this address. tolua++'s entry goes first,
        // so that it cannot hand out the emptied userdata for a new object.
        if (ud && *ud == ptr) {
            forgetInToluaUbox(L, lua_gettop(L), ptr);
            *ud = nullptr;
        }
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void* toluafix_tousertype(lua_State* L, int lo) {
    // A negative index is made absolute, since the pushes below would shift it; pseudo-indexes
    // such as the registry stay as they are.
    if (lo < 0 && lo > LUA_REGISTRYINDEX) lo = lua_gettop(L) + lo + 1;
    // A table stands for an object when its ".c_instance" field holds the userdata.
    if (lua_istable(L, lo)) {
        lua_pushstring(L, ".c_instance");
        lua_rawget(L, lo);
        void* p = nullptr;
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            void** ud = static_cast<void**>(lua_touserdata(L, -1));
            p = ud ? *ud : nullptr;
        }
        lua_pop(L, 1);
        return p;
    }
    // Light userdata is refused: its value is the pointer itself, not a block holding one.
    if (lua_type(L, lo) != LUA_TUSERDATA) return nullptr;
    void** ud = static_cast<void**>(lua_touserdata(L, lo));
    return ud ? *ud : nullptr;
}

int toluafix_ref_function(lua_State* L, int lo) {
    if (!lua_isfunction(L, lo)) return 0;
    if (lo < 0) lo = lua_gettop(L) + lo + 1;
    // The counter is shared by all states and does not restart, so a removed number is not handed
    // out again by a new state; 0 stays free for "no function".
    int ref = ++nextFunctionRef;
    pushRegistryTable(L, kFunctions);
    lua_pushinteger(L, ref);
    lua_pushvalue(L, lo);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return ref;
}

void toluafix_get_function_by_refid(lua_State* L, int refid) {
    pushRegistryTable(L, kFunctions);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// An unknown number is harmless: setting an absent key to nil changes nothing.
void toluafix_remove_function_by_refid(lua_State* L, int refid) {
    pushRegistryTable(L, kFunctions);
    if (lua_istable(L, -1)) {
        lua_pushinteger(L, refid);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
