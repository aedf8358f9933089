/*
 * Carries work from other threads to the main thread by two routes: a mutex-guarded queue of
 * posted functions, and a registry of long-lived tasks, each marked by an atomic flag. A drain
 * takes the whole queue in one swap and runs it unlocked, then walks the registry with its
 * recursive mutex held. That mutex and the drain counter let a running task register, unregister
 * or drain again without entries moving under the walk.
 */
#include "engine/MainThread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace cocos2d {
namespace {
std::mutex queueMutex;
std::deque<std::function<void()>> queue;
std::thread::id mainId = std::this_thread::get_id();
std::atomic<void (*)()> wakeHook{nullptr};

// The raised tasks: registered and unregistered on any thread, run by the drain. A task that
// goes while the drain runs leaves an empty entry, taken out once no drain runs.
std::recursive_mutex& raisedMutex() {
    static std::recursive_mutex m;
    return m;
}
std::vector<RaisedTask*>& raisedTasks() {
    static std::vector<RaisedTask*> tasks;
    return tasks;
}
int raisedDrains = 0;  // drains running the raised tasks (nested ones included); under raisedMutex

}  // namespace

void MainThread::init() { mainId = std::this_thread::get_id(); }

bool MainThread::isMainThread() { return std::this_thread::get_id() == mainId; }

void MainThread::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(std::move(task));
    }
    // Called after queueMutex is released, so the hook may itself post or ask pending without
    // deadlock.
    if (auto hook = wakeHook.load()) hook();
}

int MainThread::drain() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Tasks run from this local deque without the lock, so one may post; what it posts waits
        // for a later drain.
        tasks.swap(queue);
    }
    int n = 0;
    for (auto& t : tasks) {
        if (t) t();
        ++n;
    }
    std::lock_guard<std::recursive_mutex> lock(raisedMutex());
    std::vector<RaisedTask*>& raised = raisedTasks();
    ++raisedDrains;
    // Walked by index, since a running task may register another and reallocate the vector.
    for (size_t i = 0; i < raised.size(); ++i) {
        RaisedTask* t = raised[i];
        // The flag is cleared before the run, so a raise made during it is kept for a later drain.
        if (!t || !t->yRaised.exchange(false, std::memory_order_acq_rel)) continue;
        if (t->fnRun) t->fnRun();
        ++n;
    }
    if (--raisedDrains == 0) raised.erase(std::remove(raised.begin(), raised.end(), nullptr), raised.end());
    return n;
}

void MainThread::setWakeHook(void (*hook)()) { wakeHook.store(hook); }

void MainThread::discardPending() {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.clear();
}

size_t MainThread::pending() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return queue.size();
}

RaisedTask::RaisedTask(std::function<void()> run) : fnRun(std::move(run)) {
    std::lock_guard<std::recursive_mutex> lock(raisedMutex());
    raisedTasks().push_back(this);
}

RaisedTask::~RaisedTask() {
    std::lock_guard<std::recursive_mutex> lock(raisedMutex());
    std::vector<RaisedTask*>& tasks = raisedTasks();
    // Only blanked here: erasing would shift entries under a running drain's index.
    for (RaisedTask*& t : tasks)
        if (t == this) t = nullptr;
    if (raisedDrains == 0) tasks.erase(std::remove(tasks.begin(), tasks.end(), nullptr), tasks.end());
}

}  // namespace cocos2d
