#pragma once

#include <cstdint>
#include <lua.hpp>

// Module nuv: the bound classes, then the hand-written part (constants, the note reader of
// SoundObject, drawCube on "cc.DrawNode3D"). Every function takes the Lua state and returns 1.

// Declares the module nuv in the table on the stack top (the globals while the state is built)
// and registers the classes in their order. Installs the plain-object deletion hook.
int register_all_nuv(lua_State* L);
// Runs register_all_nuv_manual when the global "_G" is a table.
int register_nuv_module(lua_State* L);
int register_all_nuv_manual(lua_State* L);
// The constants, then SoundObject declared again with getNextNoteBuffRec.
int lua_register_nuv_constants(lua_State* L);

// The start path's registration (Subsystems::registerScriptModules): both steps above,
// the globals pushed for the first.
void registerNuvScriptModules(lua_State* L);

// One per class, in their order of registration.
int lua_register_nuv_NUV_Sprite(lua_State* L);
int lua_register_nuv_WebViewLayer(lua_State* L);
int lua_register_nuv_MusicFont(lua_State* L);
int lua_register_nuv_TtfFont(lua_State* L);
int lua_register_nuv_ColoredSprite(lua_State* L);
int lua_register_nuv_ApproachingBall(lua_State* L);
int lua_register_nuv_Cc3dDrawingSprite(lua_State* L);
int lua_register_nuv_SignalBase(lua_State* L);
int lua_register_nuv_SineSignal(lua_State* L);
int lua_register_nuv_WaveSprite(lua_State* L);
int lua_register_nuv_PageTurn3DMultiDirection(lua_State* L);
int lua_register_nuv_WaveIo(lua_State* L);
int lua_register_nuv_SamplesBufferSignal(lua_State* L);
int lua_register_nuv_MovieSprite(lua_State* L);
int lua_register_nuv_SoundObject(lua_State* L);
int lua_register_nuv_NUV_FileUtils(lua_State* L);
int lua_register_nuv_CircularSamplesBufferSignal(lua_State* L);
int lua_register_nuv_FileSignal(lua_State* L);
int lua_register_nuv_SignalMixer(lua_State* L);
int lua_register_nuv_BrowserComms(lua_State* L);
int lua_register_nuv_DrawNode3D(lua_State* L);
int lua_register_nuv_NUV_DrawNode(lua_State* L);
int lua_register_nuv_DeviceIdentity(lua_State* L);
int lua_register_nuv_RecordedEchoCanceller(lua_State* L);
int lua_register_nuv_CcGlobal(lua_State* L);
int lua_register_nuv_base128(lua_State* L);
int lua_register_nuv_CcHttpObject(lua_State* L);

// The SoundObject re-declaration of the manual step (class SoundObject, empty base, one method).
int lua_register_nuv_SoundObject_manual(lua_State* L);

// The hand-written drawCube binding of "cc.DrawNode3D".
int lua_cocos2dx_nuv_DrawNode3D_drawCube(lua_State* L);
// Sets drawCube in the metatable of "cc.DrawNode3D", on the stack top (the manual step).
void attachDrawNode3DDrawCube(lua_State* L);
