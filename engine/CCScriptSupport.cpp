/*
 * Holds the script engine that the rest of the engine calls into, and routes failed assertions to
 * it before the log.
 */
#include "engine/CCScriptSupport.h"

#include "engine/CCLog.h"

namespace cocos2d {
namespace {
ScriptEngineManager* instance = nullptr;
}

ScriptEngineManager* ScriptEngineManager::getInstance() {
    if (!instance) instance = new ScriptEngineManager();
    return instance;
}

void ScriptEngineManager::destroyInstance() {
    if (instance) instance->removeScriptEngine();
    delete instance;
    instance = nullptr;
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine) {
    if (_engine == engine) return;
    removeScriptEngine();
    _engine = engine;
}

void ScriptEngineManager::removeScriptEngine() {
    ScriptEngineProtocol* e = _engine;
    // Cleared before the delete, so a lookup made from the engine's destructor gets null.
    _engine = nullptr;
    delete e;
}

void assertFailed(const char* msg) {
    if (msg && !*msg) return;
    // Reads instance directly, so an assertion doesn't create the manager.
    ScriptEngineProtocol* engine = instance ? instance->getScriptEngine() : nullptr;
    if (engine && engine->handleAssert(msg)) return;
    log("Assert failed: %s", msg ? msg : "unknown");
}

}  // namespace cocos2d
