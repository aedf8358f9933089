#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of the drawing sprite.
// The program makes no C++ object of these classes: each gets its Lua type, base and class
// table, so that inheritance and the order of registration hold, and no methods.

int lua_register_nuv_Cc3dDrawingSprite(lua_State* L) {
    static const nuvb::ClassSpec spec{
        "Cc3dDrawingSprite", "Cc3dDrawingSprite", "cc.Sprite", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}
