/*
 * Converts between values on the Lua stack and the engine's plain types. Readers check the kind of
 * the value at a stack index and return false on a mismatch, while writers push one new table.
 * Structs with named fields share helpers that look up or set each field by name, and a missing
 * field reads as 0 instead of failing the conversion. Those lookups push temporaries, so a
 * relative index has to be made absolute before the first one. Two process-wide maps from names to
 * Lua types close the set.
 */
#include "engine/lua/LuaBasicConversions.h"

#include <climits>
#include <cmath>
#include <initializer_list>

#include "engine/lua/tolua_fix.h"

namespace {

bool isNumberKind(lua_State* L, int lo) {
    // A number, or a string that reads as one; never nil, a table or a function.
    int t = lua_type(L, lo);
    // The string "12" passes and "12px" does not.
    return (t == LUA_TNUMBER || t == LUA_TSTRING) && lua_isnumber(L, lo);
}

// Field of a table as a number; absent or non-numeric reads as 0.
double fieldNumber(lua_State* L, int lo, const char* name, bool* present = nullptr) {
    // The index must already be absolute, because this push would make a relative one point at
    // another slot. lua_gettable honours __index, so a field may also come from a metatable.
    lua_pushstring(L, name);
    lua_gettable(L, lo);
    bool isNum = lua_isnumber(L, -1) != 0;
    double v = isNum ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    if (present) *present = isNum;
    return v;
}

// With 5 values on the stack, -2 becomes 5 - 2 + 1 = 4. Positive indices stay as they are, and so
// do pseudo-indices, which lie at or below LUA_REGISTRYINDEX and do not move with the stack top.
int absIndex(lua_State* L, int lo) { return (lo < 0 && lo > LUA_REGISTRYINDEX) ? lua_gettop(L) + lo + 1 : lo; }

// Colour channels keep the low 8 bits of their integer value.
uint8_t low8(double v) { return static_cast<uint8_t>(static_cast<long long>(v) & 0xff); }

// Pairs a Lua field name with the float it fills. The target points into the caller's output
// struct, which must outlive the call.
struct FloatField {
    const char* name;
    float* target;
};

// A table's named fields as floats; false when the value is not a table.
bool readFloatFields(lua_State* L, int lo, std::initializer_list<FloatField> fields) {
    lo = absIndex(L, lo);
    if (!lua_istable(L, lo)) return false;
    // Reached only for a table, so a refused value leaves the output untouched. From here each
    // listed field is written, also when absent: {x = 3} read as a Vec2 gives (3, 0), not the old
    // y.
    for (const FloatField& f : fields) *f.target = static_cast<float>(fieldNumber(L, lo, f.name));
    return true;
}

struct NumberField {
    const char* name;
    double value;
};

// Pushes a new table with the given number fields.
void pushNumberFields(lua_State* L, std::initializer_list<NumberField> fields) {
    lua_createtable(L, 0, static_cast<int>(fields.size()));
    for (const NumberField& f : fields) {
        lua_pushnumber(L, f.value);
        // The table is at -2, under the value just pushed; lua_setfield pops that value, so only
        // the table remains at the end.
        lua_setfield(L, -2, f.name);
    }
}

}  // namespace

bool luaval_to_int32(lua_State* L, int lo, int* out, const char*) {
    if (!isNumberKind(L, lo)) return false;
    // The lower bound is one below INT_MIN because -2147483648.5 still truncates into range. At
    // the top, 2147483647.9 gives 2147483647, while 2147483648 gives INT_MIN.
    const double d = lua_tonumber(L, lo);
    // Truncation toward zero; NaN, the infinities and values outside the 32-bit range give the
    // lowest int. The range is compared before the cast, which is defined only inside it.
    *out = d > -2147483649.0 && d < 2147483648.0 ? static_cast<int>(d) : INT_MIN;
    return true;
}

