/*
 * Checks log filtering and line building on the real standard output, and the clocks against short
 * sleeps. The logging test redirects the descriptor itself, so it sees exactly the bytes written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/base/Clocks.h"
#include "shell/base/Logging.h"

namespace {

// Captures what is written to standard output while alive.
class StdoutCapture {
public:
    // Buffered text is flushed before the descriptor is swapped, otherwise earlier output would
    // land in the file.
    StdoutCapture() {
        fflush(stdout);
        _saved = dup(STDOUT_FILENO);
        _file = tmpfile();
        dup2(fileno(_file), STDOUT_FILENO);
    }
    // Call exactly once: this puts standard output back and closes both handles.
    std::string finish() {
        fflush(stdout);
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
        std::string out;
        rewind(_file);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, _file)) > 0) out.append(buf, n);
        fclose(_file);
        return out;
    }

private:
    int _saved = -1;
    FILE* _file = nullptr;
};

TEST(Logging, LevelThresholdNewlineAndTruncation) {
    StdoutCapture cap;
    logMessage(3, "dropped %s", "x");
    logMessage(2, "kept %s", "text");
    writeLogText("100% literal %s\n");
    logMessage(2, "%s", std::string(2000, 'a').c_str());
    std::string out = cap.finish();
    // The 2000 characters are cut to 998, then the newline follows.
    std::string expectLong = std::string(998, 'a') + "\n";
    EXPECT_EQ(out, "kept text\n100% literal %s\n" + expectLong);
}

TEST(Clocks, MicrosecondClockStartsAtZeroAndGrows) {
    initClocks();
    int64_t a = usClock();
    usleep(20000);
    int64_t b = usClock();
    EXPECT_GE(b - a, 15000);
    EXPECT_LT(b - a, 2000000);
    uint32_t m1 = msClock();
    usleep(10000);
    EXPECT_GE(msClock() - m1, 5u);
}

TEST(Clocks, ASourceReplacesTheSoundClock) {
    setUsClockSource([]() -> int64_t { return 123456; });
    EXPECT_EQ(usClock(), 123456);
    // The source is global, so it is removed for later tests.
    setUsClockSource(nullptr);
    EXPECT_NE(usClock(), 123456);
}

}  // namespace
