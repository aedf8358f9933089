// Loopback tests of the HTTP server API: a real listener thread pulls requests the way the
// browser-link server does, and raw socket clients send well-formed, partial and malformed
// requests to an ephemeral port.

#include "platform/httpserver/HttpServerApi.h"
#include "platform_httpserver/LoopbackClient.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace httpapi;

namespace {

struct Seen {
    HttpRequest request;
    std::string body;
    ULONG bodyResult = NO_ERROR;
    ULONG sendResult = NO_ERROR;
};

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

std::string chunked(const std::string& body, std::size_t piece) {
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += piece) {
        std::size_t n = std::min(piece, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

std::string post(const std::string& body) {
    return "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HttpServerTest : public ::testing::Test {
protected:
    using Handler = std::function<void(Seen&)>;

    // The handler reads the whole body in 2048-byte pieces, then calls `reply` (default: echo).
    void start(HttpServerLimits limits = HttpServerLimits(), Handler reply = Handler()) {
        ASSERT_EQ(HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER), NO_ERROR);
        ASSERT_EQ(HttpCreateHttpHandle(&queue_), NO_ERROR);
        ASSERT_EQ(HttpSetServerLimits(queue_, limits), NO_ERROR);
        ASSERT_EQ(HttpAddUrl(queue_, "http://localhost:0/server/"), NO_ERROR);
        ASSERT_EQ(HttpGetBoundPort(queue_, &port_), NO_ERROR);
        ASSERT_NE(port_, 0);
        reply_ = reply ? reply : [this](Seen& seen) { echo(seen); };
        listener_ = std::thread([this] { listen(); });
    }

    void TearDown() override { stop(); }

    void stop() {
        if (queue_ != nullptr) HttpShutdownRequestQueue(queue_);
        if (listener_.joinable()) listener_.join();
        if (queue_ != nullptr) {
            EXPECT_EQ(HttpCloseRequestQueue(queue_), NO_ERROR);
            HttpTerminate(HTTP_INITIALIZE_SERVER);
        }
        queue_ = nullptr;
    }

    void listen() {
        for (;;) {
            Seen seen;
            ULONG rc = HttpReceiveHttpRequest(queue_, &seen.request);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (rc != NO_ERROR) {
                    listenerResult_ = rc;
                    changed_.notify_all();
                    return;
                }
                ++received_;
                changed_.notify_all();
            }
            if (!readBody_) {
            } else if (seen.request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) {
                char buffer[2048];
                for (;;) {
                    ULONG got = 0;
                    seen.bodyResult = HttpReceiveRequestEntityBody(queue_, seen.request.requestId,
                                                                   buffer, sizeof buffer, &got);
                    if (seen.bodyResult != NO_ERROR) break;
                    EXPECT_GT(got, 0u);
                    seen.body.append(buffer, got);
                }
            } else {
                char byte;
                ULONG got = 1;
                seen.bodyResult = HttpReceiveRequestEntityBody(queue_, seen.request.requestId,
                                                               &byte, 1, &got);
                EXPECT_EQ(got, 0u);
            }
            reply_(seen);
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(std::move(seen));
            changed_.notify_all();
        }
    }

    void echo(Seen& seen) {
        HttpResponse response;
        std::string text;
        if (seen.request.verb == HttpVerb::Get || seen.request.verb == HttpVerb::Post ||
            seen.request.verb == HttpVerb::Head) {
            response.statusCode = 200;
            response.reason = "OK";
            text = seen.request.verbText + " " + seen.request.queryString + " " +
                   std::to_string(seen.body.size()) + " " + std::to_string(seen.bodyResult);
            response.entityChunks = {{text.data(), text.size() / 2},
                                     {text.data() + text.size() / 2, text.size() - text.size() / 2}};
        } else {
            response.statusCode = 503;
            response.reason = "Not Implemented";
        }
        response.headers = {{"Content-Type", "application/json"},
                            {"Access-Control-Allow-Origin", "*"}};
        seen.sendResult = HttpSendHttpResponse(queue_, seen.request.requestId, &response);
    }

    // Waits until the handler has finished `count` requests in all and returns the last one.
    Seen waitSeen(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
        EXPECT_GE(seen_.size(), count);
        return seen_.size() >= count ? seen_[count - 1] : Seen();
    }
    void waitReceived(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return received_ >= count; });
        EXPECT_GE(received_, count);
    }
    std::size_t seenCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }

    // A plain GET on a new connection must still be answered.
    void expectServing() {
        LoopbackClient client(port_);
        ASSERT_TRUE(client.connected());
        HttpReply reply = client.exchange(get("/server/?still=serving"));
        EXPECT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "GET ?still=serving 0 38");
        // The handler records a request just after its reply: wait for that.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= received_; });
    }

    HttpQueueHandle queue_ = nullptr;
    unsigned short port_ = 0;
    std::thread listener_;
    Handler reply_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    ULONG listenerResult_ = NO_ERROR;
    std::size_t received_ = 0;
    bool readBody_ = true;
};

