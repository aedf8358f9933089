// Loopback tests of the HTTP server API: a recording handler answers on the server's threads
// the way the browser-link server does, and raw socket clients send well-formed, partial,
// slow and malformed requests to an ephemeral port.

#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/httpserver/HttpServerApi.h"
#include "platform_httpserver/LoopbackClient.h"

using namespace httpapi;

namespace {

// The deadlines of the tests that wait for one: short, so that each case takes milliseconds.
constexpr std::chrono::milliseconds kShortDeadline{200};

// One request as the handler saw it. When the server drops a request before its end, ended stays
// false and body holds whatever had arrived; bodyResult is then still NO_ERROR, so check ended
// before reading anything into it.
struct Seen {
    HttpRequest request;
    std::string body;
    bool ended = false;  // onEnd was called (else the request ended without a reply)
    ULONG bodyResult = NO_ERROR;
};

// The fixed seed gives the same bytes on every run, so a failing case can be repeated. Any byte
// value can occur, NUL and line ends included.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

// Encodes body as an HTTP chunked transfer with `piece` bytes to a chunk and the remainder in the
// last one. chunked("hello", 2) gives chunks of 2, 2 and 1 bytes, then the terminator; an empty
// body gives the terminator alone. piece must not be 0, or the loop would never advance.
std::string chunked(const std::string& body, std::size_t piece) {
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += piece) {
        // The size line is hexadecimal: a 999-byte chunk is announced as 3e7.
        std::size_t n = std::min(piece, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    // The terminator is five bytes long; the endless-body case below cuts exactly these off to
    // keep a transfer open.
    return out + "0\r\n\r\n";
}

// `extra` must consist of whole header lines, each with its own CRLF, because the blank line that
// ends the head follows it directly.
std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

std::string post(const std::string& body) {
    return "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// The requests the handler saw, in the order they ended, and how it answers (default: echo).
class Recorder : public HttpRequestHandler {
public:
    using Reply = std::function<void(const Seen&, HttpResponse*)>;
    // Returns true to take the body, false to answer from the head alone.
    using Take = std::function<bool(const HttpRequest&)>;

    // Both hooks are called from the server's threads without mutex_, so a test that replaces one
    // does so before start().
    Reply reply = [](const Seen& seen, HttpResponse* response) { echo(seen, response); };
    Take take = [](const HttpRequest&) { return true; };

    // Reports what the handler got as "VERB query size result", which lets a client check it from
    // the reply alone. A POST of 3 bytes without a query gives "POST  3 0", with two spaces
    // because the query is empty; a query keeps its leading "?".
    static void echo(const Seen& seen, HttpResponse* response) {
        const HttpVerb verb = seen.request.verb;
        if (verb == HttpVerb::Get || verb == HttpVerb::Post || verb == HttpVerb::Head) {
            response->statusCode = 200;
            response->body = seen.request.verbText + " " + seen.request.queryString + " " +
                             std::to_string(seen.body.size()) + " " + std::to_string(seen.bodyResult);
        } else {
            // A verb outside the three above gets a status of its own and an empty body, so a 503
            // in a test shows that the handler was reached.
            response->statusCode = 503;
        }
        response->headers = {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}};
    }

    // Returning null means that response is already filled in from the head; returning a receiver
    // puts the reply off until its onEnd.
    std::unique_ptr<HttpBodyReceiver> onRequest(const HttpRequest& request, HttpResponse* response) override {
        {
            // The request is counted before take() runs, so waitReceived() can return while the
            // handler is still busy. The lock is released first because take() may block, and
            // waiting tests need the same mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            ++received_;
            changed_.notify_all();
        }
        if (!take(request)) {
            // No receiver exists on this path to record the request, so it is recorded here as
            // ended, with an empty body.
            Seen seen;
            seen.request = request;
            seen.ended = true;
            reply(seen, response);
            record(std::move(seen));
            return nullptr;
        }
        return std::make_unique<Receiver>(this, request);
    }

    void record(Seen seen) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(std::move(seen));
        changed_.notify_all();
    }
    // Waits until `count` requests have ended in all and returns the last of them.
    Seen waitSeen(std::size_t count) {
        // count is a running total since the recorder was made, not a number of further requests:
        // waitSeen(2) returns the second request that ended, even if more have ended since. After
        // 20 seconds without enough requests the expectation fails and an empty Seen comes back,
        // which avoids indexing past the end.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
        EXPECT_GE(seen_.size(), count);
        return seen_.size() >= count ? seen_[count - 1] : Seen();
    }
    // Returns as soon as the heads have been handed on, even if their bodies are still under way.
    // Tests use it to be sure a request is in the handler's hands before they abort, stall or stop
    // it.
    void waitReceived(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return received_ >= count; });
        EXPECT_GE(received_, count);
    }
    std::size_t seenCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }
    // Waits until every request received so far has ended.
    void waitAllEnded() {
        // received_ is read again at each wake-up, so requests that arrive during the wait are
        // waited for too, as are uploads that another client still has open. The wait gives up
        // after 20 seconds.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= received_; });
    }

