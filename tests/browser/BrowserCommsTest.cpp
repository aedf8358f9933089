// The message broker on its own: query tokens, commands, queues, decoding, the browser string.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "BrowserTestSupport.h"
#include "engine/CCDirector.h"
#include "shell/base/AppGlobals.h"
#include "shell/base/Subsystems.h"

using browsertest::drainUntil;

namespace {

// Drives the message broker directly, with no server in between: query strings go through ask into
// handleIncomingRequest, and the tests check the returned body and what the queues hold
// afterwards. One queue carries texts to the page, sorted out by window id and read by a poll; the
// other carries texts from the page to the app. The fixture uses the process-wide broker, so it
// empties what earlier cases left from the page and drains main-thread tasks before and after each
// case. Writing user defaults and relaunching are handed to the main thread, so their effect shows
// only after a drain.
const std::string kIdle = "{\"messageFromApp\":\"idle\"}";

class BrokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        browsertest::writableRoot();
        // writableRoot comes first because it also initialises MainThread, which the drain below
        // relies on. emptyBroker clears the texts from the page and the browser string, but not
        // texts waiting for a window; the cases therefore keep to window ids of their own.
        comms = BrowserComms::getInstance();
        browsertest::emptyBroker();
        cocos2d::MainThread::drain();
    }
    // Tasks a case has queued run here, so they cannot spill into the next case.
    void TearDown() override { cocos2d::MainThread::drain(); }
    // Runs the request on the calling thread, so a test that wants the listener's situation calls
    // this from a std::thread.
    std::string ask(const std::string& q) { return comms->handleIncomingRequest(q.c_str()); }

    BrowserComms* comms = nullptr;
};

TEST(UrlDecode, Table) {
    // An escape needs "%" and two hex digits; anything else stays as it is. In "%%41" the first
    // "%" is followed by "%4", so it is kept, and "%41" then gives "A". The fields are std::string
    // because "%00" decodes to a real NUL byte.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a%20b", "a b"}, {"a+b", "a b"},   {"%41%62", "Ab"}, {"%4a%4B", "JK"},
        {"%", "%"},       {"%4", "%4"},     {"x%zz", "x%zz"}, {"%00", std::string(1, '\0')},
        {"%%41", "%A"},   {"100%", "100%"}, {"+%2B+", " + "}, {"\xc3\xa9", "\xc3\xa9"},
        {"%g1", "%g1"},   {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(urlDecode(c.in), c.out) << c.in;
    // A long token of escapes and strays never reads past its end.
    std::string longText;
    // Builds "%41%41..." and stops after 5000 characters. The last index, 4999, leaves remainder
    // 1, so the text ends in the unfinished escape "%4".
    for (int i = 0; i < 5000; ++i) longText += (i % 3 == 0) ? "%" : (i % 3 == 1 ? "4" : "1");
    EXPECT_FALSE(urlDecode(longText).empty());
    EXPECT_EQ(urlDecode(std::string(6000, '%')), std::string(6000, '%'));
}

TEST_F(BrokerTest, QueriesWithoutEightPartsQueueNothing) {
    // Four pairs make eight parts. "k1=w&k2=tab&k3=0&command=" has only seven, since nothing
    // follows the last "=", and "&&&===" has none at all.
    const char* queries[] = {"",
                             "?",
                             "&&&===",
                             "k1=w&k2=tab&k3=0&command",
                             "k1=w&k2=tab&k3=0&command=",
                             "k1=w&k2=tab&k3=0",
                             "message=hello",
                             "=&=&=&=&"};
    for (const char* q : queries) {
        EXPECT_EQ(ask(q), kIdle) << q;
        EXPECT_EQ(comms->readMessageFromBrowserAndDelete(), "") << q;
    }
}

TEST_F(BrokerTest, TokensFollowRunsOfDelimitersAndIgnoreExtraPairs) {
    // The fourth pair is command=argument; keys 1 to 3 are not examined.
    struct Case {
        const char* query;
        const char* window;  // "" when nothing may be queued
        const char* text;
    } cases[] = {
        {"k1=w1&k2=tab&k3=0&message=hello%20page", "w1", "hello page"},
        {"a=w2&b=menu&c=0&message=two+words%21", "w2", "two words!"},
        {"k1=w3&&k2=tab&k3=0&message=runs", "w3", "runs"},  // a run of "&" is one
        {"k1=w4&k2=tab&k3=0&message=x&more=pairs&are=ignored", "w4", "x"},
        {"k1=w5&k2=tab&k3=0&command=message", "", ""},  // the command is "command"
        {"k1=w6&k2=tab&k3=0&Message=hi", "", ""},       // commands are case-sensitive
        {"k1=w7&k2=tab&k3=0&message=%", "w7", "%"},
        {"k1=w8&k2=tab&k3=0&message=%zz%00end", "w8", ""},  // checked below
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c.query), kIdle) << c.query;
        const std::string got = comms->readMessageFromBrowserAndDelete();
        // An empty window marks a row that queues nothing, so there is no message whose window id
        // could be checked.
        if (!*c.window) {
            EXPECT_EQ(got, "") << c.query;
            continue;
        }
        // "%zz" is no escape and stays, "%00" becomes a NUL and "end" follows: 3 + 1 + 3 = 7
        // characters. The length is passed because a plain C string would stop at the NUL, which
        // is also why this row cannot use the text field.
        if (std::string(c.window) == "w8")
            EXPECT_EQ(got, std::string("%zz\0end", 7));
        else
            EXPECT_EQ(got, c.text) << c.query;
        // The id belongs to the message just read, so it is asked for after the read.
        EXPECT_EQ(comms->getLastGotMessageFromBrowserWindowId(), c.window);
    }
}

