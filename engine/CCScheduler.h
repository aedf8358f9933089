#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/CCRef.h"

namespace cocos2d {

// Per-frame callbacks and script-function entries, run by the director once per frame.
class Scheduler : public Ref {
public:
    using Callback = std::function<void(float)>;

    Scheduler();
    ~Scheduler() override;

    // A native callback under (target, key); interval 0 means every frame.
    void schedule(const Callback& callback, void* target, float interval, bool paused, const std::string& key);
    void unschedule(const std::string& key, void* target);
    void unscheduleAllForTarget(void* target);
    bool isScheduled(const std::string& key, void* target) const;

    // A script function by its handler number; returns the entry id (never 0).
    unsigned int scheduleScriptFunc(int handler, float interval, bool paused);
    void unscheduleScriptEntry(unsigned int entryId);

    void unscheduleAll();
    void update(float dt);

    size_t entryCount() const;

private:
    struct Entry {
        Callback callback;
        void* target = nullptr;
        std::string key;
        int scriptHandler = 0;
        unsigned int scriptEntryId = 0;
        float interval = 0;
        float elapsed = 0;
        bool paused = false;
        bool removed = false;
    };
    void releaseEntry(Entry& e);

    std::vector<Entry> _entries;
    unsigned int _nextScriptEntryId = 0;
    bool _updating = false;
};

}  // namespace cocos2d
