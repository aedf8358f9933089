#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace cocos2d {

class Ref;

// Script handlers attached to engine objects, by object and handler kind. Cleared at the end of
// every run; destroyed at exit.
class ScriptHandlerMgr {
public:
    enum class HandlerType : int { NODE = 0, CALLFUNC, SCHEDULE, EVENT_CUSTOM };

    static ScriptHandlerMgr* getInstance();
    static void destroyInstance();

    void addObjectHandler(void* object, int handler, HandlerType type);
    void removeObjectHandler(void* object, HandlerType type);
    int getObjectHandler(void* object, HandlerType type) const;
    void removeObjectAllHandlers(void* object);
    // Forgets every handler (the Lua state that owned them is going away).
    void clearAll();
    size_t handlerCount() const { return _handlers.size(); }

private:
    std::map<std::pair<void*, int>, int> _handlers;
};

}  // namespace cocos2d
