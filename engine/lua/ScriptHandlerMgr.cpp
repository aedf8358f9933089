/*
 * Maps an object's address and a handler kind to one script function number. Replacing or removing
 * an entry also releases the function through the current script engine, while clearAll only
 * empties the map. Objects are not retained, so entries must be removed before an address is
 * reused.
 */
#include "engine/lua/ScriptHandlerMgr.h"

#include "engine/CCScriptSupport.h"

namespace cocos2d {
namespace {
ScriptHandlerMgr* instance = nullptr;

void releaseHandler(int handler) {
    // Without a script engine there is nothing to release from, and the map entry is still dropped
    // or replaced.
    if (auto* engine = ScriptEngineManager::getInstance()->getScriptEngine()) engine->removeScriptHandler(handler);
}
}  // namespace

ScriptHandlerMgr* ScriptHandlerMgr::getInstance() {
    if (!instance) instance = new ScriptHandlerMgr();
    return instance;
}

void ScriptHandlerMgr::destroyInstance() {
    delete instance;
    instance = nullptr;
}

void ScriptHandlerMgr::addObjectHandler(void* object, int handler, HandlerType type) {
    auto key = std::make_pair(object, static_cast<int>(type));
    auto it = _handlers.find(key);
    if (it != _handlers.end()) releaseHandler(it->second);
    _handlers[key] = handler;
}

void ScriptHandlerMgr::removeObjectHandler(void* object, HandlerType type) {
    auto it = _handlers.find(std::make_pair(object, static_cast<int>(type)));
    if (it == _handlers.end()) return;
    releaseHandler(it->second);
    _handlers.erase(it);
}

int ScriptHandlerMgr::getObjectHandler(void* object, HandlerType type) const {
    auto it = _handlers.find(std::make_pair(object, static_cast<int>(type)));
    // 0 means no handler; toluafix_ref_function numbers its functions from 1.
    return it == _handlers.end() ? 0 : it->second;
}

void ScriptHandlerMgr::removeObjectAllHandlers(void* object) {
    for (auto it = _handlers.begin(); it != _handlers.end();) {
        if (it->first.first == object) {
            releaseHandler(it->second);
            // erase returns the next entry, which keeps the loop valid.
            it = _handlers.erase(it);
        } else {
            ++it;
        }
    }
}

void ScriptHandlerMgr::clearAll() { _handlers.clear(); }

}  // namespace cocos2d