private:
    // Collects the body of one request. The recorder must outlive it, since both onEnd and the
    // destructor call back into the owner.
    class Receiver : public HttpBodyReceiver {
    public:
        Receiver(Recorder* owner, const HttpRequest& request) : owner_(owner) { seen_.request = request; }
        // Recording happens here and not in onEnd, so that aborted requests are recorded as well,
        // with ended false. It also means that a request counts as seen once the server drops its
        // receiver, which need not be before the client has the reply; tests therefore wait for
        // the count.
        ~Receiver() override { owner_->record(std::move(seen_)); }
        bool onData(const char* data, std::size_t size) override {
            // Checks the order the server has to keep: pieces are never empty, and none comes
            // after onEnd.
            EXPECT_GT(size, 0u);
            EXPECT_FALSE(seen_.ended);
            seen_.body.append(data, size);
            return true;
        }
        // Called at most once, with the result of the receive. The reply is made even when result
        // is an error, so a body over the limit still gets an answer that carries the error
        // number.
        void onEnd(ULONG result, HttpResponse* response) override {
            EXPECT_FALSE(seen_.ended);
            seen_.ended = true;
            seen_.bodyResult = result;
            owner_->reply(seen_, response);
        }

    private:
        Recorder* owner_;
        Seen seen_;
    };

    // Guards seen_ and received_; changed_ is signalled whenever either grows.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    std::size_t received_ = 0;
};

// Runs one server per test, with recorder_ as its handler. TearDown() stops the queue before the
// members are destroyed, so no server thread is left to call a dead recorder.
class HttpServerTest : public ::testing::Test {
protected:
    // The order matters: limits and handler have to be set before HttpAddUrl, which starts
    // listening, needs a handler and freezes both settings. SetUpErrors below checks these rules.
    void start(HttpServerLimits limits = HttpServerLimits()) {
        ASSERT_EQ(HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER), NO_ERROR);
        ASSERT_EQ(HttpCreateHttpHandle(&queue_), NO_ERROR);
        ASSERT_EQ(HttpSetServerLimits(queue_, limits), NO_ERROR);
        ASSERT_EQ(HttpSetRequestHandler(queue_, &recorder_), NO_ERROR);
        // Port 0 asks the system for a free port, so tests do not collide; the number is known
        // only after this call and is read back next.
        ASSERT_EQ(HttpAddUrl(queue_, "http://localhost:0/server/"), NO_ERROR);
        ASSERT_EQ(HttpGetBoundPort(queue_, &port_), NO_ERROR);
        ASSERT_NE(port_, 0);
    }

    void TearDown() override { stop(); }

    // Clearing queue_ makes a second call do nothing, so a test may stop the server itself and
    // TearDown() can still run.
    void stop() {
        if (queue_ != nullptr) {
            EXPECT_EQ(HttpShutdownRequestQueue(queue_), NO_ERROR);
            EXPECT_EQ(HttpCloseRequestQueue(queue_), NO_ERROR);
            HttpTerminate(HTTP_INITIALIZE_SERVER);
        }
        queue_ = nullptr;
    }

    Seen waitSeen(std::size_t count) { return recorder_.waitSeen(count); }
    void waitReceived(std::size_t count) { recorder_.waitReceived(count); }
    std::size_t seenCount() { return recorder_.seenCount(); }

    // A plain GET on a new connection must still be answered.
    void expectServing() {
        // Adds one request to the recorder, so a test that keeps a count must allow for it.
        LoopbackClient client(port_);
        ASSERT_TRUE(client.connected());
        HttpReply reply = client.exchange(get("/server/?still=serving"));
        EXPECT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "GET ?still=serving 0 0");
        // The reply can arrive before the request is recorded. Waiting here lets the caller
        // compare seenCount() straight away.
        recorder_.waitAllEnded();
    }

    Recorder recorder_;
    HttpQueueHandle queue_ = nullptr;
    unsigned short port_ = 0;
};

TEST_F(HttpServerTest, GetHandsOnRawQueryAndHeaders) {
    start();
    LoopbackClient client(port_);
    ASSERT_TRUE(client.connected());
    // The query holds an escape, a plus sign and the invalid escape %zz, all of which must come
    // through undecoded. The 32 KiB cookie shows that a long head is accepted; the malformed cases
    // below use 200 KiB for one that is not.
    HttpReply reply = client.exchange(
        "GET /server/extra?k1=a%20b&k2=c+d&x=%zz HTTP/1.1\r\nHost: 127.0.0.1:9123\r\n"
        "Origin: http://localhost:8080\r\nCookie: " +
        std::string(32 * 1024, 'c') + "\r\n\r\n");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "GET ?k1=a%20b&k2=c+d&x=%zz 0 0");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));

    Seen seen = waitSeen(1);
    EXPECT_EQ(seen.request.verb, HttpVerb::Get);
    EXPECT_EQ(seen.request.rawUrl, "/server/extra?k1=a%20b&k2=c+d&x=%zz");
    EXPECT_EQ(seen.request.absPath, "/server/extra");
    // The Host header names a port other than the one the server listens on, so this passes only
    // if the full URL is built from the header and not from the bound address.
    EXPECT_EQ(seen.request.fullUrl, "http://127.0.0.1:9123/server/extra?k1=a%20b&k2=c+d&x=%zz");
    EXPECT_EQ(seen.request.host.value_or("-"), "127.0.0.1:9123");
    EXPECT_EQ(seen.request.origin.value_or("-"), "http://localhost:8080");
    EXPECT_FALSE(seen.request.contentLength.has_value());
    EXPECT_EQ(seen.request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS, 0u);
    EXPECT_TRUE(seen.ended);
    EXPECT_EQ(seen.bodyResult, NO_ERROR);

    // Keep-alive: the next requests on the same connection, one of them without a query and
    // two pipelined in one write, are answered in order.
    reply = client.exchange(get("/server/"));
    EXPECT_EQ(reply.body, "GET  0 0");
    // Both requests go out in one write, so the server must keep the bytes behind the first head
    // and treat them as the next request.
    ASSERT_TRUE(client.send(get("/server/?a") + get("/server/?b")));
    EXPECT_EQ(client.read().body, "GET ?a 0 0");
    EXPECT_EQ(client.read().body, "GET ?b 0 0");
}