bool luaval_to_long_long(lua_State* L, int lo, long long* out, const char*) {
    if (!isNumberKind(L, lo)) return false;
    // No margin of one below the minimum is possible here, as a double cannot represent -2^63 - 1.
    // Exactly -2^63 fails the comparison and gets the fallback, which is the same value.
    const double d = lua_tonumber(L, lo);
    // Truncation toward zero; NaN, the infinities and values of 2^63 or more in size give the
    // lowest 64-bit integer (nuv.INT64_MAX, which is 2^63, arrives as -2^63).
    *out = d > -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<long long>(d) : LLONG_MIN;
    return true;
}

// Unlike the integer conversions, this passes NaN and the infinities through unchanged.
bool luaval_to_number(lua_State* L, int lo, double* out, const char*) {
    if (!isNumberKind(L, lo)) return false;
    *out = lua_tonumber(L, lo);
    return true;
}

bool luaval_to_float(lua_State* L, int lo, float* out, const char*) {
    if (!isNumberKind(L, lo)) return false;
    *out = static_cast<float>(lua_tonumber(L, lo));
    return true;
}

bool luaval_to_boolean(lua_State* L, int lo, bool* out, const char*) {
    int t = lua_type(L, lo);
    // A missing argument counts as false, but numbers and strings are refused rather than judged
    // by Lua truth, so 0 and 1 are not accepted as booleans.
    if (t == LUA_TNIL || t == LUA_TNONE) {
        *out = false;
        return true;
    }
    if (t != LUA_TBOOLEAN) return false;
    *out = lua_toboolean(L, lo) != 0;
    return true;
}

bool luaval_to_std_string(lua_State* L, int lo, std::string* out, const char*) {
    int t = lua_type(L, lo);
    if (t == LUA_TNIL || t == LUA_TNONE) {
        out->clear();
        return true;
    }
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    size_t len = 0;
    // For a number, lua_tolstring turns the stack value itself into a string, so a key being
    // walked with lua_next must not be passed here. Taking the length keeps zero bytes inside the
    // string.
    const char* s = lua_tolstring(L, lo, &len);
    out->assign(s ? s : "", s ? len : 0);
    return true;
}

bool luaval_to_vec2(lua_State* L, int lo, cocos2d::Vec2* out, const char*) {
    return readFloatFields(L, lo, {{"x", &out->x}, {"y", &out->y}});
}

bool luaval_to_vec3(lua_State* L, int lo, cocos2d::Vec3* out, const char*) {
    return readFloatFields(L, lo, {{"x", &out->x}, {"y", &out->y}, {"z", &out->z}});
}

bool luaval_to_size(lua_State* L, int lo, cocos2d::Size* out, const char*) {
    return readFloatFields(L, lo, {{"width", &out->width}, {"height", &out->height}});
}

bool luaval_to_rect(lua_State* L, int lo, cocos2d::Rect* out, const char*) {
    // The Lua table is flat although Rect nests origin and size; rect_to_luaval writes the same
    // four names.
    return readFloatFields(
        L, lo,
        {{"x", &out->origin.x}, {"y", &out->origin.y}, {"width", &out->size.width}, {"height", &out->size.height}});
}

bool luaval_to_color4f(lua_State* L, int lo, cocos2d::Color4F* out, const char*) {
    return readFloatFields(L, lo, {{"r", &out->r}, {"g", &out->g}, {"b", &out->b}, {"a", &out->a}});
}

bool luaval_to_color4b(lua_State* L, int lo, cocos2d::Color4B* out, const char* funcName) {
    cocos2d::Color3B rgb;
    // Also serves as the table check, so the alpha lookup below never indexes a value that is not
    // a table.
    if (!luaval_to_color3b(L, lo, &rgb, funcName)) return false;
    out->r = rgb.r;
    out->g = rgb.g;
    out->b = rgb.b;
    bool hasAlpha = false;
    double a = fieldNumber(L, absIndex(L, lo), "a", &hasAlpha);
    // Absent alpha means opaque, which is why presence is tracked apart from the value: {r = 255}
    // gives (255, 0, 0, 255), while an explicit a = 0 stays 0.
    out->a = hasAlpha ? low8(a) : 255;
    return true;
}

bool luaval_to_color3b(lua_State* L, int lo, cocos2d::Color3B* out, const char*) {
    lo = absIndex(L, lo);
    if (!lua_istable(L, lo)) return false;
    // Channels wrap instead of clamping: 300 is stored as 44 and 256 as 0.
    out->r = low8(fieldNumber(L, lo, "r"));
    out->g = low8(fieldNumber(L, lo, "g"));
    out->b = low8(fieldNumber(L, lo, "b"));
    return true;
}

