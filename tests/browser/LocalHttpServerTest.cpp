// The local server through real loopback connections: verbs and statuses, the query limit,
// uploads, the Host and Origin checks, and hostile or broken clients (each followed by a poll
// that must still be answered).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "BrowserTestSupport.h"
#include "browser/LocalHttpServer.h"
#include "browser/LogThrottle.h"
#include "browser/TransferFileUpload.h"
#include "platform_httpserver/LoopbackClient.h"

namespace {

// The body of a 200 reply when no message waits for the polling page. It is compared as a whole
// string, so a change in spacing or member order on the server side fails these tests.
const std::string kIdle = "{\"messageFromApp\":\"idle\"}";
// What non-browser clients send.
const std::string kLocalOrigin = "Origin: http://localhost\r\n";

// The head, keep-alive and body-rate deadlines of the server under test: short, so that the
// attacks that run into them take a moment (the product waits 5, 10 and 4 s).
constexpr std::chrono::milliseconds kShortDeadline{300};

class ServerTest : public ::testing::Test {
protected:
    ::testing::AssertionResult uploadSlotFreed(const std::string& body);
    static void SetUpTestSuite() {
        httpapi::HttpServerLimits limits;
        limits.headerTime = limits.keepAliveTime = limits.bodyRateWindow = kShortDeadline;
        startServer(limits);
    }
    static void startServer(const httpapi::HttpServerLimits& limits) {
        browsertest::writableRoot();
        LocalHttpServer::setListenPort(0);
        LocalHttpServer::setMaxUploadBytes(1 << 20);
        LocalHttpServer::setServerLimits(limits);
        server = new LocalHttpServer();
        const bool listening = server->listenOnTCP(9400);
        LocalHttpServer::setServerLimits(httpapi::HttpServerLimits());
        ASSERT_TRUE(listening);
        port = server->getBoundPort();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { browsertest::emptyBroker(); }

    static std::string host() { return "127.0.0.1:" + std::to_string(port); }
    // Builds a request that passes the Host and Origin checks. extra must consist of whole header
    // lines, each ending in CRLF, since it is pasted in before the blank line. A POST gets a
    // Content-Length even when its body is empty, so the server sees a length of 0 and not an
    // absent one.
    static std::string request(const std::string& method, const std::string& target, const std::string& extra = "",
                               const std::string& body = "") {
        std::string r = method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin + extra;
        if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return r + "\r\n" + body;
    }
    // Uses a fresh connection for each call, so a connection that an earlier case broke cannot
    // affect this one. head must be true for HEAD requests, whose replies have no body whatever
    // length their headers give.
    static HttpReply exchange(const std::string& bytes, bool head = false) {
        LoopbackClient c(port);
        return c.exchange(bytes, head);
    }
    // The check after every hostile case: a normal poll is still answered.
    static void expectStillServing(const std::string& what) {
        // The key written here must match k1 in the poll below. Getting "yes" back, and not the
        // idle text, shows that the request went all the way to the broker.
        BrowserComms::getInstance()->writeMessageForBrowserWindow("alive", "yes");
        HttpReply r = exchange(request("GET", "/server/?k1=alive&k2=tab&k3=0&poll=1"));
        EXPECT_TRUE(r.complete) << "after " << what;
        EXPECT_EQ(r.status, 200) << "after " << what;
        EXPECT_EQ(r.body, "yes") << "after " << what;
    }
    static std::string transferFile() { return LocalHttpServer::transferFilePath(); }

    static LocalHttpServer* server;
    static unsigned short port;
};
LocalHttpServer* ServerTest::server = nullptr;
unsigned short ServerTest::port = 0;

TEST_F(ServerTest, VerbsAndStatuses) {
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;  // null: no body expected
    } cases[] = {
        {"GET", "/server/", 200, "{\"messageFromApp\":\"idle\"}"},
        {"GET", "/server/anything/after?k1=w&k2=tab&k3=0&none=1", 200, "{\"messageFromApp\":\"idle\"}"},
        {"GET", "/server/?", 200, "{\"messageFromApp\":\"idle\"}"},
        {"PUT", "/server/", 503, nullptr},
        {"DELETE", "/server/", 503, nullptr},
        {"OPTIONS", "/server/", 503, nullptr},
        {"PATCH", "/server/", 503, nullptr},
        {"HEAD", "/server/", 503, nullptr},
        {"GET", "/elsewhere", 404, nullptr},
    };
    for (const Case& c : cases) {
        // A HEAD reply ends after its headers, so the client has to be told not to wait for a
        // body.
        const bool head = std::string(c.method) == "HEAD";
        HttpReply r = exchange(request(c.method, c.target), head);
        ASSERT_TRUE(r.complete) << c.method << " " << c.target;
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        if (c.status == 404) continue;  // answered below the server
        EXPECT_EQ(r.header("access-control-allow-origin"), "*") << c.method;
        EXPECT_EQ(r.header("content-type"), "application/json") << c.method;
        if (c.body)
            EXPECT_EQ(r.body, c.body) << c.method;
        else
            EXPECT_EQ(r.body, "") << c.method;
        expectStillServing(c.method);
    }
}

TEST_F(ServerTest, QueryLengthBoundary) {
    const std::string prefix = "k1=q&k2=tab&k3=0&message=";
    for (size_t total : {4998u, 4999u, 5000u}) {  // query length without its "?"
        // The prefix is 25 characters long, so a total of 4998 carries a message of 4973 x's, and
        // 4999 one of 4974.
        const std::string q = prefix + std::string(total - prefix.size(), 'x');
        HttpReply r = exchange(request("GET", "/server/?" + q));
        ASSERT_TRUE(r.complete);
        // A query over the limit gets the same idle reply as one within it. The difference shows
        // only in the broker, which is why the message is read back below.
        EXPECT_EQ(r.body, kIdle);
        const std::string got = BrowserComms::getInstance()->readMessageFromBrowserAndDelete();
        // Up to 4999 characters with the "?": 4998 without it.
        if (total <= 4998)
            EXPECT_EQ(got.size(), total - prefix.size()) << total;
        else
            EXPECT_EQ(got, "") << total;
    }
}

TEST_F(ServerTest, LargeHeadersAreServed) {
    // The 20000-byte cookie is four times the query limit, yet the message must still be queued:
    // header size does not count towards that limit.
    HttpReply r = exchange(
        request("GET", "/server/?k1=h&k2=tab&k3=0&message=big", "Cookie: " + std::string(20000, 'c') + "\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "big");
}

TEST_F(ServerTest, ForeignHostIsRefused) {
    struct Case {
        std::string hostHeader;
        int status;
    } cases[] = {
        {host(), 200},
        {"localhost:" + std::to_string(port), 200},
        {"[::1]:" + std::to_string(port), 200},
        {"LOCALHOST:" + std::to_string(port), 200},
        {"evil.example:" + std::to_string(port), 403},
        {"127.0.0.1:1", 403},
        {"127.0.0.1", 403},
        {"localhost:" + std::to_string(port) + ".evil.example", 403},
    };
    for (const Case& c : cases) {
        // Written out by hand because request() would put in its own Host header.
        HttpReply r = exchange("GET /server/?k1=o&k2=tab&k3=0&message=m HTTP/1.1\r\nHost: " + c.hostHeader + "\r\n" +
                               kLocalOrigin + "\r\n");
        EXPECT_EQ(r.status, c.status) << c.hostHeader;
        // Reading also deletes, so a message accepted in one row cannot be mistaken for one in the
        // next.
        const std::string got = BrowserComms::getInstance()->readMessageFromBrowserAndDelete();
        EXPECT_EQ(got, c.status == 200 ? "m" : "") << c.hostHeader;
    }
    // Missing Host.
    HttpReply r = exchange("GET /server/?k1=o&k2=tab&k3=0&message=m HTTP/1.0\r\n" + kLocalOrigin + "\r\n");
    // HTTP/1.0 permits a request without Host, so this one is well formed. Which error status
    // comes back is left open; what counts is that it is not served and that nothing is queued.
    EXPECT_NE(r.status, 200);
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");
    expectStillServing("foreign hosts");
}

// Every request needs an allowed Origin; a refused one changes nothing: no message queued, no
// user default written, no upload stored.
TEST_F(ServerTest, OriginTable) {
    auto* defaults = cocos2d::UserDefault::getInstance();
    struct Case {
        const char* origin;  // null: no Origin header
        const char* listed;  // "allowedBrowserOrigins"
        bool allowed;
    } cases[] = {
        {nullptr, "", false},
        {"null", "", false},
        {"null", "https://page.example", false},
        {"null", "null", true},
        {"null", "https://page.example null", true},
        {"http://evil.example", "", false},
        {"https://localhost", "", false},
        {"http://localhost.evil.example", "", false},
        {"http://localhost:80x", "", false},
        {"http://127.0.0.1.evil.example", "", false},
        {"", "", false},
        {"http://localhost", "", true},
        {"http://localhost:8080", "", true},
        {"http://127.0.0.1", "", true},
        {"http://127.0.0.1:9123", "", true},
        {"http://[::1]:3000", "", true},
        {"http://localhost:1", "", true},
        {"http://127.0.0.1:65535", "", true},
        {"http://localhost:99999", "", false},
        {"http://localhost:65536", "", false},
        {"http://localhost:0", "", false},
        {"http://localhost:08080", "", false},
        {"http://127.0.0.1:4294967297", "", false},
        {"http://localhost:", "", false},
        {"http://localhost/", "", false},
        {"http://localhost:8080/page", "", false},
        {"http://user@localhost", "", false},
        {"http://localhost@evil.example", "", false},
        {"http://localhost http://evil.example", "", false},
        {"http://localhost:8080, http://evil.example", "", false},
        {"https://page.example", "https://a.example https://page.example", true},
        {"https://page.exampl", "https://a.example https://page.example", false},
        {"https://a.example https://page.example", "https://a.example https://page.example", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.origin ? c.origin : "<none>") + " listed \"" + c.listed + "\"";
        defaults->setStringForKey("allowedBrowserOrigins", c.listed);
        defaults->setStringForKey("userEmail", "before");
        const std::string origin = c.origin ? std::string("Origin: ") + c.origin + "\r\n" : "";
        const std::string h = "Host: " + host() + "\r\n" + origin;
        const std::string mark = std::to_string(++n);
        HttpReply message = exchange("GET /server/?k1=o&k2=tab&k3=0&message=m" + mark + " HTTP/1.1\r\n" + h + "\r\n");
        HttpReply email = exchange("GET /server/?k1=o&k2=tab&k3=0&userEmail=e" + mark + " HTTP/1.1\r\n" + h + "\r\n");
        BrowserComms::getInstance()->writeMessageForBrowserWindow("origintable", "for the page");
        HttpReply poll = exchange("GET /server/?k1=origintable&k2=tab&k3=0&poll=1 HTTP/1.1\r\n" + h + "\r\n");
        exchange(request("POST", "/server/", "", "kept"));
        HttpReply upload = exchange("POST /server/ HTTP/1.1\r\n" + h + "Content-Length: 7\r\n\r\nchanged");
        cocos2d::MainThread::drain();

        for (const HttpReply* r : {&message, &email, &poll, &upload}) {
            EXPECT_EQ(r->status, c.allowed ? 200 : 403) << what;
            EXPECT_EQ(r->header("access-control-allow-origin"), "*") << what;
        }
        EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), c.allowed ? "m" + mark : "") << what;
        EXPECT_EQ(defaults->getStringForKey("userEmail", ""), c.allowed ? "e" + mark : "before") << what;
        EXPECT_EQ(poll.body, c.allowed ? "for the page" : "") << what;
        EXPECT_EQ(BrowserComms::getInstance()->readMessageForBrowserAndDelete("origintable"),
                  c.allowed ? "" : "for the page")
            << what;
        EXPECT_EQ(nuvtest::readFile(transferFile()), c.allowed ? "changed" : "kept") << what;
    }
    defaults->setStringForKey("allowedBrowserOrigins", "");
    expectStillServing("foreign origins");
}

TEST_F(ServerTest, RepeatedHostGets400) {
    // A second Host is refused even when it repeats the first, valid one. The status is 400 and
    // not 403: the request is malformed, whichever name a reader of it would pick.
    for (const std::string& second : {host(), std::string("evil.example")}) {
        HttpReply r = exchange("GET /server/?k1=o&k2=tab&k3=0&message=twice HTTP/1.1\r\nHost: " + host() +
                               "\r\nHost: " + second + "\r\n" + kLocalOrigin + "\r\n");
        EXPECT_EQ(r.status, 400) << second;
        EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "") << second;
    }
    expectStillServing("a repeated Host");
}