TEST_F(HttpServerTest, EveryVerbReachesTheHandler) {
    start();
    // Methods are case-sensitive: "get" is an unknown verb, not a GET. Unknown ones still reach
    // the handler, with their text unchanged in verbText.
    const struct {
        const char* method;
        HttpVerb verb;
        int status;
    } cases[] = {{"HEAD", HttpVerb::Head, 200},     {"PUT", HttpVerb::Put, 503},
                 {"DELETE", HttpVerb::Delete, 503}, {"OPTIONS", HttpVerb::Options, 503},
                 {"PATCH", HttpVerb::Patch, 503},   {"get", HttpVerb::Unknown, 503},
                 {"BREW", HttpVerb::Unknown, 503}};
    // All the verbs share one connection, so none of the replies, the 503 ones included, may close
    // it or leave stray bytes on it.
    LoopbackClient client(port_);
    ASSERT_TRUE(client.connected());
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const bool head = c.verb == HttpVerb::Head;
        HttpReply reply =
            client.exchange(std::string(c.method) + " /server/?q HTTP/1.1\r\nHost: localhost\r\n\r\n", head);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
        if (head) {
            // The reply announces the length of the body that the handler produced, although a
            // HEAD reply does not carry that body.
            EXPECT_EQ(reply.header("content-length"), "11");  // "HEAD ?q 0 0"
        } else {
            EXPECT_EQ(reply.body, "");
        }
        Seen seen = waitSeen(++count);
        EXPECT_EQ(seen.request.verb, c.verb);
        EXPECT_EQ(seen.request.verbText, c.method);
    }
    // No body bytes of the HEAD reply leaked into the connection.
    EXPECT_EQ(client.exchange(get("/server/?after")).body, "GET ?after 0 0");
}

TEST_F(HttpServerTest, PathsOutsideThePrefixGet404WithoutTheHandler) {
    start();
    // "/serverx/" begins with the same letters as the prefix but is another path segment, so a
    // plain comparison of leading characters would wrongly let it through.
    for (const char* target : {"/", "/serverx/", "/other/server/", "*"}) {
        SCOPED_TRACE(target);
        LoopbackClient client(port_);
        HttpReply reply = client.exchange(get(target));
        EXPECT_EQ(reply.status, 404);
    }
    LoopbackClient client(port_);
    EXPECT_EQ(client.exchange(get("/server")).status, 200);            // the prefix itself
    EXPECT_EQ(client.exchange(get("/SERVER/?x")).body, "GET ?x 0 0");  // any case
    // Wait for the two accepted requests before counting, as they may be recorded after their
    // replies arrive. A total of 2 then shows that none of the four 404 requests reached the
    // handler.
    waitSeen(2);
    EXPECT_EQ(seenCount(), 2u);
}

TEST_F(HttpServerTest, PostBodiesArriveWholeInPieces) {
    HttpServerLimits limits;
    // Leaves room for the 3 MiB body below, so that the size of the server's buffer is tested and
    // not the body limit.
    limits.maxBodyBytes = 4 * 1024 * 1024;
    start(limits);
    const std::string small = randomBytes(10000, 1);
    const std::string big = randomBytes(3 * 1024 * 1024 + 17, 2);  // beyond the buffer's high water
    // Chunk sizes are chosen not to divide the bodies evenly: 10000 bytes in pieces of 999 make
    // ten full chunks and one of 10 bytes.
    const struct {
        const char* name;
        std::string head;
        std::string body;      // sent on the wire
        std::string expected;  // what the handler must get
        bool waitForContinue;
    } cases[] = {
        {"plain", "Content-Length: 10000\r\n", small, small, false},
        {"big", "Content-Length: " + std::to_string(big.size()) + "\r\n", big, big, false},
        {"chunked", "Transfer-Encoding: chunked\r\n", chunked(small, 999), small, false},
        {"chunked big", "Transfer-Encoding: chunked\r\n", chunked(big, 70000), big, false},
        {"continue", "Content-Length: 10000\r\nExpect: 100-continue\r\n", small, small, true},
        {"empty", "Content-Length: 0\r\n", "", "", false},
        {"ten", "Content-Length: 10\r\n", small.substr(0, 10), small.substr(0, 10), false},
    };
    LoopbackClient client(port_);
    ASSERT_TRUE(client.connected());
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\n" + c.head + "\r\n"));
        // This client holds its body back until the interim reply; a server that waited for the
        // body first would leave both sides waiting.
        if (c.waitForContinue) {
            HttpReply interim = client.read(false, true);
            EXPECT_EQ(interim.status, 100);
        }
        // The big body may block in send when the socket buffers fill up, so it is sent from a
        // second thread while this one reads the reply.
        std::thread sender([&] { client.send(c.body); });
        HttpReply reply = client.read();
        // Join before any ASSERT: a failed one returns from the test, and destroying a thread that
        // is still joinable ends the whole process.
        sender.join();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "POST  " + std::to_string(c.expected.size()) + " 0");
        Seen seen = waitSeen(++count);
        EXPECT_TRUE(seen.body == c.expected);
        EXPECT_TRUE(seen.ended);
        EXPECT_EQ(seen.bodyResult, NO_ERROR);
        // The flag depends on there being body bytes, not on the header: "Content-Length: 0" must
        // leave it clear.
        EXPECT_EQ((seen.request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0, !c.expected.empty());
    }
}

