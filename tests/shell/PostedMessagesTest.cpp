/*
 * Exercises the queue that lets any thread post a code with a 64-bit value, which
 * handlePostedMessages() later turns into log lines. The tests cover the text for each kind of
 * code, order, a full queue, concurrent posters and the extra action some codes trigger. The queue
 * is global, so the fixture drains it before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Subsystems.h"
#include "support/TestSupport.h"

namespace {

class PostedMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // Swallows the lines of messages left over from earlier tests.
        nuvtest::LogCapture drain;
        CcGlobal::handlePostedMessages();  // start empty
    }
};

// The values show how each text treats its number: eWaveInFramesAdjust prints the low 32 bits, so
// 2^32 + 5 reads 5, while eDebugMessage prints all 64. Some codes ignore the value. Codes without
// a text, including negative ones, fall back to their number.
TEST_F(PostedMessages, TextsOfCodes) {
    struct Case {
        int code;
        int64_t value;
        const char* text;
    } cases[] = {
        {eSignalScheduledTooEarly, -3, "eSignalScheduledTooEarly by (frames): -3"},
        {eWaveInFramesAdjust, (int64_t(1) << 32) + 5, "eWaveInFramesAdjust: 5"},
        {eFreeFrameLiveAhead, 7, "iiFreeFrameLive mod frames is 7 more than pbFreeLive"},
        {eWaveInCallbackNo, 12, "Wavein callback no:  12 "},
        {eDebugMessage, int64_t(1) << 40, "eDebugMessage: 1099511627776"},
        {eWaveInCallbackIgnored, 99, "eWaveInCallbackIgnored"},
        {ePostedMessagesOverflow, 0, "undefined message 10"},
        {eNoOfPostedMessageCodes, 0, "undefined message 41"},
        {-1, 0, "undefined message -1"},
        {eWillEnterForeground, 0, "eWillEnterForeground"},
    };
    for (auto& c : cases) EXPECT_EQ(CcGlobal::postedMessageText({c.code, c.value}), c.text) << c.code;
}

TEST_F(PostedMessages, DrainLogsInOrderAndEmpties) {
    nuvtest::LogCapture log;
    CcGlobal::handlePostedMessages();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(CcGlobal::postMessage(eDidEnterBackground, 0));
    EXPECT_TRUE(CcGlobal::postMessage(eSignalScheduledTooEarly, -3));
    CcGlobal::handlePostedMessages();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Posted: eDidEnterBackground");
    EXPECT_EQ(lines[1], "Posted: eSignalScheduledTooEarly by (frames): -3");
    log.clear();
    CcGlobal::handlePostedMessages();
    EXPECT_TRUE(log.lines().empty());
}

// Every post up to the capacity succeeds, yet after a refused post the last slot reads as the
// overflow marker, whose code 10 has no text of its own. Value 4095 is therefore lost, and two
// refusals still leave a single marker.
TEST_F(PostedMessages, FullQueueEndsWithTheOverflowMarker) {
    for (int i = 0; i < kPostedMessageCapacity; ++i) ASSERT_TRUE(CcGlobal::postMessage(eDebugMessage, i));
    EXPECT_FALSE(CcGlobal::postMessage(eDebugMessage, 9999));
    EXPECT_FALSE(CcGlobal::postMessage(eDebugMessage, 10000));
    nuvtest::LogCapture log;
    CcGlobal::handlePostedMessages();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kPostedMessageCapacity));
    EXPECT_EQ(lines[0], "Posted: eDebugMessage: 0");
    EXPECT_EQ(lines[4094], "Posted: eDebugMessage: 4094");
    EXPECT_EQ(lines[4095], "Posted: undefined message 10");
}

TEST_F(PostedMessages, ManyThreadsLoseNothing) {
    // Eight posters and a draining main thread: every record arrives exactly once, in order per
    // thread, as long as the queue never fills.
    constexpr int kThreads = 8, kPerThread = 400;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) CcGlobal::postMessage(eDebugMessage, int64_t(t) * 1000000 + i);
        });
    }
    nuvtest::LogCapture log;
    go = true;
    for (int k = 0; k < 50; ++k) CcGlobal::handlePostedMessages();
    // Whatever was posted after the last racing drain is picked up once the threads have ended.
    for (auto& th : threads) th.join();
    CcGlobal::handlePostedMessages();
    std::map<int, int> next;
    int total = 0;
    for (auto& line : log.lines()) {
        // The number after the last space holds both parts: 3000007 is message 7 of thread 3.
        long long v = std::stoll(line.substr(line.rfind(' ') + 1));
        int t = static_cast<int>(v / 1000000), i = static_cast<int>(v % 1000000);
        // A missing map entry starts at 0, so the first message of a thread must be number 0; a
        // lost, repeated or swapped one breaks the chain.
        EXPECT_EQ(next[t], i) << "thread " << t;
        next[t] = i + 1;
        ++total;
    }
    EXPECT_EQ(total, kThreads * kPerThread);
}

TEST_F(PostedMessages, OverflowCodesRestartNoteDetectionWhenASoundFacadeExists) {
    // Static because a local struct cannot use the function's automatic variables; it is set to 0
    // again below for repeated runs in one process.
    static int restarts = 0;
    restarts = 0;
    struct CountingRestarts : Subsystems {
        void restartNoteDetection() override { ++restarts; }
    } subsystems;
    Subsystems::install(&subsystems);
    CcGlobal::postMessage(eWaveInOverflow, 0);
    CcGlobal::postMessage(eWaveOutOverflow, 0);
    CcGlobal::postMessage(eFreeFrameLiveAhead, 0);
    nuvtest::LogCapture log;
    CcGlobal::handlePostedMessages();
    // The two overflow codes count; eFreeFrameLiveAhead is only logged.
    EXPECT_EQ(restarts, 2);
    Subsystems::install(nullptr);
    CcGlobal::postMessage(eWaveInOverflow, 0);
    CcGlobal::handlePostedMessages();
    EXPECT_EQ(restarts, 2);
    EXPECT_TRUE(log.contains("Posted: eWaveInOverflow"));
}

}  // namespace
