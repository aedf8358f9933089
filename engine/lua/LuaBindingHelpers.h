#pragma once

#include <lua.hpp>
#include <tolua++.h>

#include "engine/lua/LuaBasicConversions.h"
#include "engine/lua/tolua_fix.h"

// Shared pieces of every generated binding: the count and conversion errors in their fixed
// words, and the self check.

enum class CountErrorStyle {
    Instance,         // instance methods and new: ends with " \n"
    Static,           // static methods: ends with "\n "
    OverloadedStatic  // overloaded static methods: nothing after the last number
};

// Raises "%s has wrong number of arguments: %d, was expecting %d" plus the style's ending.
int nuv_count_error(lua_State* L, const char* name, int argc, int expected, CountErrorStyle style);
// Raises "invalid arguments in function '<binding>'".
int nuv_conversion_error(lua_State* L, const char* bindingName);

// The object of an instance method's first value when it is an object of `type` (or derived)
// that is still alive; otherwise raises "invalid 'cobj' in function '<binding>'".
void* nuv_check_self(lua_State* L, const char* type, const char* bindingName);
template <class T>
T* nuv_self(lua_State* L, const char* type, const char* bindingName) {
    return static_cast<T*>(nuv_check_self(L, type, bindingName));
}

// Registers a class into the module on the stack top and records its two type-name entries.
void nuv_register_class(lua_State* L, const char* className, const char* luaType, const char* baseLuaType,
                        const char* nativeTypeName, const luaL_Reg* methods);
