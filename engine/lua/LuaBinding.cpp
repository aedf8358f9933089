#include "engine/lua/LuaBinding.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace nuvb {

namespace {

const char* const kRunOwned = "nuv_run_owned";

struct OwnedObject {
    void* object;
    void (*destroy)(void*);
    Lifetime::Slot alive;  // null: the run is the only owner
};

struct RunOwned {
    std::vector<OwnedObject>* objects;
};

int deleteRunOwned(lua_State* L) {
    auto* owned = static_cast<RunOwned*>(lua_touserdata(L, 1));
    if (owned && owned->objects) {
        auto* objects = owned->objects;
        owned->objects = nullptr;
        for (auto it = objects->rbegin(); it != objects->rend(); ++it)
            if (!it->alive || it->alive->load(std::memory_order_acquire)) it->destroy(it->object);
        delete objects;
    }
    return 0;
}

}  // namespace

void adoptForRun(lua_State* L, void* object, void (*destroy)(void*), const Lifetime* lifetime) {
    if (!object || !destroy) return;
    lua_pushstring(L, kRunOwned);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* owned = static_cast<RunOwned*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!owned) {
        owned = static_cast<RunOwned*>(lua_newuserdata(L, sizeof(RunOwned)));
        owned->objects = new std::vector<OwnedObject>();
        lua_newtable(L);
        lua_pushcfunction(L, deleteRunOwned);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_pushstring(L, kRunOwned);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    owned->objects->push_back(OwnedObject{object, destroy, lifetime ? lifetime->slot() : nullptr});
}

namespace {

const char* const kRegisteredClasses = "nuv_registered_classes";

// Appends the class to the state's list of registered classes (a registry table).
void recordClass(lua_State* L, const ClassSpec& spec) {
    lua_pushstring(L, kRegisteredClasses);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, kRegisteredClasses);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, const_cast<ClassSpec*>(&spec));
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

}  // namespace

std::vector<const ClassSpec*> registeredClasses(lua_State* L) {
    std::vector<const ClassSpec*> classes;
    lua_pushstring(L, kRegisteredClasses);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            classes.push_back(static_cast<const ClassSpec*>(lua_touserdata(L, -1)));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return classes;
}

int registerClass(lua_State* L, const ClassSpec& spec) {
    recordClass(L, spec);
    tolua_usertype(L, spec.luaType);
    tolua_cclass(L, spec.className, spec.luaType, spec.baseLuaType ? spec.baseLuaType : "", nullptr);
    tolua_beginmodule(L, spec.className);
    for (size_t i = 0; i < spec.methodCount; ++i) {
        const MethodSpec& m = spec.methods[i];
        if (!m.name || !m.fn) continue;
        lua_pushstring(L, m.name);
        lua_pushlightuserdata(L, const_cast<ClassSpec*>(&spec));
        lua_pushlightuserdata(L, const_cast<char*>(m.name));
        lua_pushcclosure(L, m.fn, 2);
        lua_rawset(L, -3);
    }
    tolua_endmodule(L);
    if (spec.nativeTypeName) luaTypeNameByNativeType()[spec.nativeTypeName] = spec.luaType;
    luaTypeNameByClassName()[spec.className] = spec.luaType;
    return 1;
}

// Null when the running function has no such upvalue; the error builders then print "?".
const ClassSpec* currentClass(lua_State* L) {
    return static_cast<const ClassSpec*>(lua_touserdata(L, lua_upvalueindex(1)));
}

const char* currentMethod(lua_State* L) { return static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(2))); }

namespace {

// "lua_cocos2dx_[<module>_]<Class>_<method>" (or "_constructor") pushed on the stack; the
// engine's own types ("cc") have no module part.
const char* pushBindingName(lua_State* L, bool isNew) {
    const ClassSpec* cls = currentClass(L);
    const char* method = currentMethod(L);
    // With module "nuv", class "NUV_Sprite" and method "create" the name is
    // "lua_cocos2dx_nuv_NUV_Sprite_create"; with "cc" it is "lua_cocos2dx_NUV_Sprite_create".
    const bool engineType = !cls || !cls->module || std::strcmp(cls->module, "cc") == 0;
    return lua_pushfstring(L, "lua_cocos2dx_%s%s%s_%s", engineType ? "" : cls->module, engineType ? "" : "_",
                           cls ? cls->className : "?", isNew ? "constructor" : (method ? method : "?"));
}

}  // namespace

// For new, the class name stands in the method's place, as in "cc.Widget:Widget has wrong number
// of arguments: 3, was expecting 2".
int raiseCountError(lua_State* L, int argc, int expected, CountErrorStyle style, bool isNew) {
    const ClassSpec* cls = currentClass(L);
    const char* method = currentMethod(L);
    const char* type = cls ? cls->luaType : "?";
    const char* name = isNew ? (cls ? cls->className : "?") : (method ? method : "?");
    const char* ending = style == CountErrorStyle::Instance ? " \n" : style == CountErrorStyle::Static ? "\n " : "";
    // Raised with the text alone: no position of the calling script is prepended.
    lua_pushfstring(L, "%s:%s has wrong number of arguments: %d, was expecting %d%s", type, name, argc, expected,
                    ending);
    // The locals here are plain pointers, so no destructor is skipped if lua_error leaves by
    // longjmp.
    return lua_error(L);
}

int raiseConversionError(lua_State* L, bool isNew) {
    const char* binding = pushBindingName(L, isNew);
    lua_pushfstring(L, "invalid arguments in function '%s'", binding);
    return lua_error(L);
}

int raiseSelfError(lua_State* L) {
    const char* binding = pushBindingName(L, false);
    lua_pushfstring(L, "invalid 'cobj' in function '%s'", binding);
    return lua_error(L);
}

void* selfPointer(lua_State* L) {
    const ClassSpec* cls = currentClass(L);
    if (!cls || lua_gettop(L) < 1) return nullptr;
    // Checked on a copy: the type check may put a table's ".c_instance" object in the slot,
    // and the first value must stay what the script passed (void methods hand it back).
    lua_pushvalue(L, 1);
    const int top = lua_gettop(L);
    tolua_Error err;
    void* self = tolua_isusertype(L, top, cls->luaType, 0, &err) ? toluafix_tousertype(L, top) : nullptr;
    // Drops the copy, so a void method's result and the argument positions are unaffected.
    lua_settop(L, top - 1);
    return self;
}

}  // namespace nuvb