TEST_F(HttpServerTest, BodiesOverTheLimitAreRefusedAndTheReplyStillSent) {
    HttpServerLimits limits;
    // The limit is 65536 bytes, so up to 131072 announced bytes are drained. The two heads below
    // lie one byte beyond each of these bounds.
    limits.maxBodyBytes = 64 * 1024;
    start(limits);
    // Announced too large: the reply is settled at once and nothing is handed on. A client that
    // waits for 100 Continue, or one that announces more than is drained (twice the limit), gets
    // the reply at once and the connection closes.
    for (const char* head : {"Content-Length: 65537\r\nExpect: 100-continue\r\n", "Content-Length: 131073\r\n"}) {
        SCOPED_TRACE(head);
        LoopbackClient client(port_);
        HttpReply reply = client.exchange(std::string("POST /server/ HTTP/1.1\r\nHost: localhost\r\n") + head + "\r\n");
        EXPECT_EQ(reply.status, 200);
        // Size 0 shows that no body byte was handed on; 223 is ERROR_FILE_TOO_LARGE, passed to
        // onEnd. The status is still the handler's choice, here 200 from echo().
        EXPECT_EQ(reply.body, "POST  0 223");
        EXPECT_TRUE(client.closedByServer());
    }
    // Any other client is still sending: its body is read and dropped, then it reads the reply,
    // and the connection serves on.
    {
        LoopbackClient client(port_);
        // Exactly twice the limit, the largest announced body that is still drained.
        ASSERT_TRUE(client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 131072\r\n\r\n"));
        std::thread sender([&] { client.send(std::string(131072, 'd')); });
        HttpReply reply = client.read();
        sender.join();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "POST  0 223");
        // A second request on the same connection is understood only if the server dropped exactly
        // the announced 131072 bytes, no more and no fewer.
        EXPECT_EQ(client.exchange("GET /server/ HTTP/1.1\r\nHost: localhost\r\n\r\n").status, 200);
    }
    // Exactly at the limit is fine.
    {
        LoopbackClient client(port_);
        EXPECT_EQ(client.exchange(post(std::string(64 * 1024, 'x'))).body, "POST  65536 0");
    }
    // Chunked beyond the limit: found while reading; the rest is dropped and the reply sent.
    {
        const std::size_t before = seenCount();
        LoopbackClient client(port_);
        client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::thread sender([&] { client.send(chunked(std::string(100 * 1024, 'y'), 4096)); });
        HttpReply reply = client.read();
        sender.join();
        EXPECT_EQ(reply.status, 200);
        Seen seen = waitSeen(before + 1);
        EXPECT_EQ(seen.bodyResult, ERROR_FILE_TOO_LARGE);
        // How much was handed on before the limit was hit is bounded but not fixed, so the reply
        // is compared with the size that was recorded and not with a constant.
        EXPECT_LE(seen.body.size(), 64u * 1024);
        EXPECT_EQ(reply.body, "POST  " + std::to_string(seen.body.size()) + " 223");
    }
    // Endless: dropped up to as much again, then the connection closes.
    {
        LoopbackClient client(port_);
        client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string piece = chunked(std::string(16 * 1024, 'z'), 16 * 1024);
        // One 16 KiB chunk without its terminator can be sent over and over as part of a single
        // transfer that never ends.
        const std::string open = piece.substr(0, piece.size() - 5);  // without the last chunk
        bool cut = false;
        // 64 rounds make 1 MiB, far more than the 64 KiB limit and the 64 KiB drained after it, so
        // the server has to close first. A send can succeed into the socket buffer after that,
        // which is why the end of the connection is checked as well.
        for (int i = 0; i < 64 && !cut; ++i) cut = !client.send(open);
        EXPECT_TRUE(cut || client.closedByServer());
    }
    expectServing();
}

// A body over the limit is drained within drainTime: a client that keeps sending (above the
// minimum rate) beyond it is cut off.
TEST_F(HttpServerTest, ADrainThatTakesTooLongIsCutOff) {
    HttpServerLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    limits.drainTime = kShortDeadline;
    start(limits);
    LoopbackClient client(port_);
    // Twice the limit is still drained and not refused at once, so what ends this connection is
    // the drain time.
    ASSERT_TRUE(client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 131072\r\n\r\n"));
    const auto began = std::chrono::steady_clock::now();
    int pieces = 0;
    // 32 pieces of 4096 bytes are exactly the 131072 announced. Without the cut-off the server
    // would take them all and the loop would run its full 1.6 seconds, which the 1.5 second bound
    // below rules out.
    while (pieces < 32 && client.send(std::string(4096, 'd'))) {  // 80 KiB a second: 1.6 s in all
        ++pieces;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(client.closedByServer());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500)) << pieces << " pieces";
    expectServing();
}

