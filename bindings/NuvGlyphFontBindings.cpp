#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of glyph fonts.
// The program makes no C++ object of these classes: each gets its Lua type, base and class
// table, so that inheritance and the order of registration hold, and no methods.

int lua_register_nuv_MusicFont(lua_State* L) {
    static const nuvb::ClassSpec spec{"MusicFont", "cc.MusicFont", "cc.Texture2D", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_TtfFont(lua_State* L) {
    static const nuvb::ClassSpec spec{"TtfFont", "cc.TtfFont", "cc.Texture2D", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}
