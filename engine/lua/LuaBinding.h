#pragma once

// The binding runtime of every Lua type: the engine's "cc.*" types and module nuv. A class is
// a ClassSpec holding a table of MethodSpec rows; each row names the Lua method and one of the
// binding templates at the end of this file, instantiated over the C++ operation:
//
//   NUV_LUA_TYPE(Widget, "cc.Widget")            // at file scope: Widget's Lua type
//
//   int register_Widget(lua_State* L) {          // the module table is on the stack top
//       static const nuvb::MethodSpec methods[] = {
//           {"new",      nuvb::NewRefAutoreleased<0, &nuvb::make<Widget>>},
//           {"create",   nuvb::Static<&Widget::create>},
//           {"getSize",  nuvb::Method<&Widget::getSize>},
//           {"setSize",  nuvb::MethodForms<2, &setSizeFromTable, &setSizeFromNumbers>},
//           {"addChild", nuvb::MethodWithDefaults<&Widget::addChild, 1, AddChildDefaults>},
//           {"encode",   nuvb::MethodOverloads<2, &encodeText, &encodeBytes>},
//       };
//       static const nuvb::ClassSpec spec{"Widget", "cc.Widget", "cc.Node", typeid(Widget).name(),
//                                         methods, nuvb::countOf(methods), "cc"};
//       return nuvb::registerClass(L, spec);
//   }
//
// Each binding template also reports its row's signature (Signature: static, instance or new,
// and per form the argument kinds and the result kind named from the C++ types) for the
// scripting reference; tools/nuv-refdoc writes them into docs/reference.md and a test checks it.
//
// A free function whose first parameter is the object serves as an instance method; a row may
// also name a hand-written lua_CFunction, which raises its errors through raiseCountError,
// raiseConversionError and raiseSelfError so that their texts stay those below. Every
// binding counts its arguments (the values after self or the class table), converts each of
// them by its C++ parameter type, checks self (instance methods), calls the operation and
// pushes exactly one result; a void operation hands back its first value. Errors carry no
// script position and are raised only after every C++ temporary of the call is gone:
//   count:      "<LuaType>:<method> has wrong number of arguments: %d, was expecting %d"
//               + " \n" (instance, new), "\n " (static) or "" (overloaded static);
//   conversion: "invalid arguments in function '<binding>'";
//   self:       "invalid 'cobj' in function '<binding>'" (nil, a value of another type, or an
//               object the program has deleted);
// where <binding> is "lua_cocos2dx_<Class>_<method>" for the engine's types and
// "lua_cocos2dx_<module>_<Class>_<method>" ("_constructor" for new) for a module's classes.
//
// Parameter kinds, by C++ type: int and enumerations (32-bit); long/long long (64-bit);
// unsigned int, unsigned long long, uint16_t and unsigned char (the low bits of the 64-bit
// integer); every integer kind truncates toward zero, and a number that is not finite or
// outside the 32-bit (int) or 64-bit range gives the lowest value of that range; double;
// float; bool (nil is false); std::string and const char* (nil is ""); the engine's value
// types as tables; T* for a class with a Lua type (nil, or an object of that type or a
// derived one) and for a class without one (nil only); NotNull<T> (an object of T's Lua
// type, never nil); ScriptHandler (a Lua function, kept by reference); NoForm for a
// parameter with no Lua form (never converts).
//
// Result kinds: bool; numbers; const char* (nil for null); std::string; std::vector of
// strings (a sequence); the engine's value types as tables; T* (plain objects under the Lua
// type of their run-time class, engine Refs through the engine's Ref push; nil for null;
// nothing pushed for a class without a Lua type); Declared<T> (under T's own Lua type, never
// its run-time class); NoPush (nothing: the call's result is the value on the stack top).

#include <tolua++.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <lua.hpp>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"
#include "engine/lua/LuaBasicConversions.h"
#include "engine/lua/tolua_fix.h"

// How a count error ends.
enum class CountErrorStyle {
    Instance,         // instance methods and new: " \n"
    Static,           // static methods: "\n "
    OverloadedStatic  // overloaded static methods: nothing after the last number
};

namespace nuvb {

// ---- Classes and their method tables ------------------------------------------------------

// What a binding template reports of its row for the scripting reference (tools/nuv-refdoc):
// how it is called, and per form its argument kinds and result kind, read from the C++
// operation's parameter and result types. Hand-written lua_CFunction rows report nothing.
struct FormSignature {
    int count;                // the Lua arguments of the full form
    int required;             // the fewest accepted (trailing parameters with defaults)
    const char* const* args;  // count kind names (null for a type without one)
    const char* result;       // the result kind ("new": the class's own object, or nil)
};
struct Signature {
    const char* call;  // "instance", "static" or "new"
    bool overloaded;   // forms of one count are tried in order, a failed conversion gives way
    int named;         // the count a count error names
    const FormSignature* forms;
    int formCount;
};
// A binding template instantiation: the function and its signature.
struct Binding {
    lua_CFunction fn;
    const Signature* signature;
    constexpr operator lua_CFunction() const { return fn; }
};

struct MethodSpec {
    constexpr MethodSpec(const char* name_, lua_CFunction fn_) : name(name_), fn(fn_), signature(nullptr) {}
    constexpr MethodSpec(const char* name_, Binding b) : name(name_), fn(b.fn), signature(b.signature) {}

