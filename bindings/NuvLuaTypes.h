#pragma once

// The Lua types of the C++ classes that bindings take or return. Every binding source includes
// this header, so each class has one Lua type program-wide. Groups add their classes here
// (a forward declaration is enough for the name).

#include "bindings/NuvBinding.h"

namespace cocos2d {
class Ref;
class Node;
class Sprite;
class DrawNode;
class Layer;
class Texture2D;
class Image;
class FileUtils;
class GLView;
class GLViewImpl;
class GLProgram;
class SpriteFrame;
class Renderer;
class Scene;
}  // namespace cocos2d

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
class RecordedEchoCanceller;

// The engine's types.
NUV_LUA_TYPE(cocos2d::Ref, "cc.Ref")
NUV_LUA_TYPE(cocos2d::Node, "cc.Node")
NUV_LUA_TYPE(cocos2d::Scene, "cc.Scene")
NUV_LUA_TYPE(cocos2d::Sprite, "cc.Sprite")
NUV_LUA_TYPE(cocos2d::DrawNode, "cc.DrawNode")
NUV_LUA_TYPE(cocos2d::Layer, "cc.Layer")
NUV_LUA_TYPE(cocos2d::Texture2D, "cc.Texture2D")
NUV_LUA_TYPE(cocos2d::Image, "cc.Image")
NUV_LUA_TYPE(cocos2d::FileUtils, "cc.FileUtils")
NUV_LUA_TYPE(cocos2d::GLView, "cc.GLView")
NUV_LUA_TYPE(cocos2d::GLViewImpl, "cc.GLViewImpl")
NUV_LUA_TYPE(cocos2d::GLProgram, "cc.GLProgram")
NUV_LUA_TYPE(cocos2d::SpriteFrame, "cc.SpriteFrame")
NUV_LUA_TYPE(cocos2d::Renderer, "cc.Renderer")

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
NUV_LUA_TYPE(RecordedEchoCanceller, "RecordedEchoCanceller")
