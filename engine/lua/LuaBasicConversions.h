#pragma once

#include <tolua++.h>

#include <cstdint>
#include <lua.hpp>
#include <string>
#include <unordered_map>

#include "engine/CCGeometry.h"

// Argument conversions of the binding runtime. Each returns true and the converted value, or
// false (leaving *out untouched) when the value is not of the kind. funcName is for messages.
// The integer conversions truncate toward zero; NaN, the infinities and numbers outside the
// integer's range give its lowest value (INT_MIN, LLONG_MIN).

bool luaval_to_int32(lua_State* L, int lo, int* out, const char* funcName = "");
bool luaval_to_long_long(lua_State* L, int lo, long long* out, const char* funcName = "");
bool luaval_to_number(lua_State* L, int lo, double* out, const char* funcName = "");
bool luaval_to_float(lua_State* L, int lo, float* out, const char* funcName = "");
bool luaval_to_boolean(lua_State* L, int lo, bool* out, const char* funcName = "");
bool luaval_to_std_string(lua_State* L, int lo, std::string* out, const char* funcName = "");

bool luaval_to_vec2(lua_State* L, int lo, cocos2d::Vec2* out, const char* funcName = "");
bool luaval_to_vec3(lua_State* L, int lo, cocos2d::Vec3* out, const char* funcName = "");
bool luaval_to_size(lua_State* L, int lo, cocos2d::Size* out, const char* funcName = "");
bool luaval_to_rect(lua_State* L, int lo, cocos2d::Rect* out, const char* funcName = "");
bool luaval_to_color4f(lua_State* L, int lo, cocos2d::Color4F* out, const char* funcName = "");
bool luaval_to_color4b(lua_State* L, int lo, cocos2d::Color4B* out, const char* funcName = "");
bool luaval_to_color3b(lua_State* L, int lo, cocos2d::Color3B* out, const char* funcName = "");
bool luaval_to_blendfunc(lua_State* L, int lo, cocos2d::BlendFunc* out, const char* funcName = "");
bool luaval_to_mat4(lua_State* L, int lo, cocos2d::Mat4* out, const char* funcName = "");

// An object argument of Lua type `type`: nil gives null; otherwise the value must be an object
// whose type is `type` or has it among its bases (a table with ".c_instance" counts as its object).
bool luaval_to_object_ptr(lua_State* L, int lo, const char* type, void** out, const char* funcName = "");
template <class T>
bool luaval_to_object(lua_State* L, int lo, const char* type, T** out, const char* funcName = "") {
    void* p = nullptr;
    if (!luaval_to_object_ptr(L, lo, type, &p, funcName)) return false;
    *out = static_cast<T*>(p);
    return true;
}

void vec2_to_luaval(lua_State* L, const cocos2d::Vec2& v);
void vec3_to_luaval(lua_State* L, const cocos2d::Vec3& v);
void size_to_luaval(lua_State* L, const cocos2d::Size& s);
void rect_to_luaval(lua_State* L, const cocos2d::Rect& r);
void color4f_to_luaval(lua_State* L, const cocos2d::Color4F& c);
void color4b_to_luaval(lua_State* L, const cocos2d::Color4B& c);
void color3b_to_luaval(lua_State* L, const cocos2d::Color3B& c);
void mat4_to_luaval(lua_State* L, const cocos2d::Mat4& m);

// The two type-name maps of the runtime: run-time type name -> Lua type, class name -> Lua type.
std::unordered_map<std::string, std::string>& luaTypeNameByNativeType();
std::unordered_map<std::string, std::string>& luaTypeNameByClassName();
// The Lua type registered for a run-time type name, else the fallback.
std::string luaTypeForNativeType(const char* nativeTypeName, const char* fallback);
