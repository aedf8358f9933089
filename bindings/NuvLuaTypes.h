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
class FileSignal;
class SignalMixer;
class WaveIo;
class SoundObject;
class MovieSprite;
class Cc3dDrawingSprite;
class ColoredSprite;
namespace cocos2d {
class NUV_Sprite;
}
class RecordedEchoCanceller;
class WaveSprite;
class NUV_DrawNode;
class ApproachingBall;
namespace cocos2d {
class DrawNode3D;
class PageTurn3DMultiDirection;
class MusicFont;
class TtfFont;
}  // namespace cocos2d

// The program's own classes.
NUV_LUA_TYPE(NUV_FileUtils, "NUV_FileUtils")
NUV_LUA_TYPE(base128, "base128")
NUV_LUA_TYPE(DeviceIdentity, "DeviceIdentity")
NUV_LUA_TYPE(SignalBase, "SignalBase")
NUV_LUA_TYPE(SineSignal, "SineSignal")
NUV_LUA_TYPE(SamplesBufferSignal, "SamplesBufferSignal")
NUV_LUA_TYPE(CircularSamplesBufferSignal, "CircularSamplesBufferSignal")
NUV_LUA_TYPE(FileSignal, "FileSignal")
NUV_LUA_TYPE(SignalMixer, "SignalMixer")
NUV_LUA_TYPE(WaveIo, "WaveIo")
NUV_LUA_TYPE(SoundObject, "SoundObject")
NUV_LUA_TYPE(MovieSprite, "MovieSprite")
NUV_LUA_TYPE(Cc3dDrawingSprite, "Cc3dDrawingSprite")
NUV_LUA_TYPE(ColoredSprite, "ColoredSprite")
NUV_LUA_TYPE(cocos2d::NUV_Sprite, "cc.NUV_Sprite")
NUV_LUA_TYPE(RecordedEchoCanceller, "RecordedEchoCanceller")
NUV_LUA_TYPE(WaveSprite, "WaveSprite")
NUV_LUA_TYPE(NUV_DrawNode, "NUV_DrawNode")
NUV_LUA_TYPE(ApproachingBall, "ApproachingBall")
NUV_LUA_TYPE(cocos2d::DrawNode3D, "cc.DrawNode3D")
NUV_LUA_TYPE(cocos2d::PageTurn3DMultiDirection, "cc.PageTurn3DMultiDirection")
NUV_LUA_TYPE(cocos2d::MusicFont, "cc.MusicFont")
NUV_LUA_TYPE(cocos2d::TtfFont, "cc.TtfFont")

// The sound signal of a movie (null for a null movie).
SignalBase* movieSoundSignal(MovieSprite* movie);
