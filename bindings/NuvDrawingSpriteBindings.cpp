#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of the drawing sprite.
// Their C++ is not part of this build yet: each class gets its Lua type, base and class table
// so that inheritance and the order of registration hold; the method rows come with them.

int lua_register_nuv_Cc3dDrawingSprite(lua_State* L) {
    static const nuvb::ClassSpec spec{
        "Cc3dDrawingSprite", "Cc3dDrawingSprite", "cc.Sprite", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}
