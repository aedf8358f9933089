#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"

// Lua classes of sprites and movies.
// Their C++ is not part of this build yet: each class gets its Lua type, base and class table
// so that inheritance and the order of registration hold; the method rows come with them.

int lua_register_nuv_NUV_Sprite(lua_State* L) {
    static const nuvb::ClassSpec spec{"NUV_Sprite", "cc.NUV_Sprite", "cc.Sprite", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_ColoredSprite(lua_State* L) {
    static const nuvb::ClassSpec spec{"ColoredSprite", "ColoredSprite", "cc.Sprite", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_MovieSprite(lua_State* L) {
    static const nuvb::ClassSpec spec{"MovieSprite", "MovieSprite", "cc.NUV_Sprite", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

SignalBase* movieSoundSignal(MovieSprite*) { return nullptr; }
