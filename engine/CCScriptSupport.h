#pragma once

namespace cocos2d {

class Ref;

// What the engine asks of a script engine.
class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;
    // Runs a chunk of script text. Returns what the call returned (0 on failure).
    virtual int executeString(const char* codes) = 0;
    // Asked first by the assertion hook; true when the script engine took the assertion (it
    // raises a script error while a script call runs on the main thread).
    virtual bool handleAssert(const char* msg) = 0;
    // Runs a scheduled script function by its handler number.
    virtual int executeSchedule(int handler, float dt) = 0;
    // The script side forgets an engine object that is going away.
    virtual void removeScriptObjectByObject(Ref* obj) = 0;
    virtual void removeScriptHandler(int handler) = 0;
};

class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    static void destroyInstance();
    ScriptEngineProtocol* getScriptEngine() const { return _engine; }
    // Takes ownership; the previous engine is deleted.
    void setScriptEngine(ScriptEngineProtocol* engine);
    void removeScriptEngine();

private:
    ScriptEngineProtocol* _engine = nullptr;
};

// The engine's assertion path: the script engine is asked first, then the text is logged as
// "Assert failed: %s" (nothing for an empty text). Never stops the program.
void assertFailed(const char* msg);

}  // namespace cocos2d
