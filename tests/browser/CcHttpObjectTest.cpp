// Downloads from a loopback server through the engine's HTTP client and CcHttpObject.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BrowserTestSupport.h"
#include "DownloadServer.h"
#include "browser/CcHttpObject.h"
#include "engine/CCDirector.h"
#include "engine/network/HttpClient.h"

using browsertest::drainUntil;
using cocos2d::network::HttpClient;
using cocos2d::network::HttpRequest;
using cocos2d::network::HttpResponse;

namespace {

// Downloads from a real server on the loopback address, both through CcHttpObject and with bare
// HttpClient requests. Completions arrive as main-thread tasks, so a test has to drain until the
// status or a flag changes before it looks at the result. A CcHttpObject takes one request at a
// time and stays occupied after it ends, until its text is collected or its status is set to 0.
// The director counts open requests: the count rises at the start and falls on completion, failure
// or cancelling. pattern rebuilds the bytes the server sends for a given length, so stored files
// can be compared whole.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = DownloadServer::patternByte(i);
    return s;
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        root = browsertest::writableRoot();
        ASSERT_NE(server.port(), 0);
        // The director can outlive a test, so its count is brought down to zero first; the tests
        // compare it with exact numbers.
        director = cocos2d::Director::getInstance();
        while (director->getOpenHttpRequests() > 0) director->decrementOpenHttpRequests();
        // The resources URL is static and would otherwise carry over from the test that sets it.
        CcHttpObject::setResourcesUrl("");
    }
    // The object goes before the client it uses, and the drain comes last so that tasks already
    // queued run here and not in a later test. The server is a member, so it is still there during
    // all of this.
    void TearDown() override {
        CcHttpObject::destroyInstance();
        HttpClient::destroyInstance();
        cocos2d::MainThread::drain();
    }
    // True means only that the request has ended, well or badly, so callers check the status
    // afterwards. False means that drainUntil's ten seconds ran out.
    bool waitDone(CcHttpObject* o) {
        return drainUntil([o] { return o->getStatus() != CcHttpObject::eHttpRequestUnderWay; });
    }

    std::string root;
    DownloadServer server;
    cocos2d::Director* director = nullptr;
};

TEST_F(Downloads, TextIntoMemory) {
    CcHttpObject* o = CcHttpObject::getInstance();
    // The call returns before any answer is there, hence the null result and the status under way.
    EXPECT_EQ(o->get("t", false, false, (server.base() + "bytes/5").c_str()), nullptr);
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpRequestUnderWay);
    EXPECT_EQ(director->getOpenHttpRequests(), 1);
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpDone);
    EXPECT_EQ(o->getBlocksReceived(), 1);
    // The five bytes are followed by a NUL, so the buffer can be used as a C string; getDownloaded
    // below counts 5, without it.
    ASSERT_EQ(o->getReceivedData().size(), 6u);
    EXPECT_EQ(o->getReceivedData()[5], '\0');
    EXPECT_EQ(director->getOpenHttpRequests(), 0);
    EXPECT_EQ(CcHttpObject::getDownloaded(), 5.0);
    // Collecting the text also sets the object back to idle, ready for the next request.
    EXPECT_STREQ(o->getDownloadedString(), "abcde");
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpIdle);
}

TEST_F(Downloads, OneRequestAtATimeUntilCollected) {
    CcHttpObject* o = CcHttpObject::getInstance();
    // The slow answer keeps this request under way while the next call is made.
    o->getString("x", true, (server.base() + "slow/200").c_str());
    o->getString("y", true, (server.base() + "bytes/3").c_str());  // ignored: one is under way
    EXPECT_EQ(o->getUrl(), server.base() + "slow/200");
    ASSERT_TRUE(waitDone(o));
    o->getString("y", true, (server.base() + "bytes/3").c_str());  // ignored: not collected yet
    EXPECT_EQ(o->getUrl(), server.base() + "slow/200");
    // Setting the status to 0 gives the object free without collecting the text.
    o->setStatus(0);
    o->getString("y", true, (server.base() + "bytes/3").c_str());
    ASSERT_TRUE(waitDone(o));
    EXPECT_STREQ(o->getDownloadedString(), "abc");
}

