/*
 * Formats a message printf-style and passes it to the installed sink or, with none set, writes it
 * to standard output as one line. One mutex guards both the sink and the output.
 */
#include "engine/CCLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace cocos2d {
namespace {
// Function-local statics are built on first use, so logging also works from the static
// initialisers of other files.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& sinkSlot() {
    static LogSink s;
    return s;
}
}  // namespace

void setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void log(const char* format, ...) {
    char stackBuf[1024];
    std::string heapBuf;
    const char* text = stackBuf;
    va_list args;
    va_start(args, format);
    // The first vsnprintf consumes args, so a message of 1024 bytes or more needs this copy to be
    // formatted again.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(stackBuf, sizeof stackBuf, format, args);
    va_end(args);
    if (n >= static_cast<int>(sizeof stackBuf)) {
        heapBuf.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&heapBuf[0], heapBuf.size(), format, copy);
        heapBuf.resize(static_cast<size_t>(n));
        text = heapBuf.c_str();
    } else if (n < 0) {
        text = "";
    }
    va_end(copy);

    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sinkSlot()) {
        // The sink runs with the mutex held, so it must not call log or setLogSink itself.
        sinkSlot()(text);
        return;
    }
    // One write per line so that lines of different threads never interleave.
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace cocos2d
