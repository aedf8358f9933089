#pragma once

#include <functional>

namespace cocos2d {

// The process-wide main-thread queue: any thread posts work, the frame loop drains it every
// iteration (also while the animation is stopped or the window is minimised).
class MainThread {
public:
    // Records the calling thread as the main thread.
    static void init();
    static bool isMainThread();
    static void post(std::function<void()> task);
    // Runs everything posted so far, in order. Main thread only. Returns the number of tasks run.
    static int drain();
    // Wakes a loop that waits for events (installed by the GL view).
    static void setWakeHook(void (*hook)());
    // Drops every queued task without running it.
    static void discardPending();
    static size_t pending();
};

}  // namespace cocos2d
