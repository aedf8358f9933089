/*
 * Supplies the program's time readings and the sound system's sleep. usClock counts microseconds
 * from an origin latched by the first reading of the real clock, and initClocks makes such a
 * reading early. Two atomic function pointers let a virtual clock replace that reading and the
 * sleep, each independently of the other.
 */
#include "shell/base/Clocks.h"

#include <x86intrin.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

namespace {
std::once_flag usOnce;
int64_t usStartNs = 0;
std::atomic<UsClockSource> usSource{nullptr};
std::atomic<SleepHook> sleepHook{nullptr};

int64_t nowNs(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void initUs() { usStartNs = nowNs(CLOCK_MONOTONIC); }
}  // namespace

void initClocks() { (void)usClock(); }

uint32_t msClock() {
    // Milliseconds since system start; wraps after 2^32 ms like the counter it stands for.
    return static_cast<uint32_t>(static_cast<uint64_t>(nowNs(CLOCK_BOOTTIME)) / 1000000ULL);
}

int64_t usClock() {
    if (UsClockSource s = usSource.load(std::memory_order_acquire)) return s();
    bool first = false;
    // Concurrent first callers wait here until the origin is stored; just the one that ran the
    // lambda returns 0. A reading 2,500,000 ns after the origin gives 2500.
    std::call_once(usOnce, [&] {
        initUs();
        first = true;
    });
    if (first) return 0;
    return (nowNs(CLOCK_MONOTONIC) - usStartNs) / 1000;
}

uint64_t readTimestampCounter() { return __rdtsc(); }

void setUsClockSource(UsClockSource source) { usSource.store(source, std::memory_order_release); }

void setSoundSleepHook(SleepHook hook) { sleepHook.store(hook, std::memory_order_release); }

void soundSleepMs(int milliseconds) {
    if (SleepHook h = sleepHook.load(std::memory_order_acquire)) {
        h(milliseconds);
        return;
    }
    if (milliseconds < 0) milliseconds = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
