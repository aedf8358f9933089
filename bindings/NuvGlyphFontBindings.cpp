#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of glyph fonts.
// Their C++ is not part of this build yet: each class gets its Lua type, base and class table
// so that inheritance and the order of registration hold; the method rows come with them.

int lua_register_nuv_MusicFont(lua_State* L) {
    static const nuvb::ClassSpec spec{"MusicFont", "cc.MusicFont", "cc.Texture2D", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_TtfFont(lua_State* L) {
    static const nuvb::ClassSpec spec{"TtfFont", "cc.TtfFont", "cc.Texture2D", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}