    const char* name;            // the Lua name ("new" for the constructor)
    lua_CFunction fn;            // a binding template instantiation, or a hand-written function
    const Signature* signature;  // null for a hand-written function
};

// One bound class. Must have static storage: its bindings find it through an upvalue. Every
// field is given (the constructor takes them all), so no class goes without its module.
struct ClassSpec {
    constexpr ClassSpec(const char* className_, const char* luaType_, const char* baseLuaType_,
                        const char* nativeTypeName_, const MethodSpec* methods_, size_t methodCount_,
                        const char* module_)
        : className(className_),
          luaType(luaType_),
          baseLuaType(baseLuaType_),
          nativeTypeName(nativeTypeName_),
          methods(methods_),
          methodCount(methodCount_),
          module(module_) {}

    const char* className;       // the class table's name in its module ("NUV_Sprite")
    const char* luaType;         // the registry type ("cc.NUV_Sprite")
    const char* baseLuaType;     // "" for none
    const char* nativeTypeName;  // typeid(Class).name(), or null when pushes never look it up
    const MethodSpec* methods;
    size_t methodCount;
    const char* module;  // "cc" for the engine's types (no module part in binding names), "nuv"
};

template <size_t N>
constexpr size_t countOf(const MethodSpec (&)[N]) {
    return N;
}

// Registers a class into the module table on the stack top (usertype, class with no
// collector, its methods, the two type-name map entries). Returns 1.
int registerClass(lua_State* L, const ClassSpec& spec);

// The classes registered on the state, in their order of registration (a class registered
// twice appears twice).
std::vector<const ClassSpec*> registeredClasses(lua_State* L);

// ---- Lua types of C++ classes -------------------------------------------------------------

template <class T>
struct LuaTypeOf {
    static constexpr bool bound = false;
    static constexpr const char* name = nullptr;
};

}  // namespace nuvb

// Names the Lua type of a C++ class for argument checks and result pushes. Use at file scope;
// every translation unit that binds T must see the same line (the engine's types are named in
// engine/lua/LuaEngineTypes.h, the program's in bindings/NuvLuaTypes.h).
#define NUV_LUA_TYPE(T, NAME)                     \
    namespace nuvb {                              \
    template <>                                   \
    struct LuaTypeOf<T> {                         \
        static constexpr bool bound = true;       \
        static constexpr const char* name = NAME; \
    };                                            \
    }