TEST_F(Downloads, ResourcesUrlAndBlanks) {
    CcHttpObject::setResourcesUrl((server.base() + "base/").c_str());
    CcHttpObject* o = CcHttpObject::getInstance();
    // With only a name given, the URL is the resources URL plus the name, with the blank written
    // as "%20".
    o->getString("a b.txt");
    EXPECT_EQ(o->getUrl(), server.base() + "base/a%20b.txt");
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(server.lastTarget(), "/base/a%20b.txt");
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpFailed);  // 404 from the test server
    // Neither URL nor name after a completion that kept no name: nothing is sent.
    o->setStatus(0);
    CcHttpObject fresh;
    nuvtest::LogCapture log;
    fresh.get(nullptr, false, false, nullptr);
    EXPECT_EQ(fresh.getStatus(), CcHttpObject::eHttpIdle);
    EXPECT_TRUE(log.contains("neither a URL nor a file name"));
}

TEST_F(Downloads, FailuresSetFailed) {
    nuvtest::LogCapture log;
    CcHttpObject* o = CcHttpObject::getInstance();
    o->getString("e", true, (server.base() + "status/404").c_str());
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpFailed);
    EXPECT_TRUE(log.contains("response failed"));
    // A failed request is counted down as well, or the count would creep up with each error.
    EXPECT_EQ(director->getOpenHttpRequests(), 0);
    // Nothing listens on port 1.
    o->setStatus(0);
    o->getString("e", true, "http://127.0.0.1:1/x");
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpFailed);
    EXPECT_TRUE(log.contains("error buffer: "));
    // Other schemes are not fetched.
    o->setStatus(0);
    o->getString("e", true, "file:///etc/hostname");
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpFailed);
    // No response at all.
    o->setStatus(0);
    EXPECT_FALSE(o->handleResponse(nullptr, nullptr));
    o->onHttpRequestCompleted(nullptr, nullptr);
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpFailed);
    EXPECT_EQ(director->getOpenHttpRequests(), 0);  // never below zero
}

TEST_F(Downloads, FilesUnderTheWritablePath) {
    CcHttpObject* o = CcHttpObject::getInstance();
    // The test does not create these folders, so storing the file has to.
    o->getFile("dl/nested/big.bin", false, (server.base() + "bytes/40000").c_str());
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpDone);
    EXPECT_EQ(nuvtest::readFile(root + "dl/nested/big.bin"), pattern(40000));
    // An empty answer gives an empty file.
    o->setStatus(0);
    o->getFile("dl/empty.bin", false, (server.base() + "bytes/0").c_str());
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpDone);
    EXPECT_TRUE(nuvtest::fileExists(root + "dl/empty.bin"));
    // Names that leave the writable path are refused.
    for (const char* bad : {"../escape.bin", "/tmp/abs.bin", "a/../../x.bin"}) {
        o->setStatus(0);
        // A refused name is not reported by the call itself; it shows as a failed status once the
        // request ends. "a/../../x.bin" goes down one folder and up two, so it too ends outside
        // the writable path.
        o->getFile(bad, false, (server.base() + "bytes/10").c_str());
        ASSERT_TRUE(waitDone(o));
        EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpFailed) << bad;
    }
    EXPECT_FALSE(nuvtest::fileExists(root + "../escape.bin"));
    // A folder where the file should go: failed, nothing left behind.
    mkdir((root + "dl/isdir").c_str(), 0700);
    o->setStatus(0);
    o->getFile("dl/isdir", false, (server.base() + "bytes/10").c_str());
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->getStatus(), CcHttpObject::eHttpFailed);
    // Writing without data.
    EXPECT_FALSE(o->yWriteReceivedDataToFile(nullptr));
    // A new object has had no file asked of it, and there the same call without data succeeds.
    CcHttpObject memory;
    EXPECT_TRUE(memory.yWriteReceivedDataToFile(nullptr));
}

