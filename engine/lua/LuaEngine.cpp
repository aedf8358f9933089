/*
 * Keeps one script engine for the run, built on first request, and forwards script calls to its
 * LuaStack; without a stack the calls do nothing or return 0 or false.
 */
#include "engine/lua/LuaEngine.h"

#include "engine/lua/tolua_fix.h"

namespace cocos2d {
namespace {
LuaEngine* instance = nullptr;
}

LuaEngine* LuaEngine::getInstance() {
    if (!instance) instance = new LuaEngine();
    return instance;
}

LuaEngine* LuaEngine::peekInstance() { return instance; }

LuaEngine::LuaEngine() { _stack = LuaStack::create(); }

LuaEngine::~LuaEngine() {
    // Cleared before the stack is released, so peekInstance() gives null while the Lua state
    // closes.
    if (instance == this) instance = nullptr;
    if (_stack) _stack->release();
    _stack = nullptr;
}

int LuaEngine::executeString(const char* codes) { return _stack ? _stack->executeString(codes) : 0; }

bool LuaEngine::handleAssert(const char* msg) { return _stack && _stack->handleAssert(msg); }

int LuaEngine::executeSchedule(int handler, float dt) {
    if (!_stack) return 0;
    // This is the one argument counted by the 1 below.
    lua_pushnumber(_stack->getLuaState(), dt);
    return _stack->executeFunctionByHandler(handler, 1);
}

void LuaEngine::removeScriptObjectByObject(Ref* obj) {
    if (_stack) toluafix_invalidate(_stack->getLuaState(), obj);
}

void LuaEngine::removeScriptHandler(int handler) {
    if (_stack) _stack->removeScriptHandler(handler);
}

}  // namespace cocos2d
