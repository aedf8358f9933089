#pragma once

// The Lua types of the program's classes that bindings take or return (the engine's are in
// engine/lua/LuaEngineTypes.h). Every binding source includes
// this header, so each class has one Lua type program-wide. Groups add their classes here
// (a forward declaration is enough for the name).

#include "engine/lua/LuaEngineTypes.h"

class NUV_FileUtils;
class base128;
class DeviceIdentity;
class SignalBase;
class SineSignal;
class SamplesBufferSignal;
class CircularSamplesBufferSignal;
class SignalMixer;
class WaveIo;
class SoundObject;
class MovieSprite;
class Cc3dDrawingSprite;
class RecordedEchoCanceller;

// The program's own classes.
NUV_LUA_TYPE(NUV_FileUtils, "NUV_FileUtils")
NUV_LUA_TYPE(base128, "base128")
NUV_LUA_TYPE(DeviceIdentity, "DeviceIdentity")
NUV_LUA_TYPE(SignalBase, "SignalBase")
NUV_LUA_TYPE(SineSignal, "SineSignal")
NUV_LUA_TYPE(SamplesBufferSignal, "SamplesBufferSignal")
NUV_LUA_TYPE(CircularSamplesBufferSignal, "CircularSamplesBufferSignal")
NUV_LUA_TYPE(SignalMixer, "SignalMixer")
NUV_LUA_TYPE(WaveIo, "WaveIo")
NUV_LUA_TYPE(SoundObject, "SoundObject")
NUV_LUA_TYPE(MovieSprite, "MovieSprite")
NUV_LUA_TYPE(Cc3dDrawingSprite, "Cc3dDrawingSprite")
NUV_LUA_TYPE(RecordedEchoCanceller, "RecordedEchoCanceller")