bool luaval_to_blendfunc(lua_State* L, int lo, cocos2d::BlendFunc* out, const char*) {
    lo = absIndex(L, lo);
    if (!lua_istable(L, lo)) return false;
    // A missing factor reads as 0, which is GL_ZERO.
    out->src = static_cast<unsigned int>(fieldNumber(L, lo, "src"));
    out->dst = static_cast<unsigned int>(fieldNumber(L, lo, "dst"));
    return true;
}

bool luaval_to_mat4(lua_State* L, int lo, cocos2d::Mat4* out, const char*) {
    lo = absIndex(L, lo);
    // Named fields do not count towards lua_objlen, so the matrix must be an array of 16 elements.
    if (!lua_istable(L, lo) || lua_objlen(L, lo) != 16) return false;
    for (int i = 0; i < 16; ++i) {
        // Lua element i + 1 fills m[i], so scripts use the engine's own element order. The read is
        // raw, without metamethods, and an element that is not a number becomes 0.
        lua_rawgeti(L, lo, i + 1);
        out->m[i] = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    return true;
}

bool luaval_to_object_ptr(lua_State* L, int lo, const char* type, void** out, const char*) {
    lo = absIndex(L, lo);
    int t = lua_type(L, lo);
    if (t == LUA_TNIL || t == LUA_TNONE) {
        *out = nullptr;
        return true;
    }
    tolua_Error err;
    // This check has to come before the pointer is taken: a void pointer carries no type, and
    // luaval_to_object casts it to T without checking again.
    if (!tolua_isusertype(L, lo, type, 0, &err)) return false;
    *out = toluafix_tousertype(L, lo);
    return true;
}

void vec2_to_luaval(lua_State* L, const cocos2d::Vec2& v) { pushNumberFields(L, {{"x", v.x}, {"y", v.y}}); }

void vec3_to_luaval(lua_State* L, const cocos2d::Vec3& v) { pushNumberFields(L, {{"x", v.x}, {"y", v.y}, {"z", v.z}}); }

void size_to_luaval(lua_State* L, const cocos2d::Size& s) {
    pushNumberFields(L, {{"width", s.width}, {"height", s.height}});
}

void rect_to_luaval(lua_State* L, const cocos2d::Rect& r) {
    pushNumberFields(L, {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}

void color4f_to_luaval(lua_State* L, const cocos2d::Color4F& c) {
    pushNumberFields(L, {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
}

void color4b_to_luaval(lua_State* L, const cocos2d::Color4B& c) {
    color4f_to_luaval(L, cocos2d::Color4F(c.r, c.g, c.b, c.a));
}

void color3b_to_luaval(lua_State* L, const cocos2d::Color3B& c) {
    pushNumberFields(L, {{"r", double(c.r)}, {"g", double(c.g)}, {"b", double(c.b)}});
}

void mat4_to_luaval(lua_State* L, const cocos2d::Mat4& m) {
    // Reserves 16 array slots and fills indices 1 to 16, the layout luaval_to_mat4 accepts, so a
    // matrix can make the round trip.
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; ++i) {
        lua_pushnumber(L, m.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

// The map is built on the first call, so code running during static initialisation can already
// fill it through the returned reference.
std::unordered_map<std::string, std::string>& luaTypeNameByNativeType() {
    static std::unordered_map<std::string, std::string> m;
    return m;
}

std::unordered_map<std::string, std::string>& luaTypeNameByClassName() {
    static std::unordered_map<std::string, std::string> m;
    return m;
}

std::string luaTypeForNativeType(const char* nativeTypeName, const char* fallback) {
    auto& m = luaTypeNameByNativeType();
    // A std::string cannot be built from a null pointer, so a null name is replaced before the
    // lookup. Using find keeps an unknown name from being added to the map.
    auto it = m.find(nativeTypeName ? nativeTypeName : "");
    if (it != m.end()) return it->second;
    return fallback ? fallback : "";
}
