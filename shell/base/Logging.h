#pragma once

#include "shell/base/MyBaseObject.h"

// The program's own log channel (most messages go to the engine's cocos2d::log instead).
// Messages of a level above the threshold (2) are dropped.
int logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The sink: writes the text unchanged (never as a format) to standard output and, when file
// logging is on, to "app.log".
void writeLogText(const char* text);

// Logger state, process-wide.
struct LoggerState {
    static int logLevelThreshold;
    static bool yAppendNewline;
    static bool yLogToConsole;
    static bool yLogToFile;
};

class Logger : public MyBaseObject {
public:
    // Opens "app.log" in the writable path for writing (emptied). Returns true.
    bool openLogFile();
};
