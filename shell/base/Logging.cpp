/*
 * Formats levelled messages into a stack buffer and passes the text to the enabled outputs.
 * logMessage filters, formats and adds the newline, then hands over to writeLogText. The file
 * output needs both its switch and an earlier successful open; the mutex covers the shared file
 * pointer, while console writes go out without it.
 */
#include "shell/base/Logging.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/CCFileUtils.h"

int LoggerState::logLevelThreshold = 2;
bool LoggerState::yAppendNewline = true;
bool LoggerState::yLogToConsole = true;
bool LoggerState::yLogToFile = false;

namespace {
std::mutex logFileMutex;
FILE* logFile = nullptr;
}  // namespace

int logMessage(int level, const char* format, ...) {
    if (level > LoggerState::logLevelThreshold) return 0;
    char buf[1000];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof buf, format ? format : "", args);
    va_end(args);
    if (n < 0) buf[0] = 0;
    size_t len = strlen(buf);
    if (LoggerState::yAppendNewline) {
        // A full buffer holds 999 characters and the zero. len then becomes 998, so the newline
        // goes to index 998 and the zero to 999.
        if (len + 1 >= sizeof buf) len = sizeof buf - 2;  // the last character gives way
        buf[len] = '\n';
        buf[len + 1] = 0;
    }
    writeLogText(buf);
    return static_cast<int>(strlen(buf));
}

void writeLogText(const char* text) {
    if (!text) return;
    size_t len = strlen(text);
    if (LoggerState::yLogToConsole) {
        ssize_t ignored = ::write(STDOUT_FILENO, text, len);
        (void)ignored;
    }
    if (LoggerState::yLogToFile) {
        std::lock_guard<std::mutex> lock(logFileMutex);
        if (logFile) {
            fwrite(text, 1, len, logFile);
            fflush(logFile);
        }
    }
}

bool Logger::openLogFile() {
    std::string path = cocos2d::FileUtils::getInstance()->getWritablePath() + "app.log";
    std::lock_guard<std::mutex> lock(logFileMutex);
    FILE* f = fopen(path.c_str(), "w");
    // When the open fails, logging carries on with the file opened before.
    if (f) {
        if (logFile) fclose(logFile);
        logFile = f;
    }
    return true;
}