namespace nuvb {

// A parameter that has no Lua form: nothing converts to it.
struct NoForm {};
// A result that has no Lua form: nothing is pushed.
struct NoPush {};
// A plain object pushed under T's own Lua type (not its run-time class's).
template <class T>
struct Declared {
    T* object;
};
// An object argument that must be given: nil fails the conversion.
template <class T>
struct NotNull {
    T* object;
};
// A Lua function argument, kept in the runtime's function references under this id.
struct ScriptHandler {
    int id;
};

// Factory for `new`: the constructor chosen by the argument types.
template <class C, class... A>
C* make(A... args) {
    return new C(args...);
}

// ---- Objects owned by the run ---------------------------------------------------------------

// Deletes the object when the Lua state closes (the end of the run that made it). With the
// object's lifetime, an object that another owner deleted first is left alone.
void adoptForRun(lua_State* L, void* object, void (*destroy)(void*), const Lifetime* lifetime = nullptr);

// ---- Errors (composed from the binding's class and method) --------------------------------

int raiseCountError(lua_State* L, int argc, int expected, CountErrorStyle style, bool isNew);
int raiseConversionError(lua_State* L, bool isNew);
int raiseSelfError(lua_State* L);
const ClassSpec* currentClass(lua_State* L);
const char* currentMethod(lua_State* L);

// The self of an instance binding: the object of the first value when it is alive and of the
// binding's Lua type (or derived); null otherwise.
void* selfPointer(lua_State* L);

// ---- Argument kinds -----------------------------------------------------------------------

namespace detail {

template <class D, class Enable = void>
struct ArgKind;

template <>
struct ArgKind<int> {
    using storage = int;
    static bool get(lua_State* L, int lo, storage* out) { return luaval_to_int32(L, lo, out); }
};

template <class E>
struct ArgKind<E, std::enable_if_t<std::is_enum<E>::value>> {
    using storage = E;
    static bool get(lua_State* L, int lo, storage* out) {
        int v = 0;
        if (!luaval_to_int32(L, lo, &v)) return false;
        *out = static_cast<E>(v);
        return true;
    }
};

template <class I>
struct Int64Kind {
    using storage = I;
    static bool get(lua_State* L, int lo, storage* out) {
        long long v = 0;
        if (!luaval_to_long_long(L, lo, &v)) return false;
        *out = static_cast<I>(v);
        return true;
    }
};
template <>
struct ArgKind<long> : Int64Kind<long> {};
template <>
struct ArgKind<long long> : Int64Kind<long long> {};

// Unsigned kinds: the low bits of the 64-bit integer.
template <class U>
struct LowBitsKind {
    using storage = U;
    static bool get(lua_State* L, int lo, storage* out) {
        long long v = 0;
        if (!luaval_to_long_long(L, lo, &v)) return false;
        *out = static_cast<U>(static_cast<unsigned long long>(v));
        return true;
    }
};
template <>
struct ArgKind<unsigned int> : LowBitsKind<unsigned int> {};
template <>
struct ArgKind<unsigned short> : LowBitsKind<unsigned short> {};
template <>
struct ArgKind<unsigned char> : LowBitsKind<unsigned char> {};
template <>
struct ArgKind<unsigned long> : LowBitsKind<unsigned long> {};
template <>
struct ArgKind<unsigned long long> : LowBitsKind<unsigned long long> {};

template <>
struct ArgKind<double> {
    using storage = double;
    static bool get(lua_State* L, int lo, storage* out) { return luaval_to_number(L, lo, out); }
};
template <>
struct ArgKind<float> {
    using storage = float;
    static bool get(lua_State* L, int lo, storage* out) { return luaval_to_float(L, lo, out); }
};
template <>
struct ArgKind<bool> {
    using storage = bool;
    static bool get(lua_State* L, int lo, storage* out) { return luaval_to_boolean(L, lo, out); }
};
template <>
struct ArgKind<std::string> {
    using storage = std::string;
    static bool get(lua_State* L, int lo, storage* out) { return luaval_to_std_string(L, lo, out); }
};
template <>
struct ArgKind<const char*> {
    using storage = std::string;
    static bool get(lua_State* L, int lo, storage* out) { return luaval_to_std_string(L, lo, out); }
    static const char* pass(storage& s) { return s.c_str(); }
};
template <>
struct ArgKind<NoForm> {
    using storage = NoForm;
    static bool get(lua_State*, int, storage*) { return false; }
};

#define NUVB_TABLE_KIND(T, FN)                                                         \
    template <>                                                                        \
    struct ArgKind<T> {                                                                \
        using storage = T;                                                             \
        static bool get(lua_State* L, int lo, storage* out) { return FN(L, lo, out); } \
    };
NUVB_TABLE_KIND(cocos2d::Vec2, luaval_to_vec2)
NUVB_TABLE_KIND(cocos2d::Vec3, luaval_to_vec3)
NUVB_TABLE_KIND(cocos2d::Size, luaval_to_size)
NUVB_TABLE_KIND(cocos2d::Rect, luaval_to_rect)
NUVB_TABLE_KIND(cocos2d::Color4F, luaval_to_color4f)
NUVB_TABLE_KIND(cocos2d::Color4B, luaval_to_color4b)
NUVB_TABLE_KIND(cocos2d::Color3B, luaval_to_color3b)
NUVB_TABLE_KIND(cocos2d::BlendFunc, luaval_to_blendfunc)
NUVB_TABLE_KIND(cocos2d::Mat4, luaval_to_mat4)
#undef NUVB_TABLE_KIND

// Objects: of a class with a Lua type, or (nil only) of a class without one.
template <class T>
struct ArgKind<T*, std::enable_if_t<std::is_class<T>::value>> {
    using storage = T*;
    static bool get(lua_State* L, int lo, storage* out) {
        using U = std::remove_cv_t<T>;
        if constexpr (LuaTypeOf<U>::bound) {
            void* p = nullptr;
            if (!luaval_to_object_ptr(L, lo, LuaTypeOf<U>::name, &p)) return false;
            *out = static_cast<T*>(p);
            return true;
        } else {
            if (!lua_isnil(L, lo)) return false;
            *out = nullptr;
            return true;
        }
    }
};

template <class T>
struct ArgKind<NotNull<T>> {
    using storage = NotNull<T>;
    static bool get(lua_State* L, int lo, storage* out) {
        void* p = nullptr;
        if (!luaval_to_object_ptr(L, lo, LuaTypeOf<std::remove_cv_t<T>>::name, &p) || !p) return false;
        out->object = static_cast<T*>(p);
        return true;
    }
};

// The function is referenced only once every argument has converted.
template <>
struct ArgKind<ScriptHandler> {
    struct storage {
        lua_State* L = nullptr;
        int lo = 0;
    };
    static bool get(lua_State* L, int lo, storage* out) {
        if (!lua_isfunction(L, lo)) return false;
        *out = {L, lo};
        return true;
    }
    static ScriptHandler pass(storage& s) { return {toluafix_ref_function(s.L, s.lo)}; }
};

template <class P>
using Decayed = std::remove_cv_t<std::remove_reference_t<P>>;

// ---- Kind names of the signatures -------------------------------------------------------

// The kind name of a parameter type (null: a type without one; a group that adds an ArgKind
// adds its name beside it).
template <class D, class Enable = void>
struct ArgName {
    static constexpr const char* value = nullptr;
};
template <class E>
struct ArgName<E, std::enable_if_t<std::is_enum<E>::value>> {
    static constexpr const char* value = "int";
};
#define NUVB_ARG_NAME(T, NAME)                     \
    template <>                                    \
    struct ArgName<T> {                            \
        static constexpr const char* value = NAME; \
    };
NUVB_ARG_NAME(int, "int")
NUVB_ARG_NAME(long, "int64")
NUVB_ARG_NAME(long long, "int64")
NUVB_ARG_NAME(unsigned char, "uint8")
NUVB_ARG_NAME(unsigned short, "uint16")
NUVB_ARG_NAME(unsigned int, "uint32")
NUVB_ARG_NAME(unsigned long, "uint64")
NUVB_ARG_NAME(unsigned long long, "uint64")
NUVB_ARG_NAME(double, "double")
NUVB_ARG_NAME(float, "float")
NUVB_ARG_NAME(bool, "bool")
NUVB_ARG_NAME(std::string, "string")
NUVB_ARG_NAME(const char*, "string")
NUVB_ARG_NAME(NoForm, "none")
NUVB_ARG_NAME(ScriptHandler, "function")
NUVB_ARG_NAME(cocos2d::Vec2, "Vec2")
NUVB_ARG_NAME(cocos2d::Vec3, "Vec3")
NUVB_ARG_NAME(cocos2d::Size, "Size")
NUVB_ARG_NAME(cocos2d::Rect, "Rect")
NUVB_ARG_NAME(cocos2d::Color4F, "Color4F")
NUVB_ARG_NAME(cocos2d::Color4B, "Color4B")
NUVB_ARG_NAME(cocos2d::Color3B, "Color3B")
NUVB_ARG_NAME(cocos2d::BlendFunc, "BlendFunc")
NUVB_ARG_NAME(cocos2d::Mat4, "Mat4")
#undef NUVB_ARG_NAME

// "<LuaType>?" (nil passes) for a class with a Lua type; "nil" for one without.
template <class T>
struct OptionalObjectName {
    static constexpr size_t length(const char* s) { return *s ? 1 + length(s + 1) : 0; }
    template <size_t... I>
    static constexpr std::array<char, sizeof...(I) + 2> make(const char* s, std::index_sequence<I...>) {
        return {{s[I]..., '?', '\0'}};
    }
    static constexpr auto text = make(LuaTypeOf<T>::name, std::make_index_sequence<length(LuaTypeOf<T>::name)>());
};
template <class T>
struct ArgName<T*, std::enable_if_t<std::is_class<T>::value>> {
    using U = std::remove_cv_t<T>;
    static constexpr const char* name() {
        if constexpr (LuaTypeOf<U>::bound)
            return OptionalObjectName<U>::text.data();
        else
            return "nil";
    }
    static constexpr const char* value = name();
};
template <class T>
struct ArgName<NotNull<T>> {
    static constexpr const char* value = LuaTypeOf<std::remove_cv_t<T>>::name;
};

// The kind name of a result type.
template <class R, class Enable = void>
struct ResultName {
    static constexpr const char* value = nullptr;
};
template <class N>
struct ResultName<N, std::enable_if_t<std::is_integral<N>::value && !std::is_same<N, bool>::value>> {
    static constexpr const char* name() {
        if constexpr (std::is_signed<N>::value)
            return sizeof(N) >= 8 ? "int64" : sizeof(N) == 4 ? "int" : sizeof(N) == 2 ? "int16" : "int8";
        else
            return sizeof(N) >= 8 ? "uint64" : sizeof(N) == 4 ? "uint32" : sizeof(N) == 2 ? "uint16" : "uint8";
    }
    static constexpr const char* value = name();
};
template <class E>
struct ResultName<E, std::enable_if_t<std::is_enum<E>::value>> {
    static constexpr const char* value = "int";
};
#define NUVB_RESULT_NAME(T, NAME)                  \
    template <>                                    \
    struct ResultName<T> {                         \
        static constexpr const char* value = NAME; \
    };
NUVB_RESULT_NAME(void, "self")
NUVB_RESULT_NAME(bool, "bool")
NUVB_RESULT_NAME(double, "double")
NUVB_RESULT_NAME(float, "float")
NUVB_RESULT_NAME(const char*, "string?")
NUVB_RESULT_NAME(char*, "string?")
NUVB_RESULT_NAME(std::string, "string")
NUVB_RESULT_NAME(std::vector<std::string>, "{string}")
NUVB_RESULT_NAME(NoPush, "top")
NUVB_RESULT_NAME(cocos2d::Vec2, "Vec2")
NUVB_RESULT_NAME(cocos2d::Vec3, "Vec3")
NUVB_RESULT_NAME(cocos2d::Size, "Size")
NUVB_RESULT_NAME(cocos2d::Rect, "Rect")
NUVB_RESULT_NAME(cocos2d::Color4F, "Color4F")
NUVB_RESULT_NAME(cocos2d::Color4B, "Color4B")
NUVB_RESULT_NAME(cocos2d::Color3B, "Color3B")
NUVB_RESULT_NAME(cocos2d::Mat4, "Mat4")
NUVB_RESULT_NAME(cocos2d::BlendFunc, "BlendFunc")
#undef NUVB_RESULT_NAME
// An object of a class without a Lua type pushes nil when there is none and nothing otherwise:
// the call then gives the value on the stack top, its last value (see pushObject).
template <class T>
struct ResultName<T*, std::enable_if_t<std::is_class<T>::value>> {
    using U = std::remove_cv_t<T>;
    static constexpr const char* name() {
        if constexpr (LuaTypeOf<U>::bound)
            return OptionalObjectName<U>::text.data();
        else
            return "top?";
    }
    static constexpr const char* value = name();
};
template <class T>
struct ResultName<Declared<T>> {
    static constexpr const char* value = OptionalObjectName<T>::text.data();
};

template <class P>
struct Arg : ArgKind<Decayed<P>> {
    using Kind = ArgKind<Decayed<P>>;
    using storage = typename Kind::storage;
    static decltype(auto) pass(storage& s) {
        if constexpr (std::is_same<Decayed<P>, const char*>::value || std::is_same<Decayed<P>, ScriptHandler>::value)
            return Kind::pass(s);
        else
            return static_cast<storage&>(s);
    }
};

// ---- Results ------------------------------------------------------------------------------

inline void pushBlendFunc(lua_State* L, const cocos2d::BlendFunc& b) {
    lua_newtable(L);
    lua_pushnumber(L, b.src);
    lua_setfield(L, -2, "src");
    lua_pushnumber(L, b.dst);
    lua_setfield(L, -2, "dst");
}

// The Lifetime of a plain object whose class offers one (`const Lifetime& lifetime() const`),
// so that its handle follows it; null for the others.
template <class T, class = void>
struct LifetimeOf {
    static const Lifetime* of(const T*) { return nullptr; }
};
template <class T>
struct LifetimeOf<T, std::void_t<decltype(std::declval<const T&>().lifetime())>> {
    static const Lifetime* of(const T* p) { return &p->lifetime(); }
};

template <class T>
void pushPlain(lua_State* L, T* p, const char* type) {
    toluafix_pushusertype(L, const_cast<std::remove_cv_t<T>*>(p), type, LifetimeOf<std::remove_cv_t<T>>::of(p));
}

template <class T>
void pushObject(lua_State* L, T* p) {
    using U = std::remove_cv_t<T>;
    if (!p) {
        lua_pushnil(L);
        return;
    }
    if constexpr (!LuaTypeOf<U>::bound) {
        return;  // no Lua form: nothing pushed
    } else if constexpr (std::is_base_of<cocos2d::Ref, U>::value) {
        toluafix_pushref(L, const_cast<U*>(p), LuaTypeOf<U>::name);
    } else if constexpr (std::is_polymorphic<U>::value) {
        const std::string type = luaTypeForNativeType(typeid(*p).name(), LuaTypeOf<U>::name);
        pushPlain(L, p, type.c_str());
    } else {
        pushPlain(L, p, LuaTypeOf<U>::name);
    }
}

template <class R, class Enable = void>
struct Push;

template <>
struct Push<bool> {
    static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};
template <class N>
struct Push<N, std::enable_if_t<std::is_arithmetic<N>::value || std::is_enum<N>::value>> {
    static void push(lua_State* L, N v) { lua_pushnumber(L, static_cast<double>(v)); }
};
template <>
struct Push<const char*> {
    static void push(lua_State* L, const char* v) { lua_pushstring(L, v); }  // null gives nil
};
template <>
struct Push<char*> {
    static void push(lua_State* L, char* v) { lua_pushstring(L, v); }
};
template <>
struct Push<std::string> {
    static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};
template <>
struct Push<std::vector<std::string>> {
    static void push(lua_State* L, const std::vector<std::string>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            lua_pushlstring(L, v[i].data(), v[i].size());
            lua_rawseti(L, -2, static_cast<int>(i) + 1);
        }
    }
};
template <>
struct Push<NoPush> {
    static void push(lua_State*, NoPush) {}
};
template <class T>
struct Push<Declared<T>> {
    static void push(lua_State* L, Declared<T> d) {
        if (!d.object) {
            lua_pushnil(L);
            return;
        }
        if constexpr (std::is_base_of<cocos2d::Ref, T>::value) {
            cocos2d::Ref* r = d.object;
            toluafix_pushusertype_ccobject(L, static_cast<int>(r->_ID), &r->_luaID, r, LuaTypeOf<T>::name);
        } else {
            pushPlain(L, d.object, LuaTypeOf<T>::name);
        }
    }
};
template <class T>
struct Push<T*, std::enable_if_t<std::is_class<T>::value>> {
    static void push(lua_State* L, T* p) { pushObject(L, p); }
};

#define NUVB_TABLE_RESULT(T, FN)                                 \
    template <>                                                  \
    struct Push<T> {                                             \
        static void push(lua_State* L, const T& v) { FN(L, v); } \
    };
NUVB_TABLE_RESULT(cocos2d::Vec2, vec2_to_luaval)
NUVB_TABLE_RESULT(cocos2d::Vec3, vec3_to_luaval)
NUVB_TABLE_RESULT(cocos2d::Size, size_to_luaval)
NUVB_TABLE_RESULT(cocos2d::Rect, rect_to_luaval)
NUVB_TABLE_RESULT(cocos2d::Color4F, color4f_to_luaval)
NUVB_TABLE_RESULT(cocos2d::Color4B, color4b_to_luaval)
NUVB_TABLE_RESULT(cocos2d::Color3B, color3b_to_luaval)
NUVB_TABLE_RESULT(cocos2d::Mat4, mat4_to_luaval)
NUVB_TABLE_RESULT(cocos2d::BlendFunc, pushBlendFunc)
#undef NUVB_TABLE_RESULT

// ---- Signatures ---------------------------------------------------------------------------

template <class F>
struct Fn;
template <class R, class... A>
struct Fn<R (*)(A...)> {
    using Ret = R;
    using Params = std::tuple<A...>;
    using Class = void;
};
template <class R, class... A>
struct Fn<R (*)(A...) noexcept> : Fn<R (*)(A...)> {};
template <class R, class C, class... A>
struct Fn<R (C::*)(A...)> {
    using Ret = R;
    using Params = std::tuple<A...>;
    using Class = C;
};
template <class R, class C, class... A>
struct Fn<R (C::*)(A...) const> : Fn<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Fn<R (C::*)(A...) noexcept> : Fn<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Fn<R (C::*)(A...) const noexcept> : Fn<R (C::*)(A...)> {};

template <class Tuple>
struct Tail;
template <class H, class... T>
struct Tail<std::tuple<H, T...>> {
    using type = std::tuple<T...>;
};

enum class Kind { Instance, Static, NewPlain, NewPlainRunOwned, NewRef, NewRefAutoreleased };
// NewRef: the constructor has autoreleased the object already; NewRefAutoreleased: `new`
// autoreleases it once.

constexpr bool isNew(Kind k) {
    return k == Kind::NewPlain || k == Kind::NewPlainRunOwned || k == Kind::NewRef || k == Kind::NewRefAutoreleased;
}

// What an instance binding calls through: the member's class, or the first parameter's
// pointee for a free function whose first parameter is self.
template <Kind K, class F, class Enable = void>
struct Shape {
    using Self = void;
    using LuaParams = typename Fn<F>::Params;
};
template <class F>
struct Shape<Kind::Instance, F, std::enable_if_t<std::is_void<typename Fn<F>::Class>::value>> {
    using Self = std::remove_pointer_t<std::tuple_element_t<0, typename Fn<F>::Params>>;
    using LuaParams = typename Tail<typename Fn<F>::Params>::type;
};
template <class F>
struct Shape<Kind::Instance, F, std::enable_if_t<!std::is_void<typename Fn<F>::Class>::value>> {
    using Self = typename Fn<F>::Class;
    using LuaParams = typename Fn<F>::Params;
};

constexpr int kConversionFailed = -1;
constexpr int kSelfInvalid = -2;

template <class R, class Call>
int callAndPush(lua_State* L, Call&& call) {
    if constexpr (std::is_void<R>::value) {
        call();
        lua_settop(L, 1);
    } else {
        decltype(auto) result = call();
        Push<Decayed<R>>::push(L, result);
    }
    return 1;
}

template <Kind K, class Obj>
void pushNew(lua_State* L, Obj* obj) {
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    const char* type = currentClass(L)->luaType;
    if constexpr (K == Kind::NewPlain) {
        pushPlain(L, obj, type);
    } else if constexpr (K == Kind::NewPlainRunOwned) {
        pushPlain(L, obj, type);
        adoptForRun(
            L, obj, [](void* p) { delete static_cast<Obj*>(p); }, LifetimeOf<Obj>::of(obj));
    } else {
        cocos2d::Ref* r = obj;
        if constexpr (K == Kind::NewRefAutoreleased) r->autorelease();
        toluafix_pushusertype_ccobject(L, static_cast<int>(r->_ID), &r->_luaID, r, type);
    }
}

// One callable form: N Lua arguments, the remaining parameters from Defaults::values().
template <Kind K, auto F, int N, class Defaults>
struct Form {
    using FType = decltype(F);
    using S = Shape<K == Kind::Instance ? Kind::Instance : Kind::Static, FType>;
    using Params = typename S::LuaParams;
    static constexpr int paramCount = static_cast<int>(std::tuple_size<Params>::value);