TEST_F(HttpServerTest, GetHandsOnRawQueryAndHeaders) {
    start();
    LoopbackClient client(port_);
    ASSERT_TRUE(client.connected());
    HttpReply reply = client.exchange(
        "GET /server/extra?k1=a%20b&k2=c+d&x=%zz HTTP/1.1\r\nHost: 127.0.0.1:9123\r\n"
        "Origin: http://localhost:8080\r\nCookie: " + std::string(32 * 1024, 'c') + "\r\n\r\n");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "GET ?k1=a%20b&k2=c+d&x=%zz 0 38");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));

    Seen seen = waitSeen(1);
    EXPECT_EQ(seen.request.verb, HttpVerb::Get);
    EXPECT_EQ(seen.request.rawUrl, "/server/extra?k1=a%20b&k2=c+d&x=%zz");
    EXPECT_EQ(seen.request.absPath, "/server/extra");
    EXPECT_EQ(seen.request.fullUrl, "http://127.0.0.1:9123/server/extra?k1=a%20b&k2=c+d&x=%zz");
    EXPECT_EQ(seen.request.host.value_or("-"), "127.0.0.1:9123");
    EXPECT_EQ(seen.request.origin.value_or("-"), "http://localhost:8080");
    EXPECT_FALSE(seen.request.contentLength.has_value());
    EXPECT_EQ(seen.request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS, 0u);
    EXPECT_EQ(seen.bodyResult, ERROR_HANDLE_EOF);

    // Keep-alive: the next requests on the same connection, one of them without a query and
    // two pipelined in one write, are answered in order.
    reply = client.exchange(get("/server/"));
    EXPECT_EQ(reply.body, "GET  0 38");
    ASSERT_TRUE(client.send(get("/server/?a") + get("/server/?b")));
    EXPECT_EQ(client.read().body, "GET ?a 0 38");
    EXPECT_EQ(client.read().body, "GET ?b 0 38");
}

TEST_F(HttpServerTest, EveryVerbReachesTheHandler) {
    start();
    const struct {
        const char* method;
        HttpVerb verb;
        int status;
    } cases[] = {{"HEAD", HttpVerb::Head, 200},       {"PUT", HttpVerb::Put, 503},
                 {"DELETE", HttpVerb::Delete, 503},   {"OPTIONS", HttpVerb::Options, 503},
                 {"PATCH", HttpVerb::Patch, 503},     {"get", HttpVerb::Unknown, 503},
                 {"BREW", HttpVerb::Unknown, 503}};
    LoopbackClient client(port_);
    ASSERT_TRUE(client.connected());
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const bool head = c.verb == HttpVerb::Head;
        HttpReply reply = client.exchange(
            std::string(c.method) + " /server/?q HTTP/1.1\r\nHost: localhost\r\n\r\n", head);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
        if (head) {
            EXPECT_EQ(reply.header("content-length"), "12");  // "HEAD ?q 0 38"
        } else {
            EXPECT_EQ(reply.body, "");
        }
        Seen seen = waitSeen(++count);
        EXPECT_EQ(seen.request.verb, c.verb);
        EXPECT_EQ(seen.request.verbText, c.method);
    }
    // No body bytes of the HEAD reply leaked into the connection.
    EXPECT_EQ(client.exchange(get("/server/?after")).body, "GET ?after 0 38");
}

TEST_F(HttpServerTest, PathsOutsideThePrefixGet404WithoutTheHandler) {
    start();
    for (const char* target : {"/", "/serverx/", "/other/server/", "*"}) {
        SCOPED_TRACE(target);
        LoopbackClient client(port_);
        HttpReply reply = client.exchange(get(target));
        EXPECT_EQ(reply.status, 404);
    }
    LoopbackClient client(port_);
    EXPECT_EQ(client.exchange(get("/server")).status, 200);                 // the prefix itself
    EXPECT_EQ(client.exchange(get("/SERVER/?x")).body, "GET ?x 0 38");      // any case
    waitSeen(2);
    EXPECT_EQ(seenCount(), 2u);
}

