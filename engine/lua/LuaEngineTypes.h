#pragma once

#include <lua.hpp>

#include "engine/lua/LuaBinding.h"

// The engine's Lua types in the module "cc", registered on every new state before the
// program's own module: the types the program's classes derive from, and what a script needs
// to open a window, show a scene, schedule callbacks, read files and user defaults.
int register_all_cocos2dx(lua_State* L);

namespace cocos2d {
class Ref;
class Node;
class Scene;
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
class Director;
class Scheduler;
class UserDefault;
class Action;
class FiniteTimeAction;
class ActionInterval;
class Sequence;
class RepeatForever;
class DelayTime;
class MoveBy;
class MoveTo;
class RotateBy;
class ScaleTo;
class FadeTo;
class CallFunc;
class Grid3DAction;
class PageTurn3D;
class NodeGrid;
}  // namespace cocos2d

// The Lua types of the engine's classes that bindings take or return.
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
NUV_LUA_TYPE(cocos2d::Director, "cc.Director")
NUV_LUA_TYPE(cocos2d::Scheduler, "cc.Scheduler")
NUV_LUA_TYPE(cocos2d::UserDefault, "cc.UserDefault")
NUV_LUA_TYPE(cocos2d::Action, "cc.Action")
NUV_LUA_TYPE(cocos2d::FiniteTimeAction, "cc.FiniteTimeAction")
NUV_LUA_TYPE(cocos2d::ActionInterval, "cc.ActionInterval")
NUV_LUA_TYPE(cocos2d::Sequence, "cc.Sequence")
NUV_LUA_TYPE(cocos2d::RepeatForever, "cc.RepeatForever")
NUV_LUA_TYPE(cocos2d::DelayTime, "cc.DelayTime")
NUV_LUA_TYPE(cocos2d::MoveBy, "cc.MoveBy")
NUV_LUA_TYPE(cocos2d::MoveTo, "cc.MoveTo")
NUV_LUA_TYPE(cocos2d::RotateBy, "cc.RotateBy")
NUV_LUA_TYPE(cocos2d::ScaleTo, "cc.ScaleTo")
NUV_LUA_TYPE(cocos2d::FadeTo, "cc.FadeTo")
NUV_LUA_TYPE(cocos2d::CallFunc, "cc.CallFunc")
NUV_LUA_TYPE(cocos2d::Grid3DAction, "cc.Grid3DAction")
NUV_LUA_TYPE(cocos2d::PageTurn3D, "cc.PageTurn3D")
NUV_LUA_TYPE(cocos2d::NodeGrid, "cc.NodeGrid")