    template <size_t I>
    using P = std::tuple_element_t<I, Params>;

    template <size_t... I, size_t... J>
    static int runImpl(lua_State* L, std::index_sequence<I...>, std::index_sequence<J...>) {
        std::tuple<typename Arg<P<I>>::storage...> st{};
        bool ok = true;
        ((ok = Arg<P<I>>::get(L, static_cast<int>(I) + 2, &std::get<I>(st)) && ok), ...);
        if (!ok) return kConversionFailed;
        auto defaults = [] {
            if constexpr (std::is_void<Defaults>::value)
                return std::tuple<>();
            else
                return Defaults::values();
        }();
        constexpr size_t defaultCount = std::tuple_size<decltype(defaults)>::value;
        constexpr size_t firstDefault = static_cast<size_t>(paramCount) - defaultCount;
        (void)defaults;
        (void)firstDefault;
        using R = typename Fn<FType>::Ret;
        if constexpr (K == Kind::Instance) {
            using Self = typename S::Self;
            Self* self = static_cast<Self*>(selfPointer(L));
            if (!self) return kSelfInvalid;
            return callAndPush<R>(L, [&]() -> decltype(auto) {
                return std::invoke(F, self, Arg<P<I>>::pass(std::get<I>(st))...,
                                   std::get<N + J - firstDefault>(defaults)...);
            });
        } else if constexpr (isNew(K)) {
            pushNew<K>(
                L, std::invoke(F, Arg<P<I>>::pass(std::get<I>(st))..., std::get<N + J - firstDefault>(defaults)...));
            return 1;
        } else {
            return callAndPush<R>(L, [&]() -> decltype(auto) {
                return std::invoke(F, Arg<P<I>>::pass(std::get<I>(st))..., std::get<N + J - firstDefault>(defaults)...);
            });
        }
    }