TEST_F(HttpServerTest, PostBodiesArriveWholeInPieces) {
    HttpServerLimits limits;
    limits.maxBodyBytes = 4 * 1024 * 1024;
    start(limits);
    const std::string small = randomBytes(10000, 1);
    const std::string big = randomBytes(3 * 1024 * 1024 + 17, 2);  // beyond the buffer's high water
    const struct {
        const char* name;
        std::string head;
        std::string body;     // sent on the wire
        std::string expected; // what the handler must get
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
        if (c.waitForContinue) {
            HttpReply interim = client.read(false, true);
            EXPECT_EQ(interim.status, 100);
        }
        std::thread sender([&] { client.send(c.body); });
        HttpReply reply = client.read();
        sender.join();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "POST  " + std::to_string(c.expected.size()) + " 38");
        Seen seen = waitSeen(++count);
        EXPECT_TRUE(seen.body == c.expected);
        EXPECT_EQ(seen.bodyResult, ERROR_HANDLE_EOF);
        EXPECT_EQ((seen.request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0,
                  !c.expected.empty());
        EXPECT_EQ(seen.sendResult, NO_ERROR);
    }
}

TEST_F(HttpServerTest, BodiesOverTheLimitAreRefusedAndTheReplyStillSent) {
    HttpServerLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    start(limits);
    // Announced too large: the body is never read, the reply arrives, the connection closes.
    for (const char* expect : {"", "Expect: 100-continue\r\n"}) {
        SCOPED_TRACE(expect);
        LoopbackClient client(port_);
        HttpReply reply = client.exchange(
            std::string("POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 65537\r\n") +
            expect + "\r\n");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "POST  0 223");
        EXPECT_TRUE(client.closedByServer());
    }
    // Exactly at the limit is fine.
    {
        LoopbackClient client(port_);
        EXPECT_EQ(client.exchange(post(std::string(64 * 1024, 'x'))).body, "POST  65536 38");
    }
    // Chunked beyond the limit: found while reading.
    {
        LoopbackClient client(port_);
        client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
        waitReceived(4);  // else the request may end before the handler takes it, unseen
        client.send(chunked(std::string(100 * 1024, 'y'), 4096));
        Seen seen = waitSeen(4);
        EXPECT_EQ(seen.bodyResult, ERROR_FILE_TOO_LARGE);
        EXPECT_LE(seen.body.size(), 64u * 1024);
    }
    expectServing();
}

TEST_F(HttpServerTest, ClientFaultsEndOnlyTheirConnection) {
    HttpServerLimits limits;
    limits.timeoutSeconds = 1;
    start(limits);
    std::size_t count = 0;
    // Uploads aborted mid-body, by close and by reset.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        LoopbackClient client(port_);
        ASSERT_TRUE(client.send(
            "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n" +
            std::string(5000, 'z')));
        waitReceived(count + 1);
        reset ? client.reset() : client.close();
        Seen seen = waitSeen(++count);
        EXPECT_EQ(seen.bodyResult, ERROR_CONNECTION_INVALID);
        EXPECT_EQ(seen.sendResult, ERROR_CONNECTION_INVALID);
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
    // stalled ones are closed by the timeout.
    {
        LoopbackClient idle(port_);
        LoopbackClient halfHead(port_);
        ASSERT_TRUE(halfHead.send("GET /server/?half HTTP/1.1\r\nHo"));
        expectServing();
        ++count;
        EXPECT_TRUE(halfHead.closedByServer());
        EXPECT_TRUE(idle.closedByServer());
        EXPECT_EQ(seenCount(), count);
    }
    // A body that stalls holds the handler only until the timeout ends that connection.
    {
        LoopbackClient stalled(port_);
        ASSERT_TRUE(stalled.send(
            "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n0123456789"));
        waitReceived(count + 1);
        expectServing();  // answered once the stalled upload has timed out
        Seen seen = waitSeen(count + 1);
        EXPECT_EQ(seen.bodyResult, ERROR_CONNECTION_INVALID);
        EXPECT_EQ(seen.body.size(), 10u);
        count += 2;
    }
}

