#include "engine/lua/tolua_fix.h"

#include <new>
#include <typeinfo>
#include <utility>

#include "engine/CCRef.h"
#include "engine/lua/LuaBasicConversions.h"

namespace {

const char* const kUbox = "nuv_ubox";
// userdata -> box of its object's lifetime slot (weak keys: the entry goes with the userdata).
const char* const kLifetimes = "nuv_lifetimes";
const char* const kSlotBoxType = "nuv_lifetime_slot";
const char* const kFunctions = "toluafix_refid_function_mapping";
lua_State* currentState = nullptr;
int nextFunctionRef = 0;

void pushRegistryTable(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

int collectSlotBox(lua_State* L) {
    auto* box = static_cast<Lifetime::Slot*>(lua_touserdata(L, 1));
    if (box) box->~shared_ptr();
    return 0;
}

// The slot recorded for the userdata at udIndex; null when it has none.
const Lifetime::Slot* slotOf(lua_State* L, int udIndex) {
    pushRegistryTable(L, kLifetimes);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_pushvalue(L, udIndex);
    lua_rawget(L, -2);
    const auto* box = static_cast<const Lifetime::Slot*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return box;  // kept alive by the table entry while the userdata lives
}

// Records the slot beside the userdata on the top of the stack.
void attachSlot(lua_State* L, Lifetime::Slot slot) {
    const int ud = lua_gettop(L);
    pushRegistryTable(L, kLifetimes);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, ud);
    new (lua_newuserdata(L, sizeof(Lifetime::Slot))) Lifetime::Slot(std::move(slot));
    luaL_getmetatable(L, kSlotBoxType);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Whether the userdata last pushed for ptr belongs to an object that has gone (its slot ended)
// or to another object than the one with the given slot: then it must not stand for ptr.
bool handleIsStale(lua_State* L, void* ptr, const Lifetime::Slot& slot) {
    pushRegistryTable(L, kUbox);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    bool stale = false;
    if (lua_isuserdata(L, -1)) {
        const Lifetime::Slot* old = slotOf(L, lua_gettop(L));
        stale = old && (!(*old)->load(std::memory_order_acquire) || (slot && *old != slot));
    }
    lua_pop(L, 2);
    return stale;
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

namespace {

// A registry table with weak keys ("k") or weak values ("v").
void newWeakRegistryTable(lua_State* L, const char* name, const char* mode) {
    lua_pushstring(L, name);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, mode);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

void toluafix_open(lua_State* L) {
    newWeakRegistryTable(L, kUbox, "v");
    newWeakRegistryTable(L, kLifetimes, "k");

    luaL_newmetatable(L, kSlotBoxType);
    lua_pushcfunction(L, collectSlotBox);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    lua_pushstring(L, kFunctions);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void toluafix_pushusertype(lua_State* L, void* ptr, const char* type, const Lifetime* lifetime) {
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
    Lifetime::Slot slot = lifetime ? lifetime->slot() : nullptr;
    // A handle left by an object that died at this address stands for it no more.
    if (handleIsStale(L, ptr, slot)) toluafix_invalidate(L, ptr);
    tolua_pushusertype(L, ptr, type);
    // Remember the userdata for invalidation.
    pushRegistryTable(L, kUbox);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    if (slot && !slotOf(L, lua_gettop(L))) attachSlot(L, std::move(slot));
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

namespace {

// The object of the userdata at udIndex: null when invalidated or when its lifetime has ended.
void* objectOf(lua_State* L, int udIndex) {
    void** ud = static_cast<void**>(lua_touserdata(L, udIndex));
    void* p = ud ? *ud : nullptr;
    if (!p) return nullptr;
    const Lifetime::Slot* slot = slotOf(L, udIndex);
    return slot && !(*slot)->load(std::memory_order_acquire) ? nullptr : p;
}

}  // namespace

void* toluafix_tousertype(lua_State* L, int lo) {
    if (lo < 0 && lo > LUA_REGISTRYINDEX) lo = lua_gettop(L) + lo + 1;
    if (lua_istable(L, lo)) {
        lua_pushstring(L, ".c_instance");
        lua_rawget(L, lo);
        void* p = lua_type(L, -1) == LUA_TUSERDATA ? objectOf(L, lua_gettop(L)) : nullptr;
        lua_pop(L, 1);
        return p;
    }
    if (lua_type(L, lo) != LUA_TUSERDATA) return nullptr;
    return objectOf(L, lo);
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
