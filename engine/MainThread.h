#pragma once

#include <atomic>
#include <functional>

namespace cocos2d {

// The process-wide main-thread queue: any thread posts work, the frame loop drains it every
// iteration (also while the animation is stopped or the window is minimised).
class MainThread {
public:
    // Records the calling thread as the main thread.
    static void init();
    static bool isMainThread();
    // Allocates (the task and its queue entry) and wakes the loop: not for a thread that must
    // neither allocate nor wait, which raises a RaisedTask instead.
    static void post(std::function<void()> task);
    // Runs everything posted so far, in order, then the raised tasks. Main thread only. Returns
    // the number of tasks run.
    static int drain();
    // Wakes a loop that waits for events (installed by the GL view).
    static void setWakeHook(void (*hook)());
    // Drops every queued task without running it.
    static void discardPending();
    static size_t pending();
};

// Work that a thread which must neither allocate nor wait (an audio callback) asks of the main
// thread: made once on the main thread with its function, raised from any thread by one atomic
// store, run once by the next drain however often it was raised. Raising wakes nothing: the
// frame loop drains at every iteration, at least every 50 ms.
class RaisedTask {
public:
    explicit RaisedTask(std::function<void()> run);
    // A drain running the task on another thread finishes first; a raise not yet run is dropped.
    ~RaisedTask();
    RaisedTask(const RaisedTask&) = delete;
    RaisedTask& operator=(const RaisedTask&) = delete;

    void raise() { yRaised.store(true, std::memory_order_release); }
    bool isRaised() const { return yRaised.load(std::memory_order_acquire); }

private:
    friend class MainThread;
    std::function<void()> fnRun;
    std::atomic<bool> yRaised{false};
};

}  // namespace cocos2d