TEST_F(Downloads, ReleasingOneObjectLeavesAnothersRequestAlone) {
    CcHttpObject* shared = CcHttpObject::getInstance();
    shared->getString("s", true, (server.base() + "slow/300").c_str());
    // Created with new because the release below frees it while its request is still under way.
    auto* other = new CcHttpObject();
    other->getString("o", true, (server.base() + "slow/300").c_str());
    EXPECT_EQ(director->getOpenHttpRequests(), 2);
    other->release();  // its request is cancelled, the client lives on
    // The count drops at once, without a drain: cancelling does the counting itself, as no
    // completion will come to do it.
    EXPECT_EQ(director->getOpenHttpRequests(), 1);
    ASSERT_TRUE(waitDone(shared));
    EXPECT_EQ(shared->getStatus(), CcHttpObject::eHttpDone);
    EXPECT_STREQ(shared->getDownloadedString(), "late");
    EXPECT_EQ(director->getOpenHttpRequests(), 0);
    // Releasing the last user under way ends the client; no completion reaches the freed object.
    shared->getString("s", true, (server.base() + "slow/300").c_str());
    CcHttpObject::destroyInstance();
    EXPECT_FALSE(HttpClient::hasInstance());
    EXPECT_EQ(director->getOpenHttpRequests(), 0);
    // Waits longer than the slow answer takes, so that a completion still on its way would be run
    // by the drain and reach the freed object.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    cocos2d::MainThread::drain();
}

TEST(HttpClientTest, StoragePathIsWrittenThroughATemporaryFile) {
    const std::string root = browsertest::writableRoot();
    DownloadServer server;
    struct Case {
        std::string target;
        // The rows build on each other, since all of them store to the same path: after the 404
        // the file still holds the 70000 bytes of the first row.
        bool succeed;
        std::string content;  // what the path holds afterwards
    } cases[] = {
        {"bytes/70000", true, pattern(70000)},
        {"status/404", false, pattern(70000)},  // an error page never replaces the file
        {"bytes/12", true, pattern(12)},
    };
    const std::string path = root + "stored.bin";
    for (const Case& c : cases) {
        bool done = false, ok = false;
        auto* r = new HttpRequest();
        r->setUrl(server.base() + c.target);
        r->setStoragePath(path);
        // The callback writes to locals by reference, so the loop must not go round before it has
        // run; the drainUntil below sees to that.
        r->setResponseCallback([&](HttpClient*, HttpResponse* resp) {
            EXPECT_TRUE(cocos2d::MainThread::isMainThread());
            done = true;
            ok = resp->isSucceed();
        });
        HttpClient::getInstance()->send(r);
        // Gives up only the test's own reference; the request has to live on until its callback
        // has run.
        r->release();
        ASSERT_TRUE(drainUntil([&] { return done; }));
        EXPECT_EQ(ok, c.succeed) << c.target;
        EXPECT_EQ(nuvtest::readFile(path), c.content) << c.target;
    }
    // A folder that does not exist: failure reported.
    bool done = false, ok = true;
    auto* r = new HttpRequest();
    r->setUrl(server.base() + "bytes/5");
    r->setStoragePath(root + "no/such/folder/x.bin");
    r->setResponseCallback([&](HttpClient*, HttpResponse* resp) {
        done = true;
        ok = resp->isSucceed();
        EXPECT_NE(std::string(resp->getErrorBuffer()), "");
    });
    HttpClient::getInstance()->sendImmediate(r);
    r->release();
    ASSERT_TRUE(drainUntil([&] { return done; }));
    // ok started as true, so false can only have come from the callback.
    EXPECT_FALSE(ok);
    HttpClient::destroyInstance();
}

TEST(HttpClientTest, CancelledRequestsNeverCallBack) {
    DownloadServer server;
    int calls = 0;
    auto* r = new HttpRequest();
    r->setUrl(server.base() + "slow/200");
    // The owner serves as a key for cancelling; here the address of the counter is used.
    r->setOwner(&calls);
    r->setResponseCallback([&](HttpClient*, HttpResponse*) { ++calls; });
    HttpClient::getInstance()->send(r);
    r->release();
    // The result is the number of requests cancelled. Nothing is drained before this, so the
    // callback cannot have run already.
    EXPECT_EQ(HttpClient::getInstance()->cancelRequestsFor(&calls), 1);
    EXPECT_EQ(HttpClient::getInstance()->getPendingCount(), 0);
    // Longer than the slow answer needs, so a callback that escaped the cancelling would show up
    // in calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cocos2d::MainThread::drain();
    EXPECT_EQ(calls, 0);
    HttpClient::destroyInstance();
    cocos2d::MainThread::drain();
}

}  // namespace
