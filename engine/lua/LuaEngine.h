#pragma once

#include "engine/CCScriptSupport.h"
#include "engine/lua/LuaStack.h"

namespace cocos2d {

// The script engine of a run: owns the LuaStack (and so the Lua state). Deleting it closes the
// state; the next getInstance() builds a fresh one.
class LuaEngine : public ScriptEngineProtocol {
public:
    static LuaEngine* getInstance();
    // The current engine, or null when none exists (no new one is made).
    static LuaEngine* peekInstance();
    ~LuaEngine() override;

    LuaStack* getLuaStack() const { return _stack; }

    int executeString(const char* codes) override;
    bool handleAssert(const char* msg) override;
    int executeSchedule(int handler, float dt) override;
    void removeScriptObjectByObject(Ref* obj) override;
    void removeScriptHandler(int handler) override;

private:
    LuaEngine();
    LuaStack* _stack = nullptr;
};

}  // namespace cocos2d
