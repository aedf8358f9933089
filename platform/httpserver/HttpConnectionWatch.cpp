/*
 * Enforces time and rate limits on open connections from a thread of its own. Each connection has
 * an Entry, made by opened and freed by closed; enter notes which phase it is in, and run compares
 * the entries with the limits once per tick. enter writes the entry's atomic fields without the
 * lock, while mutex_ guards the set of entries and their closing state. An expired connection is
 * only shut down; its entry remains until closed is called.
 */
#include "platform/httpserver/HttpConnectionWatch.h"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace httpapi {

namespace {

// How often the watch looks: every 100 ms, or four times per shortest deadline.
std::chrono::milliseconds tickOf(const HttpServerLimits& limits) {
    const auto shortest =
        std::min({limits.headerTime, limits.keepAliveTime, limits.bodyRateWindow, limits.replyTime, limits.drainTime});
    // A shortest limit of 200 ms gives a tick of 50 ms; 12 ms would give 3 ms and is raised to 5,
    // which keeps the thread from spinning.
    return std::clamp(shortest / 4, std::chrono::milliseconds(5), std::chrono::milliseconds(100));
}

}  // namespace

HttpConnectionWatch::HttpConnectionWatch(const HttpServerLimits& limits) : limits_(limits), tick_(tickOf(limits)) {}

HttpConnectionWatch::~HttpConnectionWatch() { stop(); }

std::int64_t HttpConnectionWatch::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void HttpConnectionWatch::start() {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "nuv-http-watch");
        run();
    });
}

void HttpConnectionWatch::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

HttpConnectionWatch::Entry* HttpConnectionWatch::opened(int fd) {
    auto* entry = new Entry();
    entry->fd = fd;
    entry->since.store(nowMs(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries already shut down do not count. With a limit of 100 and 100 live ones, one is closed
    // before the new entry goes in. When none is waiting for a head, the new connection itself is
    // closed, yet still inserted so that closed can balance closingCount_.
    if (entries_.size() - closingCount_ >= limits_.maxConnections) {
        // Make room: the connection that has waited longest for a request head goes.
        Entry* oldest = nullptr;
        std::int64_t oldestSince = 0;
        for (Entry* other : entries_) {
            if (other->closing || other->phase.load(std::memory_order_acquire) != static_cast<int>(Phase::AwaitingHead))
                continue;
            const std::int64_t since = other->since.load(std::memory_order_relaxed);
            if (oldest == nullptr || since < oldestSince) {
                oldest = other;
                oldestSince = since;
            }
        }
        closeLocked(oldest != nullptr ? *oldest : *entry);
    }
    entries_.insert(entry);
    return entry;
}

// Until the entry is erased the watch may shut down its fd, so call this before the descriptor is
// closed and its number can be reused.
void HttpConnectionWatch::closed(Entry* entry) {
    if (entry == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(entry);
        if (entry->closing) --closingCount_;
    }
    delete entry;
}

void HttpConnectionWatch::enter(Entry* entry, Phase phase) {
    if (entry == nullptr) return;
    entry->since.store(nowMs(), std::memory_order_relaxed);
    entry->bytes.store(0, std::memory_order_relaxed);
    if (phase == Phase::AwaitingHead) entry->served.store(true, std::memory_order_relaxed);
    entry->generation.fetch_add(1, std::memory_order_relaxed);
    // Stored last with release, so a reader that loads the new phase with acquire also sees the
    // new start time, byte count and generation.
    entry->phase.store(static_cast<int>(phase), std::memory_order_release);
}

void HttpConnectionWatch::closeLocked(Entry& entry) {
    if (entry.closing) return;
    entry.closing = true;
    ++closingCount_;
    ::shutdown(entry.fd, SHUT_RDWR);
}

bool HttpConnectionWatch::expired(Entry& entry, std::int64_t now) {
    const auto phase = static_cast<Phase>(entry.phase.load(std::memory_order_acquire));
    const std::int64_t since = entry.since.load(std::memory_order_relaxed);
    switch (phase) {
        case Phase::AwaitingHead: {
            const bool served = entry.served.load(std::memory_order_relaxed);
            const std::int64_t allowed = (served ? limits_.keepAliveTime : limits_.headerTime).count();
            return now - since > allowed;
        }
        case Phase::Reply:
            return now - since > limits_.replyTime.count();
        case Phase::Drain:
            // Draining has a total time limit and, through the fall-through, the body's minimum
            // rate as well.
            if (now - since > limits_.drainTime.count()) return true;
            [[fallthrough]];
        case Phase::Body: {
            const std::uint32_t generation = entry.generation.load(std::memory_order_relaxed);
            const std::uint64_t bytes = entry.bytes.load(std::memory_order_relaxed);
            // A new phase restarts the window at the phase's own start time, with no bytes
            // counted.
            if (generation != entry.seenGeneration) {
                entry.seenGeneration = generation;
                entry.windowStart = since;
                entry.windowBytes = 0;
            }
            const std::int64_t window = limits_.bodyRateWindow.count();
            if (now - entry.windowStart < window) return false;
            const std::uint64_t needed =
                static_cast<std::uint64_t>(limits_.bodyMinBytesPerSecond) * static_cast<std::uint64_t>(window) / 1000;
            // At 1000 bytes per second and a window of 5000 ms, 5000 new bytes are needed: 4999
            // expire the connection, 5000 start the next window from now.
            if (bytes - entry.windowBytes < needed) return true;
            entry.windowStart = now;
            entry.windowBytes = bytes;
            return false;
        }
    }
    return false;
}

void HttpConnectionWatch::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, tick_);
        if (stopping_) break;
        const std::int64_t now = nowMs();
        for (Entry* entry : entries_)
            if (!entry->closing && expired(*entry, now)) closeLocked(*entry);
    }
}

}  // namespace httpapi