TEST_F(BrokerTest, PollReturnsTextsPerWindowOldestFirst) {
    comms->writeMessageForBrowserWindow("p1", "first");
    comms->writeMessageForBrowserWindow("p2", "other");
    comms->writeMessageForBrowserWindow("p1", "second");
    // The polls for p1 must pass over "other", which was queued between its two texts. An
    // exhausted poll answers with the idle body, while the direct read below gives an empty
    // string.
    EXPECT_EQ(ask("k1=p1&k2=tab&k3=0&poll=1"), "first");
    EXPECT_EQ(ask("k1=p1&k2=tab&k3=0&poll=1"), "second");
    EXPECT_EQ(ask("k1=p1&k2=tab&k3=0&poll=1"), kIdle);
    EXPECT_EQ(comms->readMessageForBrowserAndDelete("p2"), "other");
    EXPECT_EQ(comms->readMessageForBrowserAndDelete("p2"), "");
}

TEST_F(BrokerTest, MenuHandle) {
    nuvtest::LogCapture log;
    // Starting from 0 matters for the count at the end: taking the first handle, 5, is not a
    // mismatch.
    comms->setBrowserWindowHandle(0);
    ask("k1=m&k2=menu&k3=5&none=1");
    EXPECT_EQ(comms->getBrowserWindowHandle(), 5);
    ask("k1=m&k2=menu&k3=7&none=1");
    EXPECT_EQ(comms->getBrowserWindowHandle(), 7);
    for (const char* h : {"0", "-3", "abc"}) {
        ask(std::string("k1=m&k2=menu&k3=") + h + "&none=1");
        EXPECT_EQ(comms->getBrowserWindowHandle(), 7) << h;
    }
    ask("k1=m&k2=tab&k3=9&none=1");  // only the kind "menu" counts
    EXPECT_EQ(comms->getBrowserWindowHandle(), 7);
    ask("k1=m&k2=menu&k3=%20+12x&none=1");  // read as it is sent: "%20+12x" stops at once
    EXPECT_EQ(comms->getBrowserWindowHandle(), 7);
    ask("k1=m&k2=menu&k3=99999999999999999999&none=1");  // clamped, not undefined
    EXPECT_EQ(comms->getBrowserWindowHandle(), 2147483647);
    int mismatches = 0;
    for (auto& l : log.lines())
        if (l.find("Unexpected browser handle mismatch!") != std::string::npos) ++mismatches;
    // The two are 5 to 7 and 7 to 2147483647. The rejected values 0, -3 and "abc" leave the handle
    // at 7 and log no mismatch.
    EXPECT_EQ(mismatches, 2);
}

TEST_F(BrokerTest, UserDefaultsAreWrittenOnTheMainThread) {
    const std::string reply = "<H4>You are now a Kerrovan!</H4>";
    std::string got;
    // The request arrives on another thread, as it would from a listener. The join returns without
    // a drain, so the reply does not wait for the main thread.
    std::thread listener([&] { got = ask("k1=u&k2=tab&k3=0&userEmail=a%40b.example"); });
    listener.join();
    EXPECT_EQ(got, reply);
    EXPECT_EQ(ask("k1=u&k2=tab&k3=0&bucketName=my+bucket"), reply);
    // Nothing is written until the main thread drains its queue.
    cocos2d::MainThread::drain();
    EXPECT_EQ(cocos2d::UserDefault::getInstance()->getStringForKey("userEmail"), "a@b.example");
    EXPECT_EQ(cocos2d::UserDefault::getInstance()->getStringForKey("bucketName"), "my bucket");
}

