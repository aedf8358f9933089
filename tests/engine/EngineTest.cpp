/*
 * Exercises the engine's non-drawing services: file lookup and writing, saved settings, reference
 * counts, the scheduler, the main thread's task queue and Base64. The file and settings tests
 * share a fixture that points the environment at fresh folders before the singletons are built, so
 * each test starts from an empty disk. Settings are checked by destroying the singleton and
 * getting it again, which makes the later reads come from the file. The remaining tests need no
 * fixture, though the autorelease pool and the task queue they use are shared by the whole
 * process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/CCBase64.h"
#include "engine/CCFileUtils.h"
#include "engine/CCNode.h"
#include "engine/CCRef.h"
#include "engine/CCScheduler.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"
#include "support/TestSupport.h"

namespace {

using nuvtest::writeFile;

class Files : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so both folders exist before the
    // variables name them and outlive those variables.
    nuvtest::TempDir res, wr;
    nuvtest::ScopedEnv a{"NUV_RESOURCE_ROOT", res.path()};
    nuvtest::ScopedEnv b{"NUV_WRITABLE_PATH", wr.path() + "/data"};
    void SetUp() override {
        // The variables are already set when SetUp runs, so an instance first obtained in the test
        // body sees the temporary folders.
        cocos2d::FileUtils::resetForTests();
        cocos2d::UserDefault::destroyInstance();
    }
    // Destroying the instance can still write unsaved settings, so it happens here, while the
    // member folders have not yet been removed.
    void TearDown() override { cocos2d::UserDefault::destroyInstance(); }
};

TEST_F(Files, SearchPathsTimesResolutions) {
    auto* fu = cocos2d::FileUtils::getInstance();
    // The variable has no trailing slash but the getter returns one; callers can append a file
    // name directly.
    EXPECT_EQ(fu->getWritablePath(), wr.path() + "/data/");
    EXPECT_TRUE(fu->isDirectoryExist(wr.path() + "/data"));
    writeFile(res / "src/a.lua", "A");
    writeFile(res / "extra/src/b.lua", "B");
    // The file lies under src/, so its bare name resolves only once that folder is in the
    // resolutions order.
    EXPECT_FALSE(fu->isFileExist("a.lua"));
    fu->addSearchResolutionsOrder("src/");
    fu->addSearchResolutionsOrder("src/");  // no duplicate
    // One entry was there before the calls, so two in total means the repeated "src/" was dropped.
    EXPECT_EQ(fu->getSearchResolutionsOrder().size(), 2u);
    EXPECT_EQ(fu->fullPathForFilename("a.lua"), res.path() + "/src/a.lua");
    // This file needs both lists: search path "extra", then resolution folder "src/", then the
    // name, giving extra/src/b.lua. With the resolution folder alone it stays hidden.
    EXPECT_FALSE(fu->isFileExist("b.lua"));
    fu->addSearchPath("extra");
    EXPECT_EQ(fu->getStringFromFile("b.lua"), "B");
    EXPECT_EQ(fu->fullPathForFilename("missing.lua"), "");
    // Starts at a value no result here would give, so the 0 below proves that a failed read sets
    // it.
    ssize_t size = 7;
    EXPECT_EQ(fu->getFileData("missing.lua", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(Files, WritesGoThroughATemporaryFile) {
    auto* fu = cocos2d::FileUtils::getInstance();
    cocos2d::Data d;
    d.copy(reinterpret_cast<const unsigned char*>("xyz"), 3);
    EXPECT_TRUE(fu->writeDataToFile(d, wr / "f.bin"));
    EXPECT_EQ(nuvtest::readFile(wr / "f.bin"), "xyz");
    // Writing does not create missing parent folders; createDirectory does, including the levels
    // in between.
    EXPECT_FALSE(fu->writeDataToFile(d, wr / "no/such/folder/f.bin"));
    EXPECT_FALSE(fu->writeDataToFile(d, "/proc/forbidden"));
    EXPECT_TRUE(fu->createDirectory(wr / "x/y/z"));
    EXPECT_TRUE(fu->isDirectoryExist(wr / "x/y/z"));
}

TEST_F(Files, UserDefaultsPersistAnyText) {
    // Mixes markup characters, a line break, a tab and the control byte 1, which XML 1.0 cannot
    // hold even as a character reference, so ordinary escaping alone would not bring the text
    // back.
    const std::string tricky = "line1\nline2 <tag attr=\"v\"> & 100% \t\x01 end";
    auto* ud = cocos2d::UserDefault::getInstance();
    ud->setStringForKey("scriptError", tricky);
    ud->setStringForKey("key with \"quotes\" & <angles>", "v");
    ud->setIntegerForKey("iOutputLatencyFramesFromEchoOffset", 1234);
    cocos2d::UserDefault::destroyInstance();
    ud = cocos2d::UserDefault::getInstance();
    EXPECT_EQ(ud->getStringForKey("scriptError"), tricky);
    EXPECT_EQ(ud->getStringForKey("key with \"quotes\" & <angles>"), "v");
    EXPECT_EQ(ud->getIntegerForKey("iOutputLatencyFramesFromEchoOffset"), 1234);
    EXPECT_EQ(ud->getStringForKey("absent", "dflt"), "dflt");
    ud->deleteValueForKey("scriptError");
    EXPECT_FALSE(ud->hasKey("scriptError"));
}

// Settings set while the disk is full are not lost: the failed write is logged and the settings
// stay unwritten until a later write succeeds, whichever comes first of the ways below.
TEST_F(Files, UserDefaultsAFailedWriteLeftUnwrittenReachesTheDiskLater) {
    // Far longer than the 16 spare bytes allowed below, so the write of this value has to fail.
    const std::string value(300, 'v');
    struct Case {
        const char* name;
        // Each case is one event that must bring the pending settings to disk. The lambdas capture
        // nothing, so they convert to this plain function pointer.
        void (*after)(cocos2d::UserDefault* ud, const std::string& value);
    };
    const Case cases[] = {
        {"the same value set again",
         [](cocos2d::UserDefault* ud, const std::string& v) { ud->setStringForKey("big", v); }},
        {"another key set", [](cocos2d::UserDefault* ud, const std::string&) { ud->setIntegerForKey("other", 1); }},
        {"an absent key deleted",
         [](cocos2d::UserDefault* ud, const std::string&) { ud->deleteValueForKey("absent"); }},
        {"the end of the run", [](cocos2d::UserDefault* ud, const std::string&) { EXPECT_TRUE(ud->writeUnwritten()); }},
        {"the instance destroyed",
         [](cocos2d::UserDefault*, const std::string&) { cocos2d::UserDefault::destroyInstance(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroy first, then delete: the old instance may write while it is destroyed, which
        // would put the file back after its removal.
        cocos2d::UserDefault::destroyInstance();
        std::remove((wr / "data/UserDefault.xml").c_str());
        auto* ud = cocos2d::UserDefault::getInstance();
        ud->setStringForKey("small", "1");
        const std::string path = ud->getFilePath();
        const std::string before = nuvtest::readFile(path);
        ASSERT_NE(before.find("small"), std::string::npos);
        {
            // The present contents fit under this limit but a further 300 characters do not. The
            // limit ends with the block, so the case's own action runs with room to write.
            nuvtest::FileSizeLimit diskFull(before.size() + 16);
            nuvtest::LogCapture log;
            ud->setStringForKey("big", value);
            EXPECT_TRUE(log.contains("UserDefault: cannot write " + path + ": File too large"));
            EXPECT_FALSE(ud->writeUnwritten());  // still full
        }
        EXPECT_EQ(nuvtest::readFile(path), before);  // the file stays whole, as it was
        // A failed write must also take away its temporary file, or leftovers would pile up beside
        // the settings.
        EXPECT_EQ(nuvtest::folderEntries(wr / "data"), std::vector<std::string>{"UserDefault.xml"});
        c.after(ud, value);
        EXPECT_NE(nuvtest::readFile(path).find(value), std::string::npos);
        // In the last case the instance is already gone and ud dangles, so from here on only the
        // static functions are used.
        cocos2d::UserDefault::destroyInstance();
        EXPECT_EQ(cocos2d::UserDefault::getInstance()->getStringForKey("big"), value);
    }
}

// A writer killed at any point leaves the settings file whole (the old or the new settings),
// and the temporary files killed writers leave are removed when the settings are next loaded.
TEST_F(Files, UserDefaultsSurviveKilledWritersAndTheirLeftoversGo) {
    auto* ud = cocos2d::UserDefault::getInstance();
    ud->setStringForKey("first", "kept");
    const std::string path = ud->getFilePath();
    const std::string folder = path.substr(0, path.rfind('/'));
    cocos2d::UserDefault::destroyInstance();
    // A large value makes each write take longer, so that kills are likelier to land in the middle
    // of one.
    const std::string filler(20000, 'f');
    for (int kill = 0; kill < 20; ++kill) {
        // The writer says when its first value is on disk, so every kill lands among its writes
        // however slowly it starts (sanitizer builds start forked children slowly).
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(ready[0]);
            auto* child = cocos2d::UserDefault::getInstance();
            for (int i = 0; i < 100000; ++i) {
                child->setStringForKey("counter", std::to_string(i) + filler);
                // The first set has returned by now, so the byte tells the parent that a complete
                // file holding the counter exists.
                if (i == 0 && ::write(ready[1], "r", 1) != 1) _exit(1);
            }
            // Leaves without running the exit handlers and test reporting that the child inherited
            // from the parent.
            _exit(0);
        }
        // With the parent's copy of the write end closed, a child that dies early makes the read
        // return 0 instead of blocking for good.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        close(ready[0]);
        // The delay grows from 500 to 6200 microseconds over the 20 rounds, spreading the kills
        // over different moments of a write.
        usleep(useconds_t(500 + kill * 300));
        ::kill(writer, SIGKILL);
        int status = 0;
        // Reaping the child means it has fully ended before the file is read, and its process id
        // no longer counts as existing.
        waitpid(writer, &status, 0);
        const std::string text = nuvtest::readFile(path);
        // The closing tag and its line break are 19 characters, so a whole file has them exactly
        // at the end; a cut one does not.
        ASSERT_EQ(text.rfind("</userDefaultRoot>\n"), text.size() - 19) << "after kill " << kill;
    }
    // Leftovers of the killed writers (and one of a dead process named without the writer count) lie
    // beside the file; another live process's file stays.
    nuvtest::writeFile(path + ".tmp" + std::to_string(nuvtest::deadProcessId()), "<?xml");
    // The parent of the test process is still running, so a file carrying its id may be in use and
    // must survive the clean-up.
    nuvtest::writeFile(path + ".tmp" + std::to_string(getppid()), "<?xml");
    ud = cocos2d::UserDefault::getInstance();
    EXPECT_EQ(nuvtest::folderEntries(folder),
              (std::vector<std::string>{"UserDefault.xml", "UserDefault.xml.tmp" + std::to_string(getppid())}));
    EXPECT_EQ(ud->getStringForKey("first"), "kept");
    const std::string counter = ud->getStringForKey("counter");
    // Which number was saved last depends on timing, so only the filler after it is compared. The
    // size check keeps the subtraction from wrapping on a short value.
    EXPECT_EQ(counter.size() > filler.size() ? counter.substr(counter.size() - filler.size()) : "", filler);
}

TEST(Ref, AutoreleasePoolAndSafeRelease) {
    auto* n = cocos2d::Node::create();
    // The single reference belongs to the autorelease pool. The retain makes it 2 and clearing the
    // pool brings it back to 1, now owned by the test.
    EXPECT_EQ(n->getReferenceCount(), 1u);
    n->retain();
    EXPECT_TRUE(cocos2d::PoolManager::getInstance()->contains(n));
    cocos2d::PoolManager::getInstance()->clear();
    EXPECT_EQ(n->getReferenceCount(), 1u);
    auto* child = cocos2d::Node::create();
    n->addChild(child);
    cocos2d::PoolManager::getInstance()->clear();
    // The pool's reference is gone; the one left is the parent's, taken by addChild.
    EXPECT_EQ(child->getReferenceCount(), 1u);
    EXPECT_EQ(child->getParent(), n);
    // Gives up the last reference and sets the caller's pointer to null, so it cannot be used
    // again by mistake.
    cocos2d::safeRelease(n);
    EXPECT_EQ(n, nullptr);
}

TEST(Scheduler, EntriesAddedOrRemovedDuringAFrame) {
    cocos2d::Scheduler s;
    int a = 0, b = 0, c = 0;
    int key = 0;
    // Scheduled first, so it runs before "b" and can remove it while the same update is still
    // going through the entries.
    s.schedule(
        [&](float) {
            ++a;
            s.unschedule("b", &key);
            s.schedule([&](float) { ++c; }, &key, 0, false, "c");
        },
        &key, 0, false, "a");
    s.schedule([&](float) { ++b; }, &key, 0, false, "b");
    s.update(0.016f);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0) << "removed before its turn in the same frame";
    EXPECT_EQ(c, 0) << "added entries start next frame";
    s.update(0.016f);
    // In this frame "a" schedules "c" again while it is already there, and it still runs just
    // once.
    EXPECT_EQ(c, 1);
    int slow = 0;
    s.schedule([&](float) { ++slow; }, &key, 0.1f, false, "slow");
    // Ten steps make 0.16 seconds, enough to pass the 0.1 second interval once but short of the
    // 0.2 needed for a second call.
    for (int i = 0; i < 10; ++i) s.update(0.016f);
    EXPECT_EQ(slow, 1);
    s.unscheduleAll();
    EXPECT_EQ(s.entryCount(), 0u);
}

TEST(MainThreadQueue, PostsFromManyThreadsRunInOrderOnTheMainThread) {
    cocos2d::MainThread::init();
    // Needs no lock: the threads only post, and the tasks that append to it run on the main
    // thread.
    std::vector<int> seen;
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                cocos2d::MainThread::post([&seen, t, i] {
                    EXPECT_TRUE(cocos2d::MainThread::isMainThread());
                    // Packs thread and position into one number: thread 3, task 17 becomes 3017.
                    seen.push_back(t * 1000 + i);
                });
                // Counted after the post, so a total of 1200 (6 threads of 200) means that every
                // task is already in the queue.
                ++posted;
            }
        });
    while (posted < 1200) cocos2d::MainThread::drain();
    for (auto& th : threads) th.join();
    // Picks up tasks that were posted after the loop's last drain had finished.
    cocos2d::MainThread::drain();
    ASSERT_EQ(seen.size(), 1200u);
    std::vector<int> last(6, -1);
    // Order is promised only within one thread; tasks of different threads may interleave.
    // Starting at -1 lets index 0 pass as the first.
    for (int v : seen) {
        EXPECT_LT(last[v / 1000], v % 1000);
        last[v / 1000] = v % 1000;
    }
}

TEST(Base64, KnownVectorsAndRoundTrip) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (auto& c : cases) {
        char* out = nullptr;
        int n = cocos2d::base64Encode(reinterpret_cast<const unsigned char*>(c.in), strlen(c.in), &out);
        // Even empty input must yield a buffer, with length 0.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out, n), c.out);
        unsigned char* back = nullptr;
        int m = cocos2d::base64Decode(reinterpret_cast<unsigned char*>(out), n, &back);
        // Decoding nothing may leave the pointer null, which std::string must not be given, hence
        // the substitute.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back ? back : (unsigned char*)""), m), c.in);
        // Both buffers belong to the caller and are released with free, which accepts null.
        free(out);
        free(back);
    }
}

}  // namespace
