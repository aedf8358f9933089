#pragma once

#include <functional>

namespace cocos2d {

// The engine log: printf-style, one line per call, written to standard output (or to the
// installed sink). Callers pass outside texts through "%s".
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A sink receives each formatted message (without a trailing newline added). Tests capture the
// log through it; an empty function restores standard output.
using LogSink = std::function<void(const char*)>;
void setLogSink(LogSink sink);

}  // namespace cocos2d