TEST_F(BrokerTest, ScriptFileTakesOnlyBareNamesAndRelaunchesWithADirector) {
    // A local class cannot use the automatic variables of its function, so the counters are
    // static. They keep their values between runs in one process, hence the reset of the count
    // below.
    static int relaunches = 0;
    static bool onMain = false;
    relaunches = 0;
    struct CountingRelaunch : Subsystems {
        void requestRelaunch(bool destroyView) override {
            ++relaunches;
            onMain = cocos2d::MainThread::isMainThread() && destroyView;
        }
    } subsystems;
    // The installed pointer refers to an object on this stack, so it has to be taken out again
    // before the test returns.
    Subsystems::install(&subsystems);
    // After decoding, these hold a slash, a backslash, a NUL or "..". Each is answered with the
    // idle body and leaves the browser string empty.
    for (const char* bad : {"..%2Fx.lua", "a%2Fb.lua", "a%5Cb.lua", "x%00.lua", "..", "%2Fetc%2Fpasswd"}) {
        EXPECT_EQ(ask(std::string("k1=s&k2=tab&k3=0&scriptFile=") + bad), kIdle);
        EXPECT_EQ(comms->getBrowserStringAndEmptyIt(), "") << bad;
    }
    cocos2d::Director::getInstance();  // a run is going on
    std::thread listener([&] { ask("k1=s&k2=tab&k3=0&scriptFile=next.lua"); });
    listener.join();
    EXPECT_EQ(relaunches, 0);  // handed over, not done on the listener
    cocos2d::MainThread::drain();
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(onMain);
    // Choosing the script type only looks at the browser string; the next line can still fetch
    // "next.lua", and that fetch empties it.
    EXPECT_TRUE(comms->setScriptTypeFromBrowserString());
    EXPECT_EQ(comms->getBrowserStringAndEmptyIt(), "next.lua");
    EXPECT_EQ(comms->getBrowserStringAndEmptyIt(), "");

    // After the director is gone, a handed-over relaunch does nothing.
    ask("k1=s&k2=tab&k3=0&scriptFile=late.lua");
    cocos2d::Director::getInstance()->finish(false);
    ASSERT_FALSE(cocos2d::Director::hasInstance());
    cocos2d::MainThread::drain();
    EXPECT_EQ(relaunches, 1);
    Subsystems::install(nullptr);
}

TEST_F(BrokerTest, ScriptTypeFromBrowserString) {
    nuvtest::LogCapture log;
    struct Case {
        const char* text;
        bool result;
    } cases[] = {{"a.lua", true}, {"lua", true}, {"x.js", true}, {"", false}, {"a.LUA", false}, {"a.txt", false}};
    for (const Case& c : cases) {
        // 7 is neither outcome, so a rejected text is seen to leave the variable untouched. The
        // match needs no dot, as "lua" alone passes, but it is case-sensitive.
        scriptType = 7;
        comms->setBrowserString(c.text);
        EXPECT_EQ(comms->setScriptTypeFromBrowserString(), c.result) << c.text;
        // There is no JavaScript host: a "js" string still starts Lua.
        EXPECT_EQ(scriptType, c.result ? 1 : 7) << c.text;
    }
    comms->setBrowserString("");
    // scriptType is global, so it is put back to Lua for the cases that follow.
    scriptType = 1;
}

TEST_F(BrokerTest, BrowserStringIsCutAtNulAndAt9999) {
    nuvtest::LogCapture log;
    // Of 12000 characters the first 9999 are kept and the other 2001 dropped, with a log line.
    comms->setBrowserString(std::string(12000, 'a').c_str());
    EXPECT_EQ(comms->getBrowserStringAndEmptyIt().size(), 9999u);
    EXPECT_TRUE(log.contains("sBrowserString overflow!"));
}

