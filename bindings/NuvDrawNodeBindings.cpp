#include "bindings/NuvModule.h"

#include "bindings/NuvLuaTypes.h"

// Lua classes of draw nodes, waveforms and grid actions.
// The program makes no C++ object of these classes: each gets its Lua type, base and class
// table, so that inheritance and the order of registration hold, and no methods.

int lua_register_nuv_ApproachingBall(lua_State* L) {
    static const nuvb::ClassSpec spec{
        "ApproachingBall", "ApproachingBall", "cc.Grid3DAction", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_WaveSprite(lua_State* L) {
    static const nuvb::ClassSpec spec{"WaveSprite", "WaveSprite", "cc.DrawNode", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_PageTurn3DMultiDirection(lua_State* L) {
    static const nuvb::ClassSpec spec{
        "PageTurn3DMultiDirection", "cc.PageTurn3DMultiDirection", "cc.PageTurn3D", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_DrawNode3D(lua_State* L) {
    static const nuvb::ClassSpec spec{"DrawNode3D", "cc.DrawNode3D", "cc.Node", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_NUV_DrawNode(lua_State* L) {
    static const nuvb::ClassSpec spec{"NUV_DrawNode", "NUV_DrawNode", "cc.DrawNode", nullptr, nullptr, 0, "nuv"};
    return nuvb::registerClass(L, spec);
}