    static int run(lua_State* L) {
        return runImpl(L, std::make_index_sequence<N>(), std::make_index_sequence<paramCount - N>());
    }
};

inline CountErrorStyle styleOf(Kind k, bool overloaded) {
    if (k == Kind::Static) return overloaded ? CountErrorStyle::OverloadedStatic : CountErrorStyle::Static;
    return CountErrorStyle::Instance;
}

inline int finish(lua_State* L, int status, Kind k) {
    if (status >= 0) return status;
    if (status == kConversionFailed) return raiseConversionError(L, isNew(k));
    return raiseSelfError(L);
}

// Exactly the operation's parameter count.
template <Kind K, auto F>
int exact(lua_State* L) {
    constexpr int n = Form<K, F, 0, void>::paramCount;
    const int argc = lua_gettop(L) - 1;
    if (argc != n) return raiseCountError(L, argc, n, styleOf(K, false), isNew(K));
    return finish(L, Form<K, F, n, void>::run(L), K);
}

// Several forms, each with its own count, tried in order. Overloaded: a form whose
// conversions fail gives way to the next; otherwise a failed conversion is the error.
template <Kind K, bool Overloaded, int Named, auto... F>
int forms(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    static constexpr int counts[] = {Form<K, F, 0, void>::paramCount...};
    static constexpr int (*runs[])(lua_State*) = {&Form<K, F, Form<K, F, 0, void>::paramCount, void>::run...};
    for (size_t i = 0; i < sizeof...(F); ++i) {
        if (counts[i] != argc) continue;
        const int status = runs[i](L);
        if (status == kConversionFailed && Overloaded) continue;
        return finish(L, status, K);
    }
    return raiseCountError(L, argc, Named, styleOf(K, Overloaded), isNew(K));
}

// Trailing parameters with defaults: every count from (parameters - defaults) to parameters.
template <Kind K, auto F, int Named, class Defaults>
struct WithDefaults {
    static constexpr int full = Form<K, F, 0, void>::paramCount;
    static constexpr int defaultCount = static_cast<int>(std::tuple_size<decltype(Defaults::values())>::value);
    static constexpr int least = full - defaultCount;