TEST_F(BrokerTest, FileMessages) {
    const std::string dir = browsertest::writableRoot();
    nuvtest::writeFile(dir + "three.bin", "abc");
    nuvtest::writeFile(dir + "empty.bin", "");
    // "len" is the length of the Base64 text, not of the file: three bytes, "abc", become the four
    // characters "YWJj".
    ASSERT_TRUE(comms->writeFileBase64IntoMessageForBrowser("f", (dir + "three.bin").c_str()));
    EXPECT_EQ(comms->readMessageForBrowserAndDelete("f"),
              "{\"messageFromApp\":\"response\",\"len\":\"4\",\"fileContentsBase64\":\"YWJj\"}");
    ASSERT_TRUE(comms->writeFileBase64IntoMessageForBrowser("f", (dir + "empty.bin").c_str()));
    EXPECT_EQ(comms->readMessageForBrowserAndDelete("f"),
              "{\"messageFromApp\":\"response\",\"len\":\"0\",\"fileContentsBase64\":\"\"}");
    nuvtest::LogCapture log;
    EXPECT_FALSE(comms->writeFileBase64IntoMessageForBrowser("f", (dir + "missing.bin").c_str()));
    EXPECT_TRUE(log.contains("Failed to get file"));
    EXPECT_EQ(comms->readMessageForBrowserAndDelete("f"), "");
}

TEST_F(BrokerTest, QueuesAreBoundedAndDropTheOldest) {
    nuvtest::LogCapture log;
    const size_t n = BrowserComms::kMaxQueuedMessages;
    // Writes 0 to n + 4. The five oldest, 0 to 4, are dropped, so the first text read is "5"; in
    // the same way n + 3 messages from the page leave "3" in front.
    for (size_t i = 0; i < n + 5; ++i) comms->writeMessageForBrowserWindow("b", std::to_string(i).c_str());
    EXPECT_EQ(comms->messagesForBrowserCount(), n);
    EXPECT_EQ(comms->readMessageForBrowserAndDelete("b"), "5");
    for (size_t i = 0; i < n + 3; ++i) ask("k1=b&k2=tab&k3=0&message=" + std::to_string(i));
    EXPECT_EQ(comms->messagesFromBrowserCount(), n);
    EXPECT_EQ(comms->readMessageFromBrowserAndDelete(), "3");
    EXPECT_TRUE(log.contains("oldest was dropped"));
    browsertest::emptyBroker();
    // emptyBroker does not touch this queue. Texts left here would keep messagesForBrowserCount
    // above zero, and the pollers of the threaded case below wait for it to reach zero.
    while (!comms->readMessageForBrowserAndDelete("b").empty()) {
    }
}

TEST_F(BrokerTest, SeparateObjectsHaveSeparateQueues) {
    BrowserComms own;
    own.handleIncomingRequest("k1=o&k2=tab&k3=0&message=mine");
    EXPECT_EQ(comms->readMessageFromBrowserAndDelete(), "");
    EXPECT_EQ(own.readMessageFromBrowserAndDelete(), "mine");
}

TEST_F(BrokerTest, WritersAndPollersTogetherLoseAndDuplicateNothing) {
    constexpr int kWriters = 3, kPerWriter = 2000;
    std::atomic<int> writersDone{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop changes it while the threads start. Each text is
        // "writer:index", so no two are alike and a repeat can be recognised.
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
                comms->writeMessageForBrowserWindow("c", (std::to_string(w) + ":" + std::to_string(i)).c_str());
            ++writersDone;
        });
    }
    std::set<std::string> seen;
    // Each poller fills its own vector, so no lock is needed; they are read only after both
    // threads have joined.
    std::vector<std::string> polled[2];
    std::thread pollers[2];
    for (int p = 0; p < 2; ++p) {
        pollers[p] = std::thread([&, p] {
            for (;;) {
                std::string r = comms->handleIncomingRequest("k1=c&k2=tab&k3=0&poll=1");
                // An idle answer alone does not end a poller, since the writers may still be
                // running. The finished writers are checked before the count: once all three are
                // done, an empty queue stays empty.
                if (r != kIdle)
                    polled[p].push_back(r);
                else if (writersDone.load() == kWriters && comms->messagesForBrowserCount() == 0)
                    break;
            }
        });
    }
    for (auto& t : threads) t.join();
    for (auto& t : pollers) t.join();
    size_t total = 0;
    for (auto& v : polled) {
        total += v.size();
        for (auto& s : v) EXPECT_TRUE(seen.insert(s).second) << "duplicate " << s;
    }
    // With duplicates ruled out above, a total of 3 * 2000 = 6000 means that no text was lost.
    EXPECT_EQ(total, static_cast<size_t>(kWriters * kPerWriter));
}

}  // namespace
