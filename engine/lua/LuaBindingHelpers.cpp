/*
 * Raises the fixed error texts of the bindings, checks self and enters classes into tolua. The
 * error helpers end in luaL_error, which jumps out instead of returning, so their int result only
 * lets a binding write return in front of the call.
 */
#include "engine/lua/LuaBindingHelpers.h"

int nuv_count_error(lua_State* L, const char* name, int argc, int expected, CountErrorStyle style) {
    switch (style) {
        case CountErrorStyle::Instance:
            return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", name, argc, expected);
        case CountErrorStyle::Static:
            return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", name, argc, expected);
        case CountErrorStyle::OverloadedStatic:
        default:
            return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", name, argc, expected);
    }
}

int nuv_conversion_error(lua_State* L, const char* bindingName) {
    return luaL_error(L, "invalid arguments in function '%s'", bindingName);
}

void* nuv_check_self(lua_State* L, const char* type, const char* bindingName) {
    tolua_Error err;
    void* self = nullptr;
    // Slot 1 must pass the type check before its pointer is read; a wrong type and a null pointer
    // both end in the same error below.
    if (tolua_isusertype(L, 1, type, 0, &err)) self = toluafix_tousertype(L, 1);
    if (!self) luaL_error(L, "invalid 'cobj' in function '%s'", bindingName);
    return self;
}

void nuv_register_class(lua_State* L, const char* className, const char* luaType, const char* baseLuaType,
                        const char* nativeTypeName, const luaL_Reg* methods) {
    tolua_usertype(L, luaType);
    tolua_cclass(L, className, luaType, baseLuaType ? baseLuaType : "", nullptr);
    tolua_beginmodule(L, className);
    for (const luaL_Reg* m = methods; m && m->name; ++m) tolua_function(L, m->name, m->func);
    tolua_endmodule(L);
    // A null nativeTypeName skips this entry, while the class name is recorded in either case.
    if (nativeTypeName) luaTypeNameByNativeType()[nativeTypeName] = luaType;
    luaTypeNameByClassName()[className] = luaType;
}
