/*
 * Carries work from any thread to the main one through a single mutex-guarded queue. post appends
 * a task and then calls the wake hook; drain takes the whole queue and runs it on the calling
 * thread.
 */
#include "engine/MainThread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace cocos2d {
namespace {
std::mutex queueMutex;
std::deque<std::function<void()>> queue;
std::thread::id mainId = std::this_thread::get_id();
std::atomic<void (*)()> wakeHook{nullptr};
}  // namespace

void MainThread::init() { mainId = std::this_thread::get_id(); }

bool MainThread::isMainThread() { return std::this_thread::get_id() == mainId; }

void MainThread::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(std::move(task));
    }
    // Called after the lock is released, so the hook may use the queue.
    if (auto hook = wakeHook.load()) hook();
}

int MainThread::drain() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Tasks run unlocked and may post more, which waits for the next drain.
        tasks.swap(queue);
    }
    int n = 0;
    for (auto& t : tasks) {
        if (t) t();
        ++n;
    }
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

}  // namespace cocos2d