    template <size_t... D>
    static int dispatch(lua_State* L, int argc, std::index_sequence<D...>) {
        static constexpr int (*runs[])(lua_State*) = {&Form<K, F, least + static_cast<int>(D), Defaults>::run...};
        if (argc < least || argc > full) return raiseCountError(L, argc, Named, styleOf(K, false), isNew(K));
        return finish(L, runs[argc - least](L), K);
    }

    static int call(lua_State* L) {
        return dispatch(L, lua_gettop(L) - 1, std::make_index_sequence<defaultCount + 1>());
    }
};

// ---- Signatures of the binding templates ---------------------------------------------------

constexpr const char* callName(Kind k) {
    return k == Kind::Instance ? "instance" : k == Kind::Static ? "static" : "new";
}

template <class Params>
struct ArgNames;
template <class... P>
struct ArgNames<std::tuple<P...>> {
    static constexpr const char* names[] = {ArgName<Decayed<P>>::value..., nullptr};
};

// One form: its Lua arguments, the last DefaultCount of them optional.
template <Kind K, auto F, int DefaultCount>
struct FormSig {
    using F0 = Form<K, F, 0, void>;
    using R = Decayed<typename Fn<decltype(F)>::Ret>;
    static constexpr FormSignature value{F0::paramCount, F0::paramCount - DefaultCount,
                                         ArgNames<typename F0::Params>::names, isNew(K) ? "new" : ResultName<R>::value};
};

template <Kind K, bool Overloaded, int Named, int DefaultCount, auto... F>
struct SignatureOf {
    static constexpr FormSignature forms[] = {FormSig<K, F, DefaultCount>::value...};
    static constexpr Signature value{callName(K), Overloaded, Named, forms, static_cast<int>(sizeof...(F))};
};

template <Kind K, auto F>
constexpr Binding exactBinding() {
    return {&exact<K, F>, &SignatureOf<K, false, Form<K, F, 0, void>::paramCount, 0, F>::value};
}
template <Kind K, auto F, int Named, class Defaults>
constexpr Binding defaultsBinding() {
    return {&WithDefaults<K, F, Named, Defaults>::call,
            &SignatureOf<K, false, Named, WithDefaults<K, F, Named, Defaults>::defaultCount, F>::value};
}
template <Kind K, bool Overloaded, int Named, auto... F>
constexpr Binding formsBinding() {
    return {&forms<K, Overloaded, Named, F...>, &SignatureOf<K, Overloaded, Named, 0, F...>::value};
}

}  // namespace detail