TEST_F(HttpServerTest, ClientFaultsEndOnlyTheirConnection) {
    HttpServerLimits limits;
    limits.headerTime = kShortDeadline;
    limits.keepAliveTime = kShortDeadline;
    limits.bodyRateWindow = kShortDeadline;
    start(limits);
    // Number of requests the handler has seen so far. Each step adds its own request, if it
    // reaches the handler, and one for expectServing().
    std::size_t count = 0;
    // Uploads aborted mid-body, by close and by reset.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        LoopbackClient client(port_);
        ASSERT_TRUE(client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n" +
                                std::string(5000, 'z')));
        // Without this wait the connection could be gone before the head was handed on, and there
        // would be no receiver whose abort could be checked.
        waitReceived(count + 1);
        reset ? client.reset() : client.close();
        Seen seen = waitSeen(++count);
        // The receiver was destroyed without onEnd: an upload that breaks off must not look like a
        // complete, shorter body.
        EXPECT_FALSE(seen.ended);
        expectServing();
        ++count;
    }
    // A client that resets before reading its reply.
    {
        LoopbackClient client(port_);
        ASSERT_TRUE(client.send(get("/server/?gone")));
        waitReceived(count + 1);
        client.reset();
        waitSeen(++count);
        expectServing();
        ++count;
    }
    // Idle and half-sent requests neither block other clients nor reach the handler; the
    // stalled ones are closed at their deadline.
    {
        // Sends nothing at all, while the next client stops in the middle of a header line. The
        // count at the end of the block grows by the serving check alone, so neither reached the
        // handler.
        LoopbackClient idle(port_);
        LoopbackClient halfHead(port_);
        ASSERT_TRUE(halfHead.send("GET /server/?half HTTP/1.1\r\nHo"));
        expectServing();
        ++count;
        EXPECT_TRUE(halfHead.closedByServer());
        EXPECT_TRUE(idle.closedByServer());
        EXPECT_EQ(seenCount(), count);
    }
    // A body that stalls holds up nobody, and its connection ends at the body deadline.
    {
        LoopbackClient stalled(port_);
        ASSERT_TRUE(
            stalled.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n0123456789"));
        waitReceived(count + 1);
        expectServing();
        EXPECT_TRUE(stalled.closedByServer());
        recorder_.waitAllEnded();
        // The stalled upload and the serving check. The upload counts because its head was
        // complete and had been handed on before the body stalled.
        EXPECT_EQ(seenCount(), count + 2);
    }
}

