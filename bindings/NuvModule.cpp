#include "bindings/NuvModule.h"

#include <tolua++.h>

#include <cmath>
#include <cstdint>

#include "engine/lua/LuaBinding.h"

namespace {

struct Constant {
    const char* name;
    double value;
};

}  // namespace

int register_all_nuv(lua_State* L) {
    tolua_open(L);
    tolua_module(L, "nuv", 0);
    tolua_beginmodule(L, "nuv");
    lua_register_nuv_NUV_Sprite(L);
    lua_register_nuv_WebViewLayer(L);
    lua_register_nuv_MusicFont(L);
    lua_register_nuv_TtfFont(L);
    lua_register_nuv_ColoredSprite(L);
    lua_register_nuv_ApproachingBall(L);
    lua_register_nuv_Cc3dDrawingSprite(L);
    lua_register_nuv_SignalBase(L);
    lua_register_nuv_SineSignal(L);
    lua_register_nuv_WaveSprite(L);
    lua_register_nuv_PageTurn3DMultiDirection(L);
    lua_register_nuv_WaveIo(L);
    lua_register_nuv_SamplesBufferSignal(L);
    lua_register_nuv_MovieSprite(L);
    lua_register_nuv_SoundObject(L);
    lua_register_nuv_NUV_FileUtils(L);
    lua_register_nuv_CircularSamplesBufferSignal(L);
    lua_register_nuv_FileSignal(L);
    lua_register_nuv_SignalMixer(L);
    lua_register_nuv_BrowserComms(L);
    lua_register_nuv_DrawNode3D(L);
    lua_register_nuv_NUV_DrawNode(L);
    lua_register_nuv_DeviceIdentity(L);
    lua_register_nuv_RecordedEchoCanceller(L);
    lua_register_nuv_CcGlobal(L);
    lua_register_nuv_base128(L);
    lua_register_nuv_CcHttpObject(L);
    tolua_endmodule(L);
    return 1;
}

int lua_register_nuv_constants(lua_State* L) {
    // 2^52 = 4503599627370496, which a double holds exactly. The cast comes before the shift
    // because a 32-bit int can't be shifted by 52.
    const double neverFrameTime = std::floor(static_cast<double>(static_cast<int64_t>(1) << 52));
    // The values are doubles, so INT64_MAX and UINT64_MAX are 2^63 and 2^64, one above the integer
    // limits, which no double can hold.
    const Constant constants[] = {
        {"INT16_MAX", 32767.0},
        {"INT32_MAX", 2147483647.0},
        {"INT64_MIN", -9223372036854775808.0},
        {"INT64_MAX", 9223372036854775808.0},
        {"UINT64_MAX", 18446744073709551616.0},
        {"DOUBLE_MAX", 9007199254740992.0},
        {"MAX_INT_IN_DOUBLE", 9007199254740992.0},
        {"NEVER_FRAME_TIME", neverFrameTime},
        {"eMicrophone", 0},
        {"eSignalWave", 1},
        {"eNoOfWaveInputTypes", 2},
        {"eMultipleOfMinVolume", 0},
        {"eFunctionOfMinAndMaxVolume", 1},
        {"eManual", 2},
        {"eNumSilenceThresholdDeterminationMethods", 3},
        {"eBasic", 0},
        {"eWithEchoCancelOnly", 1},
        {"eWithPitchOnly", 2},
        {"eWithEchoCancelAndPitch", 3},
        {"eNoOfWaveInDeviceModes", 4},
        {"eDeviceInactive", 0},
        {"eDeviceGatheringNativeHardwareBufferTimingData", 1},
        {"eDeviceActive", 2},
        {"eInvalidRecord", 0},
        {"eSilenceStart", 1},
        {"eSilenceEnd", 2},
        {"ePitchStart", 3},
        {"ePitchChange", 4},
        {"ePitchEnd", 5},
        {"eVolume", 6},
        {"eNoteRecTypes", 7},
        {"eLeftChannelOnly", 1},
        {"eRightChannelOnly", 2},
        {"eBothChannels", 3},
        {"eEllipseOpacityMask", 0},
    };
    for (const Constant& c : constants) tolua_constant(L, c.name, c.value);
    lua_register_nuv_SoundObject_manual(L);
    return 1;
}

int register_all_nuv_manual(lua_State* L) {
    tolua_open(L);
    // tolua_module keeps a nuv table that already exists, so the constants join the classes of the
    // first pass instead of replacing them.
    tolua_module(L, "nuv", 0);
    tolua_beginmodule(L, "nuv");
    lua_register_nuv_constants(L);
    lua_pushstring(L, "cc.DrawNode3D");
    // lua_rawget replaces the key with the registry's entry, so the single pop below balances the
    // stack whether or not a table was found.
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) attachDrawNode3DDrawCube(L);
    lua_pop(L, 1);
    tolua_endmodule(L);
    return 1;
}

int register_nuv_module(lua_State* L) {
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) register_all_nuv_manual(L);
    lua_pop(L, 1);
    return 1;
}

void registerNuvScriptModules(lua_State* L) {
    const int top = lua_gettop(L);
    // The class pass creates nuv inside the table on the stack top, hence this push. The settop
    // calls drop whatever a pass leaves, so the caller's stack depth is unchanged.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_nuv(L);
    lua_settop(L, top);
    register_nuv_module(L);
    lua_settop(L, top);
}