// ---- The binding templates a method row names ----------------------------------------------

// Instance method: a member function, or a free function whose first parameter is self.
template <auto F>
inline constexpr Binding Method = detail::exactBinding<detail::Kind::Instance, F>();
// Static method (the class table, first value, is ignored).
template <auto F>
inline constexpr Binding Static = detail::exactBinding<detail::Kind::Static, F>();

// Default arguments. Defaults is a type with `static auto values()` giving the trailing
// parameters' defaults as a tuple. Named is the count the count error names.
template <auto F, int Named, class Defaults>
inline constexpr Binding MethodWithDefaults = detail::defaultsBinding<detail::Kind::Instance, F, Named, Defaults>();
template <auto F, int Named, class Defaults>
inline constexpr Binding StaticWithDefaults = detail::defaultsBinding<detail::Kind::Static, F, Named, Defaults>();

// Several forms by count (free functions or members), where a failed conversion is an error.
template <int Named, auto... F>
inline constexpr Binding MethodForms = detail::formsBinding<detail::Kind::Instance, false, Named, F...>();
template <int Named, auto... F>
inline constexpr Binding StaticForms = detail::formsBinding<detail::Kind::Static, false, Named, F...>();

// Overloads, tried in order; the count error names Named when none matches.
template <int Named, auto... F>
inline constexpr Binding MethodOverloads = detail::formsBinding<detail::Kind::Instance, true, Named, F...>();
template <int Named, auto... F>
inline constexpr Binding StaticOverloads = detail::formsBinding<detail::Kind::Static, true, Named, F...>();

// `new` from factories returning the new object (nuvb::make<C, A...>), one per count.
// Plain: pushed under the class's Lua type, owned by the program. Refs go through the
// engine's Ref push: NewRefAutoreleased autoreleases the new object once (the usual case),
// NewRef leaves it as the constructor made it (for constructors that autorelease).
template <int Named, auto... F>
inline constexpr Binding NewPlain = detail::formsBinding<detail::Kind::NewPlain, false, Named, F...>();
// Plain objects that nothing in the program owns: deleted when the run's Lua state closes.
template <int Named, auto... F>
inline constexpr Binding NewPlainOwnedByRun =
    detail::formsBinding<detail::Kind::NewPlainRunOwned, false, Named, F...>();
template <int Named, auto... F>
inline constexpr Binding NewPlainOverloads = detail::formsBinding<detail::Kind::NewPlain, true, Named, F...>();
template <int Named, auto... F>
inline constexpr Binding NewRef = detail::formsBinding<detail::Kind::NewRef, false, Named, F...>();
template <int Named, auto... F>
inline constexpr Binding NewRefAutoreleased =
    detail::formsBinding<detail::Kind::NewRefAutoreleased, false, Named, F...>();

}  // namespace nuvb