TEST_F(HttpServerTest, MalformedRequestsAreAnsweredByTheServer) {
    HttpServerLimits limits;
    limits.timeoutSeconds = 1;
    start(limits);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage", "GARBAGE\r\n\r\n"},
        {"binary", std::string("\x00\x01\x02\xff GET\r\n\r\n", 12)},
        {"bad version", "GET /server/ HTTP/9.9\r\nHost: localhost\r\n\r\n"},
        {"no host", "GET /server/ HTTP/1.1\r\n\r\n"},
        {"no colon", "GET /server/ HTTP/1.1\r\nHost: localhost\r\nNoColonHere\r\n\r\n"},
        {"huge header", "GET /server/ HTTP/1.1\r\nHost: localhost\r\nCookie: " +
                            std::string(200 * 1024, 'c') + "\r\n\r\n"},
        {"negative length", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: -5\r\n\r\n"},
        {"huge length", "POST /server/ HTTP/1.1\r\nHost: localhost\r\n"
                        "Content-Length: 99999999999999999999999\r\n\r\n"},
        {"text length", "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: ten\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(port_);
        ASSERT_TRUE(client.connected());
        client.send(c.bytes);
        HttpReply reply = client.read();  // a reply, or the connection closed (at the latest
                                          // by the timeout when the server waits for more)
        if (reply.complete) {
            EXPECT_GE(reply.status, 400);
        }
        expectServing();
    }
    // Only the serving checks reached the handler.
    EXPECT_EQ(seenCount(), std::size(cases));

    // Bad chunk syntax is found after the head was handed on: the body receive fails.
    LoopbackClient client(port_);
    client.send("POST /server/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
    waitReceived(std::size(cases) + 1);
    client.send("zz\r\nhello\r\n0\r\n\r\n");
    Seen seen = waitSeen(std::size(cases) + 1);
    EXPECT_EQ(seen.bodyResult, ERROR_CONNECTION_INVALID);
    expectServing();
}

TEST_F(HttpServerTest, ReplyWithoutReadingTheBody) {
    readBody_ = false;
    start(HttpServerLimits(), [this](Seen& seen) {
        HttpResponse response;
        response.statusCode = 403;
        std::string text = "refused";
        response.entityChunks = {{text.data(), text.size()}};
        seen.sendResult = HttpSendHttpResponse(queue_, seen.request.requestId, &response);
    });
    LoopbackClient client(port_);
    HttpReply reply = client.exchange(post(std::string(1000, 'p')));
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, "refused");
    EXPECT_EQ(waitSeen(1).sendResult, NO_ERROR);
    // The connection stays usable (the body had fully arrived) or is closed; either way the
    // server answers the next client.
    LoopbackClient next(port_);
    EXPECT_EQ(next.exchange(get("/server/")).status, 403);
}

TEST_F(HttpServerTest, RefusedResponseHeadersGiveTheClient500) {
    start(HttpServerLimits(), [this](Seen& seen) {
        HttpResponse response;
        response.headers = {{"X-Bad", "a\r\nInjected: yes"}};
        seen.sendResult = HttpSendHttpResponse(queue_, seen.request.requestId, &response);
    });
    LoopbackClient client(port_);
    HttpReply reply = client.exchange(get("/server/"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_FALSE(reply.has("injected"));
    Seen seen = waitSeen(1);
    EXPECT_EQ(seen.sendResult, ERROR_INVALID_PARAMETER);
    // The id is used up.
    HttpResponse again;
    EXPECT_EQ(HttpSendHttpResponse(queue_, seen.request.requestId, &again), ERROR_INVALID_PARAMETER);
    char byte;
    ULONG got = 0;
    EXPECT_EQ(HttpReceiveRequestEntityBody(queue_, seen.request.requestId, &byte, 1, &got),
              ERROR_INVALID_PARAMETER);
}

TEST_F(HttpServerTest, StopWhileReceiveBlocks) {
    start();
    stop();
    EXPECT_EQ(listenerResult_, ERROR_OPERATION_ABORTED);
}

TEST_F(HttpServerTest, StopWithClientsConnectedAndRequestsInFlight) {
    start();
    LoopbackClient idle(port_);
    LoopbackClient uploading(port_);
    ASSERT_TRUE(uploading.send(
        "POST /server/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\nabc"));
    waitReceived(1);  // the handler now waits in the body receive
    LoopbackClient queued(port_);
    ASSERT_TRUE(queued.send(get("/server/?queued")));
    stop();
    EXPECT_EQ(listenerResult_, ERROR_OPERATION_ABORTED);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].bodyResult, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(seen_[0].sendResult, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_TRUE(uploading.closedByServer());
    EXPECT_TRUE(queued.closedByServer());
}

TEST_F(HttpServerTest, StopWhileAReplyIsPending) {
    std::mutex gate;
    gate.lock();
    start(HttpServerLimits(), [&](Seen& seen) {
        std::lock_guard<std::mutex> wait(gate);  // held until the queue is shut down
        HttpResponse response;
        seen.sendResult = HttpSendHttpResponse(queue_, seen.request.requestId, &response);
    });
    LoopbackClient client(port_);
    ASSERT_TRUE(client.send(get("/server/?pending")));
    waitReceived(1);
    std::thread stopper([this] { EXPECT_EQ(HttpShutdownRequestQueue(queue_), NO_ERROR); });
    stopper.join();
    gate.unlock();
    stop();
    EXPECT_EQ(waitSeen(1).sendResult, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(HttpServerTest, ListensOnLoopbackOnly) {
    start();
    LoopbackClient v4(port_);
    EXPECT_TRUE(v4.connected());
    EXPECT_EQ(v4.exchange(get("/server/?v4")).body, "GET ?v4 0 38");

    LoopbackClient v6("::1", port_);
    if (v6.connected()) {
        EXPECT_EQ(v6.exchange(get("/server/?v6")).body, "GET ?v6 0 38");
    } else {
        EXPECT_TRUE(v6.connectError() == EADDRNOTAVAIL || v6.connectError() == ENETUNREACH);
    }

    // Other loopback addresses and every other interface address are not bound.
    std::vector<std::string> others = {"127.0.0.2"};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr) continue;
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
        EXPECT_EQ(client.connectError(), ECONNREFUSED);
    }
}

TEST(HttpServerApi, SetUpErrors) {
    EXPECT_EQ(HttpInitialize({2, 0}, HTTP_INITIALIZE_SERVER), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HttpInitialize(HTTPAPI_VERSION_1, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HttpCreateHttpHandle(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HttpAddUrl(nullptr, "http://localhost:0/server/"), ERROR_INVALID_HANDLE);

    HttpQueueHandle queue = nullptr;
    ASSERT_EQ(HttpCreateHttpHandle(&queue), NO_ERROR);
    for (const char* prefix :
         {"http://0.0.0.0:0/server/", "http://[::]:0/server/", "http://example.com:0/server/",
          "https://localhost:0/server/", "http://localhost:0/server", "http://localhost:99999/s/",
          "http://localhost:/s/", "http://localhost", "", "http://[::1:0/s/"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(HttpAddUrl(queue, prefix), ERROR_INVALID_PARAMETER);
    }
    unsigned short port = 0;
    EXPECT_EQ(HttpGetBoundPort(queue, &port), ERROR_INVALID_PARAMETER);  // not listening yet
    ASSERT_EQ(HttpAddUrl(queue, "http://127.0.0.1:0/server/"), NO_ERROR);
    ASSERT_EQ(HttpGetBoundPort(queue, &port), NO_ERROR);
    EXPECT_EQ(HttpAddUrl(queue, "http://127.0.0.1:0/server/"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(HttpSetServerLimits(queue, HttpServerLimits()), ERROR_ALREADY_EXISTS);

    // The port is taken: a second queue cannot listen there.
    HttpQueueHandle second = nullptr;
    ASSERT_EQ(HttpCreateHttpHandle(&second), NO_ERROR);
    EXPECT_EQ(HttpAddUrl(second, ("http://[::1]:" + std::to_string(port) + "/server/").c_str()),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(HttpCloseRequestQueue(second), NO_ERROR);

    EXPECT_EQ(HttpShutdownRequestQueue(queue), NO_ERROR);
    EXPECT_EQ(HttpShutdownRequestQueue(queue), NO_ERROR);
    HttpRequest request;
    EXPECT_EQ(HttpReceiveHttpRequest(queue, &request), ERROR_OPERATION_ABORTED);
    char byte;
    ULONG got = 0;
    EXPECT_EQ(HttpReceiveRequestEntityBody(queue, 1, &byte, 1, &got), ERROR_OPERATION_ABORTED);
    HttpResponse response;
    EXPECT_EQ(HttpSendHttpResponse(queue, 1, &response), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(HttpCloseRequestQueue(queue), NO_ERROR);
    EXPECT_EQ(HttpTerminate(HTTP_INITIALIZE_SERVER), NO_ERROR);
}

}  // namespace