TEST_F(HttpServerTest, MalformedRequestsAreAnsweredByTheServer) {
    HttpServerLimits limits;
    limits.headerTime = kShortDeadline;
    limits.bodyRateWindow = kShortDeadline;
    start(limits);
    const struct {
        const char* name;
        // The binary case begins with a NUL, so its string is built with an explicit length of 12;
        // without one it would end before its first byte.
        std::string bytes;
    } cases[] = {
        {"garbage", "GARBAGE\r\n\r\n"},
        {"binary", std::string("\x00\x01\x02\xff GET\r\n\r\n", 12)},
        {"bad version", "GET /server/ HTTP/9.9\r\nHost: localhost\r\n\r\n"},
        {"no host", "GET /server/ HTTP/1.1\r\n\r\n"},
        {"no colon", "GET /server/ HTTP/1.1\r\nHost: localhost\r\nNoColonHere\r\n\r\n"},
        {"huge header",
         "GET /server/ HTTP/1.1\r\nHost: localhost\r\nCookie: " + std::string(200 * 1024, 'c') + "\r\n\r\n"},
        {"negative length", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: -5\r\n\r\n"},
        {"huge length",
         "POST /server/ HTTP/1.1\r\nHost: localhost\r\n"
         "Content-Length: 99999999999999999999999\r\n\r\n"},
        {"text length", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: ten\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(port_);
        ASSERT_TRUE(client.connected());
        // The result is ignored because the server may close while the client is still sending,
        // for instance in the middle of the 200 KiB header.
        client.send(c.bytes);
        HttpReply reply = client.read();  // a reply, or the connection closed (at the latest
                                          // at the head deadline when the server waits for more)
        if (reply.complete) {
            // Closing without a reply is accepted, but a reply that does arrive must be an error.
            EXPECT_GE(reply.status, 400);
        }
        expectServing();
    }
    // Only the serving checks reached the handler.
    EXPECT_EQ(seenCount(), std::size(cases));

    // Bad chunk syntax is found after the head was handed on: the body receive fails.
    LoopbackClient client(port_);
    // The head is valid and sent alone, and the wait makes sure it has been handed on. Only then
    // does the chunk size "zz", which is not hexadecimal, arrive, so the error falls into the body
    // phase.
    client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
    waitReceived(std::size(cases) + 1);
    client.send("zz\r\nhello\r\n0\r\n\r\n");
    Seen seen = waitSeen(std::size(cases) + 1);
    EXPECT_FALSE(seen.ended);
    expectServing();
}

TEST_F(HttpServerTest, ReplyWithoutReadingTheBody) {
    // With take returning false, onRequest returns no receiver and the reply is made from the head
    // alone.
    recorder_.take = [](const HttpRequest&) { return false; };
    recorder_.reply = [](const Seen&, HttpResponse* response) {
        response->statusCode = 403;
        response->body = "refused";
    };
    start();
    for (bool continueFirst : {false, true}) {
        SCOPED_TRACE(continueFirst);
        LoopbackClient client(port_);
        // The first client waits for permission to send and must read the 403 as its first reply,
        // with no 100 before it; the other sends its body along with the head.
        HttpReply reply = continueFirst ? client.exchange(
                                              "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n"
                                              "Expect: 100-continue\r\n\r\n")
                                        : client.exchange(post(std::string(1000, 'p')));
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, "refused");
        // The body was announced and not read: the connection closes.
        EXPECT_TRUE(client.closedByServer());
    }
    LoopbackClient next(port_);
    EXPECT_EQ(next.exchange(get("/server/")).status, 403);
}

TEST_F(HttpServerTest, RefusedResponseHeadersGiveTheClient500) {
    recorder_.reply = [](const Seen&, HttpResponse* response) {
        // Sent as it stands, the line break in the value would end the X-Bad header and start a
        // new one. The whole reply must be replaced by a 500, not just the one header dropped.
        response->headers = {{"X-Bad", "a\r\nInjected: yes"}};
    };
    start();
    LoopbackClient client(port_);
    HttpReply reply = client.exchange(get("/server/"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_FALSE(reply.has("injected"));
    // The handler ran to its end as usual; the headers are refused after it has returned.
    EXPECT_TRUE(waitSeen(1).ended);
}

// Heads that could be read two ways: a second Host or Origin behind the first, lengths that
// disagree, a transfer coding other than chunked.
TEST_F(HttpServerTest, AmbiguousHeadsGet400WithoutTheHandler) {
    start();
    // A second Host is refused even when it repeats the first, and header names are matched
    // without regard to case. The two lengths that differ, 3 and 5, would leave it open whether
    // "de" belongs to the body or to the next request.
    const struct {
        const char* name;
        std::string head;
        std::string body;
    } cases[] = {
        {"second Host", "GET /server/?twice HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n", ""},
        {"second Host, other case", "GET /server/ HTTP/1.1\r\nHost: localhost\r\nhOsT: evil.example\r\n", ""},
        {"second Origin", "GET /server/ HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost\r\nOrigin: null\r\n",
         ""},
        {"lengths differ", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nContent-Length: 5\r\n",
         "abcde"},
        {"gzip, chunked", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip, chunked\r\n",
         "3\r\nabc\r\n0\r\n\r\n"},
        {"identity",
         "POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(port_);
        HttpReply reply = client.exchange(c.head + "\r\n" + c.body);
        EXPECT_EQ(reply.status, 400);
    }
    // Repeated but equal lengths are one length.
    LoopbackClient client(port_);
    EXPECT_EQ(client
                  .exchange("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n"
                            "Content-Length: 3\r\n\r\nabc")
                  .body,
              "POST  3 0");
    expectServing();
    // The request with equal lengths and the serving check; none of the refused heads was handed
    // on.
    EXPECT_EQ(seenCount(), 2u);
}

// Deadlines a trickling client cannot stretch, each while another client is served.
TEST_F(HttpServerTest, DeadlinesEndStalledAndTricklingClients) {
    HttpServerLimits limits;
    limits.headerTime = kShortDeadline;
    limits.keepAliveTime = kShortDeadline;
    limits.bodyRateWindow = kShortDeadline;
    // At one byte every 20 ms a trickling client sends about 10 bytes in the 200 ms window, where
    // this rate asks for 200.
    limits.bodyMinBytesPerSecond = 1000;
    start(limits);
    // Each sends a byte every 20 ms for up to 0.8 s, far past its deadline.
    const struct {
        const char* name;
        std::string first;    // sent at once
        std::string trickle;  // then byte by byte
    } cases[] = {
        {"head", "", "GET /server/?slow HTTP/1.1\r\nHost: localhost\r\nX-Padding: " + std::string(100, 'p')},
        {"keep-alive", get("/server/?first"),
         "GET /server/?slow HTTP/1.1\r\nHost: localhost\r\nX-P: " + std::string(100, 'p')},
        {"body", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n", std::string(100, 'b')},
        {"chunked body", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n",
         "64\r\n" + std::string(95, 'c')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient slow(port_);
        ASSERT_TRUE(slow.send(c.first));
        bool cut = false;
        // Forty bytes complete none of the trickled parts: the heads get no further than the Host
        // line, the plain body needs 1000 bytes and the chunk announces hexadecimal 64, that is
        // 100. What ends the connection is therefore the deadline, not a finished request.
        for (std::size_t i = 0; i < c.trickle.size() && i < 40 && !cut; ++i) {
            cut = !slow.send(c.trickle.substr(i, 1));
            if (i % 10 == 0) expectServing();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Picks out the keep-alive case, where the first string is a whole GET. Its reply is still
        // unread and has to be taken before the close can be seen.
        if (!c.first.empty() && c.first[0] == 'G') {
            EXPECT_EQ(slow.read().body, "GET ?first 0 0");
        }
        EXPECT_TRUE(slow.closedByServer());
        expectServing();
    }
    // A body at a good rate is not cut, however long it takes.
    LoopbackClient steady(port_);
    // 1000 bytes every 20 ms is about 50 times the minimum rate, and the upload takes at least 500
    // ms, more than two windows. A fixed time limit for the whole body would fail here.
    ASSERT_TRUE(steady.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 25000\r\n\r\n"));
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(steady.send(std::string(1000, 's')));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(steady.read().body, "POST  25000 0");
}

TEST_F(HttpServerTest, AtTheConnectionLimitTheOldestIdleConnectionGoes) {
    HttpServerLimits limits;
    limits.maxConnections = 8;
    start(limits);
    // A busy upload first, then idle connections up to the limit.
    LoopbackClient uploading(port_);
    // Only half of the six bytes are sent, so the upload stays in progress. It is the oldest
    // connection of all and must survive because it is not idle.
    ASSERT_TRUE(uploading.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 6\r\n\r\nabc"));
    waitReceived(1);
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    // Seven idle connections and the upload make exactly the limit of 8.
    for (int i = 0; i < 7; ++i) {
        idle.push_back(std::make_unique<LoopbackClient>(port_));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a clear order of age
    }
    // Connections are accepted on the server's side, so give it time to take in the last one
    // before the limit is put to the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Each new connection closes the oldest idle one; the upload is not touched.
    std::vector<std::unique_ptr<LoopbackClient>> fresh;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        fresh.push_back(std::make_unique<LoopbackClient>(port_));
        EXPECT_EQ(fresh.back()->exchange(get("/server/?new")).body, "GET ?new 0 0");
        // The new clients become idle too once they are answered, but they are younger, so the
        // next to go is idle[1] and not the first new one.
        EXPECT_TRUE(idle[i]->closedByServer());
    }
    ASSERT_TRUE(uploading.send("def"));
    EXPECT_EQ(uploading.read().body, "POST  6 0");
    // Three connections were closed, idle[0] to idle[2], so the youngest of the original ones must
    // still work.
    EXPECT_EQ(idle.back()->exchange(get("/server/?last")).body, "GET ?last 0 0");
}

TEST_F(HttpServerTest, StopWithClientsConnectedAndRequestsInFlight) {
    start();
    LoopbackClient idle(port_);
    LoopbackClient uploading(port_);
    ASSERT_TRUE(uploading.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\nabc"));
    waitReceived(1);  // the handler now takes the body
    LoopbackClient halfHead(port_);
    ASSERT_TRUE(halfHead.send("GET /server/?half HTTP/1.1\r\n"));
    stop();
    // There is no wait here on purpose: the stop must have destroyed the upload's receiver, and so
    // recorded it, by the time it returns. The idle and the half-sent connection add nothing to
    // the count.
    ASSERT_EQ(seenCount(), 1u);
    EXPECT_FALSE(waitSeen(1).ended);  // its receiver went without an end
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_TRUE(uploading.closedByServer());
    EXPECT_TRUE(halfHead.closedByServer());
}

TEST_F(HttpServerTest, StopWaitsForAHandlerCall) {
    std::mutex gate;
    // This thread holds the gate, so the handler blocks in take() until it is unlocked below. A
    // std::mutex must be unlocked by the thread that locked it, so the unlock stays in this
    // thread.
    gate.lock();
    std::atomic<bool> inHandler{false};
    recorder_.take = [&](const HttpRequest&) {
        inHandler = true;
        std::lock_guard<std::mutex> wait(gate);  // held until the queue is shutting down
        return false;
    };
    start();
    LoopbackClient client(port_);
    ASSERT_TRUE(client.send(get("/server/?pending")));
    // Works although the handler is blocked, because onRequest counts the request before it calls
    // take().
    waitReceived(1);
    std::atomic<bool> stopped{false};
    // The shutdown is expected to block until the handler returns, so it needs a thread of its
    // own; called from here, it would wait for a gate that nobody opens.
    std::thread stopper([&] {
        EXPECT_EQ(HttpShutdownRequestQueue(queue_), NO_ERROR);
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An EXPECT and not an ASSERT, since the gate must be opened and the thread joined even when
    // this fails.
    EXPECT_FALSE(stopped);
    gate.unlock();
    stopper.join();
    EXPECT_TRUE(inHandler);
    // Can be read without waiting: with take() returning false the request is recorded inside the
    // handler call, and the shutdown has waited for that call.
    EXPECT_EQ(seenCount(), 1u);
    // Shuts the queue down a second time, which has to succeed, and then closes it.
    stop();
}

TEST_F(HttpServerTest, ListensOnLoopbackOnly) {
    start();
    LoopbackClient v4(port_);
    EXPECT_TRUE(v4.connected());
    EXPECT_EQ(v4.exchange(get("/server/?v4")).body, "GET ?v4 0 0");

    LoopbackClient v6("::1", port_);
    if (v6.connected()) {
        EXPECT_EQ(v6.exchange(get("/server/?v6")).body, "GET ?v6 0 0");
    } else {
        // A machine without IPv6 may report either of these. A refused connection does not pass,
        // as it would mean that ::1 exists but nobody listens there.
        EXPECT_TRUE(v6.connectError() == EADDRNOTAVAIL || v6.connectError() == ENETUNREACH);
    }

    // Other loopback addresses and every other interface address are not bound.
    std::vector<std::string> others = {"127.0.0.2"};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            // getifaddrs lists interfaces without an address too, with a null pointer.
            if (a->ifa_addr == nullptr) continue;
            // Large enough for the text of either address family.
            char text[INET6_ADDRSTRLEN] = {};
            if (a->ifa_addr->sa_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            } else if (a->ifa_addr->sa_family == AF_INET6) {
                auto* a6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
                if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) continue;  // needs a scope id
                inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
            } else {
                continue;
            }
            if (std::string(text) != "127.0.0.1" && std::string(text) != "::1") others.push_back(text);
        }
        freeifaddrs(list);
    }
    for (const std::string& address : others) {
        SCOPED_TRACE(address);
        LoopbackClient client(address.c_str(), port_);
        EXPECT_FALSE(client.connected());
        // Refused means that the address was reached and nothing listens on the port, which a
        // timeout or an unreachable network would not show.
        EXPECT_EQ(client.connectError(), ECONNREFUSED);
    }
}

TEST(HttpServerApi, SetUpErrors) {
    // Neither HttpInitialize call succeeds, yet creating the handles below and the final
    // HttpTerminate are still expected to work.
    EXPECT_EQ(HttpInitialize({2, 0}, HTTP_INITIALIZE_SERVER), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HttpInitialize(HTTPAPI_VERSION_1, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HttpCreateHttpHandle(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HttpAddUrl(nullptr, "http://localhost:0/server/"), ERROR_INVALID_HANDLE);

    HttpQueueHandle queue = nullptr;
    ASSERT_EQ(HttpCreateHttpHandle(&queue), NO_ERROR);
    // The prefix itself is valid and is accepted further down, so the missing handler is what
    // makes this fail.
    EXPECT_EQ(HttpAddUrl(queue, "http://127.0.0.1:0/server/"), ERROR_INVALID_PARAMETER);  // no handler
    Recorder recorder;
    ASSERT_EQ(HttpSetRequestHandler(queue, &recorder), NO_ERROR);
    // Hosts that are not loopback, another scheme, a path without its closing slash, and ports
    // that are out of range, empty or missing. The handler is set by now, so each refusal is due
    // to the prefix, and none may spoil the queue for the valid one that follows.
    for (const char* prefix : {"http://0.0.0.0:0/server/", "http://[::]:0/server/", "http://example.com:0/server/",
                               "https://localhost:0/server/", "http://localhost:0/server", "http://localhost:99999/s/",
                               "http://localhost:/s/", "http://localhost", "", "http://[::1:0/s/"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(HttpAddUrl(queue, prefix), ERROR_INVALID_PARAMETER);
    }
    unsigned short port = 0;
    EXPECT_EQ(HttpGetBoundPort(queue, &port), ERROR_INVALID_PARAMETER);  // not listening yet
    ASSERT_EQ(HttpAddUrl(queue, "http://127.0.0.1:0/server/"), NO_ERROR);
    ASSERT_EQ(HttpGetBoundPort(queue, &port), NO_ERROR);
    // Once the queue listens, its prefix, limits and handler are fixed.
    EXPECT_EQ(HttpAddUrl(queue, "http://127.0.0.1:0/server/"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(HttpSetServerLimits(queue, HttpServerLimits()), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(HttpSetRequestHandler(queue, &recorder), ERROR_ALREADY_EXISTS);

    // The port is taken: a second queue cannot listen there.
    HttpQueueHandle second = nullptr;
    ASSERT_EQ(HttpCreateHttpHandle(&second), NO_ERROR);
    ASSERT_EQ(HttpSetRequestHandler(second, &recorder), NO_ERROR);
    EXPECT_EQ(HttpAddUrl(second, ("http://[::1]:" + std::to_string(port) + "/server/").c_str()),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(HttpCloseRequestQueue(second), NO_ERROR);

    EXPECT_EQ(HttpShutdownRequestQueue(queue), NO_ERROR);
    // Repeating the shutdown is harmless; StopWaitsForAHandlerCall relies on this when it calls
    // stop() after its own shutdown.
    EXPECT_EQ(HttpShutdownRequestQueue(queue), NO_ERROR);
    // The same call returned ERROR_ALREADY_EXISTS while the queue was listening; after the
    // shutdown that state takes precedence.
    EXPECT_EQ(HttpSetServerLimits(queue, HttpServerLimits()), ERROR_OPERATION_ABORTED);
    HttpServerLimits none;
    none.maxConnections = 0;
    HttpQueueHandle third = nullptr;
    // A fresh queue, so that the error comes from the limit of zero connections and not from the
    // state of the queue.
    ASSERT_EQ(HttpCreateHttpHandle(&third), NO_ERROR);
    EXPECT_EQ(HttpSetServerLimits(third, none), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HttpCloseRequestQueue(third), NO_ERROR);
    EXPECT_EQ(HttpCloseRequestQueue(queue), NO_ERROR);
    EXPECT_EQ(HttpTerminate(HTTP_INITIALIZE_SERVER), NO_ERROR);
}

}  // namespace
