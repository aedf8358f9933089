#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// A log line that a peer can cause thousands of times a second (a page's refused requests, a
// queue that overflows): the first one is logged at once, the ones that follow within a second
// are held back and counted. Each line names one event and counts the others held back since the
// line before it, "<text> (<n> more <word> since the last line)": a held-back event shows when
// the next one comes after the second is over, else within a second by the flusher (which the
// local server runs while it listens), and at the latest when the flusher stops at exit.
class LogThrottle {
public:
    // `word` names what happened to the events counted, e.g. "refused".
    explicit LogThrottle(const char* word);
    ~LogThrottle();
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;

    // One event, described by `text`.
    void note(const std::string& text);
    // Logs what is held back when the second since the last line is over (or at once with
    // `now`); what the flusher calls.
    void flush(bool now = false);

    // The flusher: one thread for every throttle, started by the first start and ended by the
    // last stop. Every stop flushes every throttle at once.
    static void startFlusher();
    static void stopFlusher();
    // Flushes every throttle at once.
    static void flushAll();

private:
    static std::int64_t nowMs();
    void logLine(const std::string& text, unsigned more) const;

    const std::string word_;
    std::mutex mutex_;
    std::int64_t lastLineMs_ = INT64_MIN / 2;  // when the last line was logged
    unsigned held_ = 0;                        // events since then, not logged
    std::string heldText_;                     // the latest of them
};
