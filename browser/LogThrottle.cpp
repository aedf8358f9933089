/*
 * Thins out repeated log lines to about one a second per throttle and counts what it holds back.
 * Each throttle guards its own counters, and a shared registry lists the throttles so that one
 * background thread can log what remains when no further event comes. Locks are taken registry
 * first, then throttle; starts and stops of the thread must be paired.
 */
#include "browser/LogThrottle.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include "engine/CCLog.h"

namespace {

constexpr std::int64_t kIntervalMs = 1000;
// How often the flusher looks: a held-back line shows at most this late after its second.
constexpr auto kFlusherTick = std::chrono::milliseconds(100);

// Every throttle, and the one flusher thread. Never destroyed: throttles may live in statics
// that are destroyed in any order at exit.
struct Registry {
    std::mutex mutex;
    std::vector<LogThrottle*> throttles;
    std::condition_variable wake;
    std::thread flusher;
    int starts = 0;
    bool stopping = false;
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

LogThrottle::LogThrottle(const char* word) : word_(word) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.throttles.push_back(this);
}

// Taking the registry mutex waits out a flush in progress, so the flusher cannot touch a destroyed
// throttle.
LogThrottle::~LogThrottle() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.throttles.erase(std::remove(r.throttles.begin(), r.throttles.end(), this), r.throttles.end());
}

std::int64_t LogThrottle::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LogThrottle::logLine(const std::string& text, unsigned more) const {
    cocos2d::log("%s (%u more %s since the last line)", text.c_str(), more, word_.c_str());
}

// Events at 0, 200 and 500 ms log one line and hold two. If the next comes at 1200 ms with no
// flush between, its line says 2 more; a flush at 1000 ms would have named the 500 ms event with 1
// more.
void LogThrottle::note(const std::string& text) {
    unsigned more = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::int64_t now = nowMs();
        if (now - lastLineMs_ < kIntervalMs) {
            ++held_;
            heldText_ = text;
            return;
        }
        more = held_;
        held_ = 0;
        heldText_.clear();
        lastLineMs_ = now;
    }
    logLine(text, more);
}

void LogThrottle::flush(bool now) {
    std::string text;
    unsigned more = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::int64_t t = nowMs();
        if (held_ == 0 || (!now && t - lastLineMs_ < kIntervalMs)) return;
        // The latest event held back is named; the others are counted.
        more = held_ - 1;
        text.swap(heldText_);
        held_ = 0;
        lastLineMs_ = t;
    }
    logLine(text, more);
}

void LogThrottle::flushAll() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The registry mutex is held while these lines are logged, so logging must not create or
    // destroy a throttle: that would deadlock.
    for (LogThrottle* t : r.throttles) t->flush(true);
}

void LogThrottle::startFlusher() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.starts++ > 0) return;
    r.stopping = false;
    r.flusher = std::thread([&r] {
        pthread_setname_np(pthread_self(), "nuv-log-flush");
        std::unique_lock<std::mutex> held(r.mutex);
        while (!r.stopping) {
            // Waiting releases the mutex, which lets throttles come and go between ticks.
            r.wake.wait_for(held, kFlusherTick);
            for (LogThrottle* t : r.throttles) t->flush(false);
        }
    });
}

void LogThrottle::stopFlusher() {
    Registry& r = registry();
    std::thread flusher;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.starts > 0 && --r.starts == 0) {
            r.stopping = true;
            flusher.swap(r.flusher);
        }
    }
    r.wake.notify_all();
    // Joined outside the lock, because the thread must take the registry mutex again to leave its
    // wait.
    if (flusher.joinable()) flusher.join();
    flushAll();
}
