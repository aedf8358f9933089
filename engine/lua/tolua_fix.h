#pragma once

#include <tolua++.h>

#include <lua.hpp>

#include "engine/Lifetime.h"

namespace cocos2d {
class Ref;
}

// Object identity between C++ and Lua on top of tolua++: one userdata per pointer, reused when
// the same pointer is pushed again (its metatable upgraded to a more derived type), invalidated
// when the object dies so that a later call raises a Lua error instead of touching freed memory.
// A plain object pushed with its Lifetime is followed through the lifetime's slot, kept beside
// its userdata: once the object ends (on any thread) its handle gives null, and a new object
// at the same address gets a userdata of its own. A Ref is invalidated by its destructor (on
// the main thread) through Ref::scriptObjectDestroyedHook.

// Creates the registry tables. Called once on every new Lua state.
void toluafix_open(lua_State* L);

// Pushes a plain object under a Lua type; nil for null or for a type with no metatable. With a
// lifetime, the handle follows it.
void toluafix_pushusertype(lua_State* L, void* ptr, const char* type, const Lifetime* lifetime = nullptr);
// Pushes a reference-counted engine object under a Lua type; nil for null or unknown types.
// *p_refid receives the object's Lua id.
int toluafix_pushusertype_ccobject(lua_State* L, int refid, int* p_refid, void* ptr, const char* type);
// Pushes a Ref under the Lua type registered for its run-time class (falling back to type).
void toluafix_pushref(lua_State* L, cocos2d::Ref* object, const char* fallbackType);

// Nulls the userdata of ptr (if any) in this state and forgets it.
void toluafix_invalidate(lua_State* L, void* ptr);
// The object pointer of a value: a userdata, or a table with a ".c_instance" userdata; null for
// anything else and for invalidated objects.
void* toluafix_tousertype(lua_State* L, int lo);

// Function references kept for the engine (scheduled callbacks, handlers).
int toluafix_ref_function(lua_State* L, int lo);
void toluafix_get_function_by_refid(lua_State* L, int refid);
void toluafix_remove_function_by_refid(lua_State* L, int refid);

// The state whose objects are invalidated when engine objects die (the running script engine's).
void toluafix_set_current_state(lua_State* L);
lua_State* toluafix_current_state();
