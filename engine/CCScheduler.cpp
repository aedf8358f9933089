/*
 * Keeps native callbacks and script handlers in one list and fires those that are due on each
 * update(). Native entries are found by target and key, script entries by a nonzero id.
 * Unscheduling only marks an entry through releaseEntry; update() erases marked entries after its
 * loop, so callbacks may schedule and unschedule freely while it runs.
 */
#include "engine/CCScheduler.h"

#include <algorithm>

#include "engine/CCScriptSupport.h"

namespace cocos2d {

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() { unscheduleAll(); }

void Scheduler::releaseEntry(Entry& e) {
    if (e.removed) return;
    // Set before the script engine is called, so the handler is given back once even if that call
    // leads here again.
    e.removed = true;
    if (e.scriptHandler) {
        if (auto* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptHandler(e.scriptHandler);
        e.scriptHandler = 0;
    }
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, bool paused, const std::string& key) {
    for (auto& e : _entries) {
        // Scheduling the same target and key again changes the entry in place and keeps its
        // elapsed time: 1.5 s into a 2 s interval, a change to 1 s makes it fire on the next
        // unpaused update.
        if (!e.removed && e.target == target && e.key == key && !e.scriptEntryId) {
            e.callback = callback;
            e.interval = interval;
            e.paused = paused;
            return;
        }
    }
    Entry e;
    e.callback = callback;
    e.target = target;
    e.key = key;
    e.interval = interval;
    e.paused = paused;
    _entries.push_back(std::move(e));
}

void Scheduler::unschedule(const std::string& key, void* target) {
    for (auto& e : _entries)
        if (!e.removed && e.target == target && e.key == key && !e.scriptEntryId) releaseEntry(e);
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (auto& e : _entries)
        if (!e.removed && e.target == target && !e.scriptEntryId) releaseEntry(e);
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    for (auto& e : _entries)
        if (!e.removed && e.target == target && e.key == key) return true;
    return false;
}

unsigned int Scheduler::scheduleScriptFunc(int handler, float interval, bool paused) {
    Entry e;
    e.scriptHandler = handler;
    e.scriptEntryId = ++_nextScriptEntryId;
    // Id 0 marks native entries, so it is skipped when the counter wraps round.
    if (e.scriptEntryId == 0) e.scriptEntryId = ++_nextScriptEntryId;
    e.interval = interval;
    e.paused = paused;
    _entries.push_back(std::move(e));
    return _entries.back().scriptEntryId;
}

void Scheduler::unscheduleScriptEntry(unsigned int entryId) {
    for (auto& e : _entries)
        if (!e.removed && e.scriptEntryId == entryId) releaseEntry(e);
}

void Scheduler::unscheduleAll() {
    for (auto& e : _entries) releaseEntry(e);
    // During update() the entries stay in the list, marked, because the loop still indexes them.
    if (!_updating) _entries.clear();
}

size_t Scheduler::entryCount() const {
    return static_cast<size_t>(
        std::count_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.removed; }));
}

void Scheduler::update(float dt) {
    _updating = true;
    // Entries added during this pass first run in the next frame.
    const size_t n = _entries.size();
    for (size_t i = 0; i < n; ++i) {
        // Checked at each step because an earlier callback may have removed or paused this entry.
        // Paused entries gather no time.
        if (_entries[i].removed || _entries[i].paused) continue;
        Entry& e = _entries[i];
        e.elapsed += dt;
        if (e.interval > 0 && e.elapsed < e.interval) continue;
        // The callback gets the time since it last fired. With interval 0.5 and dt 0.2 it fires on
        // the third update with 0.6; the extra 0.1 is not carried over, and a long frame fires it
        // once.
        float fired = e.interval > 0 ? e.elapsed : dt;
        e.elapsed = 0;
        if (e.scriptHandler) {
            // Copied out because a schedule call inside the script may reallocate _entries and
            // leave e dangling.
            int handler = e.scriptHandler;
            if (auto* engine = ScriptEngineManager::getInstance()->getScriptEngine())
                engine->executeSchedule(handler, fired);
        } else if (e.callback) {
            Callback cb = e.callback;  // the entry may go away inside the call
            cb(fired);
        }
    }
    _updating = false;
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), [](const Entry& e) { return e.removed; }),
                   _entries.end());
}

}  // namespace cocos2d
