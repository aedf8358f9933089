#pragma once

// The deadlines and the connection limit of a request queue (see HttpServerApi.h). Every open
// connection has an entry; libmicrohttpd's threads move it through its phases with plain
// atomic stores, and one watch thread closes the connections that miss their deadline by
// shutting their socket down, which libmicrohttpd then sees as the client leaving.
//
// A socket is only ever shut down under mutex_, and an entry leaves the watch under mutex_ in
// libmicrohttpd's "connection closed" notification, which comes before it closes the socket:
// so a descriptor number is never shut down after it was reused.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/httpserver/HttpServerApi.h"

namespace httpapi {

class HttpConnectionWatch {
public:
    // Drain: the rest of a body over the limit is read and dropped (the Body phase's rate, and
    // drainTime in all).
    enum class Phase : int { AwaitingHead, Body, Drain, Reply };

    struct Entry {
        int fd = -1;
        std::atomic<int> phase{static_cast<int>(Phase::AwaitingHead)};
        std::atomic<std::int64_t> since{0};        // ms on the steady clock when the phase began
        std::atomic<std::uint64_t> bytes{0};       // body bytes received in the Body or Drain phase
        std::atomic<std::uint32_t> generation{0};  // counts phase changes
        std::atomic<bool> served{false};           // a request has been answered
        // The watch thread's own view of the Body and Drain phases.
        std::uint32_t seenGeneration = 0;
        std::int64_t windowStart = 0;
        std::uint64_t windowBytes = 0;
        bool closing = false;
    };

    explicit HttpConnectionWatch(const HttpServerLimits& limits);
    ~HttpConnectionWatch();  // stops the watch thread
    HttpConnectionWatch(const HttpConnectionWatch&) = delete;
    HttpConnectionWatch& operator=(const HttpConnectionWatch&) = delete;

    void start();
    void stop();

    // A connection was accepted: tracked, and room made when over the limit.
    Entry* opened(int fd);
    // libmicrohttpd is about to close the connection.
    void closed(Entry* entry);

    static void enter(Entry* entry, Phase phase);
    static void addBodyBytes(Entry* entry, std::size_t n) { entry->bytes.fetch_add(n, std::memory_order_relaxed); }

    static std::int64_t nowMs();

private:
    void run();
    bool expired(Entry& entry, std::int64_t now);
    void closeLocked(Entry& entry);

    const HttpServerLimits limits_;
    const std::chrono::milliseconds tick_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_set<Entry*> entries_;
    std::size_t closingCount_ = 0;  // entries shut down, not yet closed by libmicrohttpd
    std::thread thread_;
};

}  // namespace httpapi