// Framing or routing that could be read two ways: each head gets one refusal (400, or 403 for a
// target that names another server, 413 for a chunk larger than the upload limit) and its
// connection ends. Nothing is acted on: the request itself (a message or an upload), what its
// body would be as a request of its own (an upload), and the request sent after it on the
// connection (a user default).
TEST_F(ServerTest, AmbiguousFramingGets400AndEndsTheConnection) {
    auto* defaults = cocos2d::UserDefault::getInstance();
    const std::string h = "Host: " + host() + "\r\n" + kLocalOrigin;
    const std::string inner = "GET /server/?k1=s&k2=tab&k3=0&message=inner HTTP/1.1\r\n" + h + "\r\n";
    const std::string after = "GET /server/?k1=s&k2=tab&k3=0&userEmail=after HTTP/1.1\r\n" + h + "\r\n";
    const std::string chunkedBody = "7\r\nchanged\r\n0\r\n\r\n";
    const std::string post = "POST /server/ HTTP/1.1\r\n" + h;
    const std::string get = "GET /server/?k1=s&k2=tab&k3=0&message=outer HTTP/1.1\r\n" + h;
    // An upload inside the declared length of a chunked body that ends at once.
    const std::string hidden = "0\r\n\r\nPOST /server/ HTTP/1.1\r\n" + h + "Content-Length: 7\r\n\r\nchanged";
    const std::string hiddenLength = "Content-Length: " + std::to_string(hidden.size()) + "\r\n";
    const std::string query = "/server/?k1=s&k2=tab&k3=0&message=outer HTTP/1.1\r\n" + h + "\r\n";
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    const std::vector<Case> cases = {
        {"chunked then identity",
         post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n" + chunkedBody, 400},
        {"identity then chunked",
         post + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody, 400},
        {"chunked then a length", post + "Transfer-Encoding: chunked\r\n" + hiddenLength + "\r\n" + hidden, 400},
        {"a length then chunked", post + hiddenLength + "Transfer-Encoding: chunked\r\n\r\n" + hidden, 400},
        {"a blank before the colon", post + "Content-Length : " + std::to_string(inner.size()) + "\r\n\r\n" + inner,
         400},
        {"a tab before the colon", post + "Content-Length\t: " + std::to_string(inner.size()) + "\r\n\r\n" + inner,
         400},
        {"a blank in a name", get + "X Y: 1\r\n\r\n", 400},
        {"an empty name", get + ": value\r\n\r\n", 400},
        {"an empty name without a value", get + ":\r\n\r\n", 400},
        {"an empty name before a request", get + ":\r\n" + inner, 400},
        {"an empty name with bare line ends",
         "GET /server/?k1=s&k2=tab&k3=0&message=outer HTTP/1.1\nHost: " + host() + "\nOrigin: http://localhost\n:\n\n",
         400},
        {"chunked in HTTP/1.0", "POST /server/ HTTP/1.0\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody,
         400},
        {"a NUL in the target", "GET /server/?k1=s&k2=tab&k3=0&message=ou" + nul + "ter HTTP/1.1\r\n" + h + "\r\n",
         400},
        {"a NUL in the path", "GET /server/" + nul + "?k1=s&k2=tab&k3=0&message=outer HTTP/1.1\r\n" + h + "\r\n", 400},
        {"a NUL inside a value", get + "X-A: a" + nul + "b\r\n\r\n", 400},
        {"a NUL inside a value before another header", get + "X-A: a" + nul + "b\r\nX-B: c\r\n\r\n", 400},
        {"a NUL inside the length", post + "Content-Length: 7" + nul + "0\r\n\r\nchanged", 400},
        {"a folded value", get + "X-A: 1\r\n  folded\r\n\r\n", 400},
        {"a value folded with a tab before another header", get + "X-A: 1\r\n\tfolded\r\nX-B: 2\r\n\r\n", 400},
        {"a folded length", post + "Content-Length:\r\n 7\r\n\r\nchanged", 400},
        {"line ends that change at the end", get + "X-A: 1\r\n\n", 400},
        {"an absolute target of another host", "GET http://evil.example" + query, 403},
        {"an absolute target of another port", "GET http://127.0.0.1:1" + query, 403},
        {"an absolute target without a port", "GET http://localhost" + query, 403},
        {"an absolute target with user info", "GET http://u@" + host() + query, 403},
        {"an absolute target that names a host after the port", "GET http://" + host() + ".evil.example" + query, 403},
        {"an absolute upload to another host",
         "POST http://evil.example/server/ HTTP/1.1\r\n" + h + "Content-Length: 7\r\n\r\nchanged", 403},
        {"an absolute target of another scheme", "GET https://" + host() + query, 400},
        {"a target that is neither a path nor absolute",
         "GET server/?k1=s&k2=tab&k3=0&message=outer HTTP/1.1\r\n" + h + "\r\n", 400},
        {"a chunk beyond the limit", post + "Transfer-Encoding: chunked\r\n\r\n100001\r\nchanged", 413},
        {"the largest chunk", post + "Transfer-Encoding: chunked\r\n\r\n7FFFFFFFFFFFFFFF\r\nchanged", 413},
        {"a chunk beyond the limit after a small one",
         post + "Transfer-Encoding: chunked\r\n\r\n3\r\ncha\r\nFFFFFFFFFFFFFFFF;x=y\r\nnged", 413},
    };
    exchange(request("POST", "/server/", "", "kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->setStringForKey("userEmail", "before");
        LoopbackClient client(port);
        ASSERT_TRUE(client.send(c.bytes));
        // The next request comes a moment later, as a separate write (on a keep-alive
        // connection), except where it is part of the case.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client.send(after);
        HttpReply r = client.read();
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(client.closedByServer());
        cocos2d::MainThread::drain();
        EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");
        EXPECT_EQ(defaults->getStringForKey("userEmail", ""), "before");
        EXPECT_EQ(nuvtest::readFile(transferFile()), "kept");
    }
    // The same heads without the fault are served, so the checks take nothing that is sound.
    for (const std::string& sound :
         {post + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\ncha\r\n4\r\nnged\r\n0\r\n\r\n",
          get + "X-A:  a b\t\r\nX-E:\r\n\r\n",
          "GET /server/?k1=s&k2=tab&k3=0&message=outer HTTP/1.1\n" + std::string("Host: ") + host() +
              "\nOrigin: http://localhost\nX-A: 1\n\n",
          "GET http://" + host() + query, "GET HTTP://LOCALHOST:" + std::to_string(port) + query,
          "\r\nGET /server/?k1=s&k2=tab&k3=0&message=outer HTTP/1.0\r\n" + h + "\r\n"}) {
        HttpReply r = exchange(sound);
        EXPECT_EQ(r.status, 200) << sound;
    }
    {
        // A large head arriving in pieces, header by header.
        LoopbackClient client(port);
        ASSERT_TRUE(client.send(get));
        for (int i = 0; i < 12; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(client.send("X-" + std::to_string(i) + ": " + std::string(i % 3 ? 10 : 8000, 'v') + "\r\n"));
        }
        ASSERT_TRUE(client.send("\r\n"));
        EXPECT_EQ(client.read().status, 200);
    }
    EXPECT_EQ(nuvtest::readFile(transferFile()), "changed");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "outer");
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");
    expectStillServing("ambiguous framing");
}

// The same seed gives the same bytes on every run, so a failure can be repeated. The bytes take
// any value, including NUL, CR and LF, which shows up code that treats a body as text.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Cuts the text out of a reply whose last member is "error", dropping the closing quote and brace
// with the final 2. For {"command":"response","error":""} the key starts at 22, so the length is
// 33 - 22 - 9 - 2 = 0. Escapes are not decoded: a JSON \n stays a backslash and an n. A reply
// without the member gives a non-empty text that quotes the body, so a comparison with "" fails
// and shows it.
std::string errorOf(const HttpReply& r) {
    const std::string key = "\"error\":\"";
    size_t p = r.body.find(key);
    if (p == std::string::npos) return "<no error member: " + r.body + ">";
    return r.body.substr(p + key.size(), r.body.size() - p - key.size() - 2);
}

TEST_F(ServerTest, UploadsReplaceTheTransferFile) {
    const std::string big = randomBytes(10000, 1);
    HttpReply r = exchange(request("POST", "/server/", "", big));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"command\":\"response\",\"error\":\"\"}");
    EXPECT_EQ(nuvtest::readFile(transferFile()), big);

    // Shorter than the 10000 bytes before it, so an upload that merely wrote over the start of the
    // old file would leave a tail and fail here.
    r = exchange(request("POST", "/server/", "", "0123456789"));
    EXPECT_EQ(errorOf(r), "");
    EXPECT_EQ(nuvtest::readFile(transferFile()), "0123456789");

    // Private folder and file.
    struct stat st;
    ASSERT_EQ(stat(transferFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(LocalHttpServer::transferFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // No body: one reply, nothing stored.
    r = exchange(request("POST", "/server/", "", ""));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(errorOf(r), "");
    EXPECT_EQ(nuvtest::readFile(transferFile()), "0123456789");

    // Chunked.
    const std::string chunked = randomBytes(7000, 2);
    std::string bytes =
        "POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin + "Transfer-Encoding: chunked\r\n\r\n";
    // Splits the 7000 bytes into chunks of 3000, 3000 and 1000, whose size lines in hex read bb8,
    // bb8 and 3e8. substr shortens the last one by itself.
    for (size_t p = 0; p < chunked.size(); p += 3000) {
        const std::string part = chunked.substr(p, 3000);
        char len[16];
        std::snprintf(len, sizeof len, "%zx\r\n", part.size());
        bytes += len + part + "\r\n";
    }
    // The chunk of size zero ends the body; without it the server would go on waiting for more.
    bytes += "0\r\n\r\n";
    r = exchange(bytes);
    EXPECT_EQ(errorOf(r), "");
    EXPECT_EQ(nuvtest::readFile(transferFile()), chunked);

    // Expect: 100-continue.
    {
        LoopbackClient c(port);
        const std::string body = randomBytes(5000, 3);
        ASSERT_TRUE(c.send("POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin +
                           "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
        // The body is held back until the interim 100 reply has been read, as a client that sends
        // Expect does. The final reply is then a second read on the same connection.
        HttpReply interim = c.read(false, true);
        EXPECT_EQ(interim.status, 100);
        ASSERT_TRUE(c.send(body));
        HttpReply fin = c.read();
        EXPECT_EQ(errorOf(fin), "");
        EXPECT_EQ(nuvtest::readFile(transferFile()), body);
    }
    expectStillServing("uploads");
}

TEST_F(ServerTest, FailedUploadsKeepThePreviousFile) {
    HttpReply r = exchange(request("POST", "/server/", "", "previous"));
    ASSERT_EQ(errorOf(r), "");

    // Over the limit (1 MiB in this test program): an error text, the old file stays. A client
    // that sends the whole body reads the reply (the rest is drained, not cut off with a reset),
    // and the connection serves on.
    const std::string tooLarge = "The upload is larger than 1048576 bytes \\n";
    {
        LoopbackClient c(port);
        const std::string tooBig((1 << 20) + 1, 'z');
        r = c.exchange(request("POST", "/server/", "", tooBig));
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("access-control-allow-origin"), "*");
        EXPECT_EQ(errorOf(r), tooLarge);
        EXPECT_EQ(c.exchange(request("GET", "/server/")).body, kIdle);
    }
    EXPECT_EQ(nuvtest::readFile(transferFile()), "previous");
    // A client that waits for 100 Continue, or announces more than is drained, gets the reply
    // at once; nothing of the body is read.
    for (const std::string& head : {"Expect: 100-continue\r\nContent-Length: " + std::to_string((1 << 20) + 1) + "\r\n",
                                    "Content-Length: " + std::to_string((2 << 20) + 1) + "\r\n"}) {
        LoopbackClient c(port);
        ASSERT_TRUE(c.send("POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin + head + "\r\n"));
        r = c.read(false, true);
        EXPECT_EQ(r.status, 200) << head;
        EXPECT_EQ(errorOf(r), tooLarge) << head;
        EXPECT_TRUE(c.closedByServer()) << head;
    }
    // A client that stops sending while its body is drained is cut off by the body-rate deadline.
    {
        LoopbackClient c(port);
        ASSERT_TRUE(
            c.send(request("POST", "/server/", "", std::string((1 << 20) + 1, 'z')).substr(0, (1 << 20) + 300)));
        EXPECT_TRUE(c.closedByServer());
    }
    EXPECT_EQ(nuvtest::readFile(transferFile()), "previous");
    expectStillServing("an upload over the limit");

    // Chunked past the limit: the same kind of reply once the body has ended.
    {
        LoopbackClient c(port);
        ASSERT_TRUE(c.send("POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin +
                           "Transfer-Encoding: chunked\r\n\r\n"));
        const std::string piece(64 * 1024, 'c');
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        std::thread sender([&] {
            for (int i = 0; i < 20; ++i) c.send(size + piece + "\r\n");
            c.send("0\r\n\r\n");
        });
        HttpReply chunkedReply = c.read();
        sender.join();
        ASSERT_TRUE(chunkedReply.complete);
        EXPECT_EQ(chunkedReply.status, 200);
        EXPECT_EQ(chunkedReply.header("content-type"), "application/json");
        EXPECT_EQ(errorOf(chunkedReply), tooLarge);
    }
    EXPECT_EQ(nuvtest::readFile(transferFile()), "previous");
    expectStillServing("a chunked upload over the limit");

    // One upload at a time: a second one while the first is being stored gets an error text.
    {
        LoopbackClient first(port);
        ASSERT_TRUE(first.send("POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin +
                               "Content-Length: 10\r\n\r\n01234"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        HttpReply second = exchange(request("POST", "/server/", "", "second"));
        EXPECT_EQ(second.status, 200);
        EXPECT_EQ(errorOf(second), "Another upload is in progress \\n");
        ASSERT_TRUE(first.send("56789"));
        HttpReply done = first.read();
        EXPECT_EQ(errorOf(done), "");
        EXPECT_EQ(nuvtest::readFile(transferFile()), "0123456789");
        r = exchange(request("POST", "/server/", "", "previous"));
        EXPECT_EQ(errorOf(r), "");
    }

    // Aborted mid-body.
    {
        LoopbackClient c(port);
        ASSERT_TRUE(c.send("POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 100000\r\n\r\n" +
                           std::string(3000, 'a')));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.reset();
    }
    expectStillServing("an aborted upload");
    EXPECT_EQ(nuvtest::readFile(transferFile()), "previous");

    // No temporary files are left behind.
    int leftovers = 0;
    const std::string folder = LocalHttpServer::transferFolder();
    std::string cmd = "ls '" + folder + "' | grep -c 'transferFile.tmp.' > '" + folder + "/../count.txt'";
    if (system(cmd.c_str()) >= 0) leftovers = std::atoi(nuvtest::readFile(folder + "/../count.txt").c_str());
    EXPECT_EQ(leftovers, 0);
}

// An upload cut off by a killed process leaves its temporary file; the next upload and the next
// server start remove those of dead processes and keep a live one's.
TEST_F(ServerTest, KilledUploadsTemporaryFilesGo) {
    exchange(request("POST", "/server/", "", "previous"));
    const std::string folder = LocalHttpServer::transferFolder();
    auto uploading = [folder] {
        // The upload's own writer, left open: the child is killed while storing the body.
        auto* upload = new TransferFileUpload(folder, 1 << 20, new std::atomic<bool>(false));
        if (!upload->errorText().empty() || !upload->onData("partial", 7)) _exit(1);
    };
    auto temporaryFiles = [folder] {
        std::vector<std::string> names;
        for (const std::string& name : nuvtest::folderEntries(folder))
            if (name != "transferFile.tmp") names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    };
    nuvtest::ForkedWriter live(uploading);
    ASSERT_TRUE(live.started());
    const std::vector<std::string> liveOnly = temporaryFiles();
    ASSERT_EQ(liveOnly.size(), 1u);
    EXPECT_EQ(liveOnly[0].rfind("transferFile.tmp.tmp" + std::to_string(live.pid()) + "-", 0), 0u) << liveOnly[0];

    for (const char* when : {"before an upload", "at the server's start"}) {
        SCOPED_TRACE(when);
        std::vector<std::unique_ptr<nuvtest::ForkedWriter>> killed;
        for (int i = 0; i < 2; ++i) {
            killed.push_back(std::make_unique<nuvtest::ForkedWriter>(uploading));
            ASSERT_TRUE(killed.back()->started());
        }
        for (auto& writer : killed) writer->kill();
        ASSERT_EQ(temporaryFiles().size(), 3u);
        if (std::string(when) == "before an upload") {
            EXPECT_EQ(errorOf(exchange(request("POST", "/server/", "", "after"))), "");
            EXPECT_EQ(nuvtest::readFile(transferFile()), "after");
        } else {
            LocalHttpServer second;
            ASSERT_TRUE(second.listenOnTCP(0));
        }
        EXPECT_EQ(temporaryFiles(), liveOnly);
    }
    live.kill();
    expectStillServing("killed uploads");
}

TEST_F(ServerTest, UploadIntoAnUnwritableFolderIsReportedAndServingGoesOn) {
    const std::string folder = LocalHttpServer::transferFolder();
    exchange(request("POST", "/server/", "", "before"));
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    HttpReply r;
    {
        // Root writes into read-only folders: as root the server writes as "nobody", who owns the
        // writable path meanwhile.
        const std::string root = browsertest::writableRoot();
        nuvtest::AsUnprivilegedUser user({root, root + "belvanto", folder});
        EXPECT_TRUE(user.ok());
        r = exchange(request("POST", "/server/", "", "after"));
    }
    chmod(folder.c_str(), 0700);
    EXPECT_NE(errorOf(r).find("Error"), std::string::npos) << r.body;
    EXPECT_EQ(nuvtest::readFile(transferFile()), "before");
    expectStillServing("an unwritable folder");
}

TEST_F(ServerTest, SymlinkedTransferFolderIsNotFollowed) {
    const std::string root = browsertest::writableRoot();
    const std::string outside = root + "outside";
    mkdir(outside.c_str(), 0700);
    const std::string folder = LocalHttpServer::transferFolder();
    const std::string moved = folder + ".real";
    // Moves the real folder aside and puts a link in its place, so that an upload following the
    // link would land in "outside".
    ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), folder.c_str()), 0);
    HttpReply r = exchange(request("POST", "/server/", "", "payload"));
    EXPECT_NE(errorOf(r), "");
    EXPECT_FALSE(nuvtest::fileExists(outside + "/transferFile.tmp"));
    // unlink removes the link and not its target. The real folder has to be back in place before
    // the tests that follow, which use it.
    unlink(folder.c_str());
    rename(moved.c_str(), folder.c_str());
    expectStillServing("a symlinked folder");
}

// A transfer file that is not a regular file is refused with an error text and left as it is:
// nothing is written through a link, and a pipe is never opened (with no reader that would
// block the server thread and every connection it serves).
TEST_F(ServerTest, TransferFileThatIsNotARegularFileIsRefusedAndServingGoesOn) {
    const std::string outside = browsertest::writableRoot() + "outside.txt";
    struct Case {
        const char* name;
        std::function<int()> make;  // makes transferFile.tmp; 0 on success
        mode_t type;
    };
    const Case cases[] = {
        {"a link to a file outside", [&] { return symlink(outside.c_str(), transferFile().c_str()); }, S_IFLNK},
        {"a pipe", [&] { return mkfifo(transferFile().c_str(), 0600); }, S_IFIFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so a write through the link would show up as changed
        // content.
        nuvtest::writeFile(outside, "outside");
        // Makes sure there is a regular file, since the unlink below has to succeed before the
        // link or pipe can take that name.
        exchange(request("POST", "/server/", "", "previous"));
        ASSERT_EQ(unlink(transferFile().c_str()), 0);
        ASSERT_EQ(c.make(), 0);
        HttpReply r = exchange(request("POST", "/server/", "", "payload"));
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(errorOf(r).find("Error"), std::string::npos) << r.body;
        struct stat st;
        // lstat looks at the entry itself; stat would follow the link and report the file outside.
        // The type must be unchanged, so replacing the entry with a regular file would fail here
        // as well.
        ASSERT_EQ(lstat(transferFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(nuvtest::readFile(outside), "outside");
        expectStillServing(c.name);
        ASSERT_EQ(unlink(transferFile().c_str()), 0);
        // Once the odd entry is gone, the next upload must work without a restart and create the
        // file anew.
        r = exchange(request("POST", "/server/", "", "after"));
        EXPECT_EQ(errorOf(r), "");
        EXPECT_EQ(nuvtest::readFile(transferFile()), "after");
    }
    unlink(outside.c_str());
}

// Hostile and broken clients, bounded in count and time; each followed by a normal poll.
TEST_F(ServerTest, RobustnessList) {
    const std::string h = "Host: " + host() + "\r\n";
    // These are sent as they stand and their replies are not read, since the answer to broken
    // input may vary. The test is the poll that follows each one. Strings holding a NUL are built
    // with an explicit length, because a plain literal would be cut off at it.
    const std::vector<std::pair<const char*, std::string>> raw = {
        {"nothing", ""},
        {"half a request", "GET /server/?k1=a&k2=b"},
        {"lower-case method", "get /server/ HTTP/1.1\r\n" + h + "\r\n"},
        {"unknown method", "BREW /server/ HTTP/1.1\r\n" + h + "\r\n"},
        {"HTTP/1.0", "GET /server/ HTTP/1.0\r\n" + h + "\r\n"},
        {"HTTP/0.9", "GET /\r\n\r\n"},
        {"bad version", "GET /server/ HTTP/9.9\r\n" + h + "\r\n"},
        {"no version", "GET /server/\r\n" + h + "\r\n"},
        {"absolute form", "GET http://" + host() + "/server/?k1=a&k2=b&k3=0&none=1 HTTP/1.1\r\n" + h + "\r\n"},
        {"asterisk form", "OPTIONS * HTTP/1.1\r\n" + h + "\r\n"},
        {"long target", "GET /server/?" + std::string(9000, 'a') + " HTTP/1.1\r\n" + h + "\r\n"},
        {"raw bytes in target", std::string("GET /server/?\x01\x7f\xff\xfe HTTP/1.1\r\n") + h + "\r\n"},
        {"NUL in target", std::string("GET /server/?a\0b HTTP/1.1\r\n", 28) + h + "\r\n"},
        {"spaces in target", "GET /server/?a b c HTTP/1.1\r\n" + h + "\r\n"},
        {"dot segments", "GET /server/../x HTTP/1.1\r\n" + h + "\r\n"},
        {"encoded dots", "GET /%2e%2e/ HTTP/1.1\r\n" + h + "\r\n"},
        {"duplicate Host", "GET /server/ HTTP/1.1\r\n" + h + "Host: evil.example\r\n\r\n"},
        {"header without colon", "GET /server/ HTTP/1.1\r\n" + h + "NoColonHere\r\n\r\n"},
        {"folded header", "GET /server/ HTTP/1.1\r\n" + h + "X-A: 1\r\n  folded\r\n\r\n"},
        {"bare LF", "GET /server/ HTTP/1.1\n" + std::string("Host: ") + host() + "\n\n"},
        {"bare CR", "GET /server/ HTTP/1.1\r" + std::string("Host: ") + host() + "\r\r"},
        {"NUL in header", std::string("GET /server/ HTTP/1.1\r\n") + h + std::string("X-A: a\0b\r\n\r\n", 12)},
        {"header of 1 MB", "GET /server/ HTTP/1.1\r\n" + h + "X-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n"},
        {"negative length", "POST /server/ HTTP/1.1\r\n" + h + "Content-Length: -5\r\n\r\nabc"},
        {"non-numeric length", "POST /server/ HTTP/1.1\r\n" + h + "Content-Length: ten\r\n\r\nabc"},
        {"huge length", "POST /server/ HTTP/1.1\r\n" + h + "Content-Length: 100000000000000000000000\r\n\r\nabc"},
        {"two lengths", "POST /server/ HTTP/1.1\r\n" + h + "Content-Length: 3\r\nContent-Length: 5\r\n\r\nabcde"},
        {"length and chunked", "POST /server/ HTTP/1.1\r\n" + h +
                                   "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
        {"bad chunk size",
         "POST /server/ HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"overflowing chunk",
         "POST /server/ HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\nabc\r\n"},
        {"chunk extension and trailer",
         "POST /server/ HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: v\r\n\r\n"},
        {"missing last chunk", "POST /server/ HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
        {"short body", "POST /server/ HTTP/1.1\r\n" + h + "Content-Length: 50\r\n\r\nabc"},
        {"pipelined", "GET /server/ HTTP/1.1\r\n" + h + "\r\nGET /server/ HTTP/1.1\r\n" + h + "\r\n"},
    };
    std::string previous = nuvtest::readFile(transferFile());
    for (const auto& c : raw) {
        {
            LoopbackClient client(port);
            ASSERT_TRUE(client.connected());
            client.send(c.second);
            // A body cut short is ended with a reset: after an orderly close the server below
            // only notices at its connection timeout (10 s), holding the listener until then.
            const std::string what = c.first;
            if (what == "missing last chunk" || what == "short body")
                client.reset();
            else
                client.close();
        }
        const auto start = std::chrono::steady_clock::now();
        expectStillServing(c.first);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Slowness is only printed here. The tests that use Poller are the ones that fail on a
        // late answer.
        if (took > 1.0) std::printf("slow recovery after %s: %.1f s\n", c.first, took);
    }
    // Queries checked against the broker: nothing odd is queued.
    for (const char* q :
         {"", "?", "&&&===", "k1=a&k2=b&k3=c", "k1=a&k2=b&k3=c&message", "%", "%4", "%zz", "%00", "+"}) {
        HttpReply r = exchange(request("GET", std::string("/server/?") + q));
        EXPECT_EQ(r.body, kIdle) << q;
    }
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");
    for (const char* arg : {"%", "%4", "%zz", "%00", "+", "%C3%A9"}) {
        exchange(request("GET", std::string("/server/?k1=a&k2=b&k3=0&message=") + arg));
        // The expected value comes from urlDecode itself, so this checks that the server queues
        // the argument decoded exactly once, not how urlDecode treats a broken escape.
        EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), urlDecode(arg)) << arg;
    }
    (void)previous;
}

TEST_F(ServerTest, ConnectionShapes) {
    // A client resets before reading its reply.
    {
        LoopbackClient c(port);
        c.send(request("GET", "/server/?k1=r&k2=tab&k3=0&none=1"));
        c.reset();
    }
    expectStillServing("a reset");
    // Idle connections beyond the limit do not block a poll on a fresh one for good.
    {
        std::vector<std::unique_ptr<LoopbackClient>> idle;
        for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<LoopbackClient>(port));
        idle.clear();
    }
    expectStillServing("idle connections");
    // An idle connection held open while another client polls.
    {
        // Stays in scope until after the poll, so the connection really is open while the other
        // client is served.
        LoopbackClient idle(port);
        expectStillServing("one idle connection");
    }
    // Slowloris: headers one byte at a time, bounded to a short run.
    {
        LoopbackClient slow(port);
        const std::string bytes = "GET /server/ HTTP/1.1\r\nHost: ";
        // Stops after 10 bytes, about 0.2 s, with "GET /serve" sent: not even the request line is
        // complete when the poll comes.
        for (size_t i = 0; i < bytes.size() && i < 10; ++i) {
            slow.send(bytes.substr(i, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        expectStillServing("a trickling client");
    }
    // Seeded random byte strings.
    std::mt19937 rng(42);
    for (int i = 0; i < 30; ++i) {
        LoopbackClient c(port);
        std::string junk = randomBytes(1 + rng() % 2000, static_cast<unsigned>(i));
        // Odd rounds put a valid beginning in front, so that the random bytes get as far as the
        // query and are not all rejected at the method.
        if (i % 2) junk = "GET /server/?" + junk;
        c.send(junk);
    }
    expectStillServing("random bytes");
}

// The events that the throttled log lines about `what` stand for: each line names one and counts
// the others held back before it, "(<n> more <word> since the last line)".
int eventsLogged(const std::vector<std::string>& lines, const std::string& what, const std::string& word) {
    const std::regex count("\\((\\d+) more " + word + " since the last line\\)");
    int events = 0;
    for (const std::string& line : lines) {
        std::smatch m;
        if (line.find(what) != std::string::npos && std::regex_search(line, m, count))
            events += 1 + std::atoi(m[1].str().c_str());
    }
    return events;
}

int linesAbout(const std::vector<std::string>& lines, const std::string& what) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(what) != std::string::npos; }));
}

template <class Pred>
bool within(double seconds, Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Refused requests and full queues are logged a line a second, the rest counted: what is held
// back shows within a second even when nothing else comes, and at once when a server stops.
TEST_F(ServerTest, HeldBackLogLinesComeWithinASecond) {
    // What earlier tests held back is logged, and the second of its line is over.
    LogThrottle::flushAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    nuvtest::LogCapture log;
    const std::string refusedLine = "Refused a browser-link request";
    auto refuse = [&](unsigned short to, int i) {
        LoopbackClient c(to);
        return c
            .exchange("GET /server/?k1=o&k2=tab&k3=0&message=m HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(to) +
                      "\r\nOrigin: http://evil" + std::to_string(i) + ".example\r\n\r\n")
            .status;
    };
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(refuse(port, i), 403);
    EXPECT_EQ(linesAbout(log.lines(), refusedLine), 1);
    EXPECT_TRUE(within(2.0, [&] { return eventsLogged(log.lines(), refusedLine, "refused") == 5; }));
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(linesAbout(lines, refusedLine), 2);
    EXPECT_NE(lines.back().find("origin \"http://evil5.example\" (3 more refused since the last line)"),
              std::string::npos)
        << lines.back();
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");

    // Both queues, overflowing by 30 messages each: a line at once, then one with the count.
    BrowserComms* comms = BrowserComms::getInstance();
    for (size_t i = 0; i < BrowserComms::kMaxQueuedMessages + 30; ++i) {
        comms->writeMessageForBrowserWindow("flood", "x");
        std::string query = "k1=flood&k2=tab&k3=0&message=x";
        comms->handleIncomingRequest(query.c_str());
    }
    const char* const queues[] = {"Too many messages for the browser", "Too many messages from the browser"};
    for (const char* what : queues) EXPECT_EQ(linesAbout(log.lines(), what), 1) << what;
    for (const char* what : queues) {
        EXPECT_TRUE(within(2.0, [&] { return eventsLogged(log.lines(), what, "dropped") == 30; })) << what;
        EXPECT_EQ(linesAbout(log.lines(), what), 2) << what;
    }
    while (!comms->readMessageForBrowserAndDelete("flood").empty()) {
    }
    browsertest::emptyBroker();

    // A server that stops logs what its refusals held back.
    {
        LocalHttpServer second;
        ASSERT_TRUE(second.listenOnTCP(0));
        const int before = eventsLogged(log.lines(), refusedLine, "refused");
        for (int i = 6; i <= 8; ++i) EXPECT_EQ(refuse(second.getBoundPort(), i), 403);
        second.stop();
        EXPECT_EQ(eventsLogged(log.lines(), refusedLine, "refused"), before + 3);
    }
    expectStillServing("held-back log lines");
}

// A page polling every 50 ms on fresh connections, each poll timed, while an attack runs.
// A poll answered late (over 1 s, far beyond a loopback round trip even on a loaded machine)
// means one client held up another.
class Poller {
public:
    explicit Poller(unsigned short port) : port_(port), thread_([this] { run(); }) {}
    ~Poller() { stop(); }
    // May be called more than once: expectPollsAnswered calls it and the destructor does so again,
    // when joinable() is false. It waits for the poll in progress and its pause, so the counters
    // no longer change once it returns.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int polls() const { return polls_; }
    int failures() const { return failures_; }
    double slowest() const { return slowest_; }

private:
    void run() {
        const std::string bytes =
            "GET /server/?k1=poller&k2=tab&k3=0&poll=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
            kLocalOrigin + "\r\n";
        while (!stop_) {
            const auto start = std::chrono::steady_clock::now();
            LoopbackClient c(port_);
            HttpReply r = c.exchange(bytes);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++polls_;
            if (!r.complete || r.status != 200 || r.body != kIdle) ++failures_;
            slowest_ = std::max(slowest_.load(), took);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(50));
        }
    }
    unsigned short port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0}, failures_{0};
    std::atomic<double> slowest_{0};
    std::thread thread_;
};

void expectPollsAnswered(Poller& poller, const char* attack) {
    // Stops the poller first, so that the last poll is included and the three figures belong
    // together.
    poller.stop();
    // At four polls a second, five need a little over one second, so an attack has to last longer
    // than that; the 2 s ones give about eight. This also keeps a poller that hardly ran from
    // passing.
    EXPECT_GT(poller.polls(), 4) << attack;
    EXPECT_EQ(poller.failures(), 0) << attack;
    EXPECT_LT(poller.slowest(), 1.0) << attack;
}

// The upload slot of a connection the server ended is free again: the server lets go of it as
// it finishes the connection, which may come a moment after the client sees the close.
::testing::AssertionResult ServerTest::uploadSlotFreed(const std::string& body) {
    std::string error;
    // Up to 20 tries with pauses of 0.1 s, so about 2 s before giving up. The try that succeeds
    // stores body as the transfer file.
    for (int attempt = 0; attempt < 20; ++attempt) {
        error = errorOf(exchange(request("POST", "/server/", "", body)));
        if (error.empty()) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "the upload slot stayed taken: " << error;
}

TEST_F(ServerTest, SlowUploadHoldsUpNobody) {
    LoopbackClient slow(port);
    ASSERT_TRUE(slow.send("POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin +
                          "Content-Length: 1000\r\n\r\n"));
    Poller poller(port);
    // One byte every 100 ms: below the minimum body rate, so the server ends it.
    bool cut = false;
    for (int i = 0; i < 8 && !cut; ++i) {
        cut = !slow.send("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    expectPollsAnswered(poller, "a slow upload");
    EXPECT_TRUE(slow.closedByServer());
    EXPECT_TRUE(uploadSlotFreed("after the slow one"));
}

TEST_F(ServerTest, StalledUploadHoldsUpNobody) {
    LoopbackClient stalled(port);
    ASSERT_TRUE(stalled.send("POST /server/ HTTP/1.1\r\nHost: " + host() + "\r\n" + kLocalOrigin +
                             "Content-Length: 1000\r\n\r\n0123456789"));
    Poller poller(port);
    std::this_thread::sleep_for(3 * kShortDeadline);
    expectPollsAnswered(poller, "a stalled upload");
    EXPECT_TRUE(stalled.closedByServer());  // within a few seconds of the stall
    EXPECT_TRUE(uploadSlotFreed("after the stalled one"));
}

TEST_F(ServerTest, TrickledHeadersHoldUpNobody) {
    std::vector<std::unique_ptr<LoopbackClient>> slow;
    for (int i = 0; i < 40; ++i) slow.push_back(std::make_unique<LoopbackClient>(port));
    Poller poller(port);
    const std::string bytes = "GET /server/?k1=a&k2=b&k3=0&message=never HTTP/1.1\r\nHost: " + host() + "\r\n" +
                              kLocalOrigin + "X-Padding: " + std::string(200, 'p');
    // A byte every 30 ms on each: the head deadline ends them however often they send.
    int cut = 0;
    for (size_t i = 0; i < 40 && cut < 40; ++i) {
        cut = 0;
        for (auto& c : slow)
            if (!c->send(bytes.substr(i, 1))) ++cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    expectPollsAnswered(poller, "trickled headers");
    for (auto& c : slow) EXPECT_TRUE(c->closedByServer());
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");
}

TEST_F(ServerTest, IdleConnectionsLockOutNobody) {
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    Poller poller(port);
    for (int i = 0; i < 600; ++i) idle.push_back(std::make_unique<LoopbackClient>(port));
    std::this_thread::sleep_for(2 * kShortDeadline);
    expectPollsAnswered(poller, "600 idle connections");
    for (auto& c : idle) ASSERT_TRUE(c->connected());
    // They are closed after a short time.
    EXPECT_TRUE(idle.front()->closedByServer());
    EXPECT_TRUE(idle.back()->closedByServer());
}

// The connection limit at the product's own deadlines, which keep 1024 idle connections open
// long enough to reach it.
class ServerAtProductLimits : public ServerTest {
protected:
    static void SetUpTestSuite() { startServer(httpapi::HttpServerLimits()); }
};

TEST_F(ServerAtProductLimits, BeyondTheConnectionLimitTheOldestIdleGoFirst) {
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 1024; ++i) idle.push_back(std::make_unique<LoopbackClient>(port));
    // Let the server take them all before the next ones come.
    expectStillServing("1024 idle connections");
    Poller poller(port);
    std::vector<std::unique_ptr<LoopbackClient>> more;
    for (int i = 0; i < 50; ++i) more.push_back(std::make_unique<LoopbackClient>(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expectPollsAnswered(poller, "connections beyond the limit");
    // The first ones were closed to make room; the newest still serve.
    EXPECT_TRUE(idle.front()->closedByServer());
    HttpReply r = more.back()->exchange(request("GET", "/server/"));
    EXPECT_EQ(r.status, 200);
}

TEST(ServerLifecycle, StopJoinsAndASecondServerCanBind) {
    browsertest::writableRoot();
    LocalHttpServer::setListenPort(0);
    auto* s = new LocalHttpServer();
    ASSERT_TRUE(s->listenOnTCP(0));
    const unsigned short p = s->getBoundPort();
    EXPECT_NE(p, 0);
    {
        LoopbackClient c(p);
        EXPECT_TRUE(c.connected());
    }
    delete s;  // stop and join
    LoopbackClient after(p);
    EXPECT_FALSE(after.connected());

    // Port in use: the set-up fails, nothing runs. The lines of the attempt come first, then one
    // that says plainly that the link is not running, and why.
    LocalHttpServer a;
    ASSERT_TRUE(a.listenOnTCP(0));
    const std::string taken = std::to_string(a.getBoundPort());
    LocalHttpServer::setListenPort(a.getBoundPort());
    nuvtest::LogCapture log;
    LocalHttpServer b;
    EXPECT_FALSE(b.listenOnTCP(0));
    EXPECT_FALSE(b.isListening());
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "listening for requests on the following url: http://localhost:" + taken + "\n");
    EXPECT_EQ(lines[lines.size() - 2], "HttpAddUrl failed with 32 \n");
    EXPECT_EQ(lines.back(), "the browser link is not running: 127.0.0.1:" + taken + " is in use by another program");
    LocalHttpServer::setListenPort(0);
}

}  // namespace
