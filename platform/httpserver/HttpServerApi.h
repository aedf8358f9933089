#pragma once

// A small HTTP server with the set-up calls of the Windows HTTP Server API 1.0 (server mode),
// built on libmicrohttpd. Requests are handed to an HttpRequestHandler on the server's own
// threads, so no client ever waits for another:
//
//     using namespace httpapi;
//     HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER);
//     HttpQueueHandle queue = nullptr;
//     HttpCreateHttpHandle(&queue);
//     HttpSetRequestHandler(queue, &handler);                 // outlives the queue's serving
//     HttpAddUrl(queue, "http://localhost:9123/server/");     // binds 127.0.0.1 and [::1]
//     ...
//     HttpShutdownRequestQueue(queue);   // returns when no handler call runs any more
//     HttpCloseRequestQueue(queue);
//     HttpTerminate(HTTP_INITIALIZE_SERVER);
//
// What the server does by itself, before a request reaches the handler:
// - It listens on 127.0.0.1 and, when the system has it, [::1], on the port of the prefix
//   (9123 when the prefix names none; 0 picks a free port, see HttpGetBoundPort). Never on a
//   wildcard address. The prefix's host must be a loopback name: localhost, 127.0.0.1 or [::1].
//   The Host header's value is not checked here; that is the handler's job.
// - A request head that could be read two ways gets 400 and its connection is closed, without
//   reaching the handler: a second Host, Origin or Transfer-Encoding header, Content-Length
//   headers that differ, Transfer-Encoding beside Content-Length (whichever comes first), a
//   header name that is empty or not a token (a blank before the colon), a NUL in the request
//   target or in a header, a folded line (obs-fold), line ends that change at the end of the
//   head, a transfer coding other than chunked or one in an HTTP/1.0 request, and a target in
//   absolute form whose scheme is not http. libmicrohttpd runs at its strictest client
//   discipline (in 0.9.75 that refuses HTTP/1.1 without Host and blanks in the target); the
//   rest is checked here.
// - A target in absolute form ("http://<authority>/path") is served like its origin form; its
//   authority is handed on (HttpRequest::targetAuthority) for the handler to check like Host.
// - Requests whose path does not start with the registered path get 404. Malformed requests
//   (400), oversized request heads (431) and unsupported HTTP versions are answered by
//   libmicrohttpd.
// - Deadlines that a trickling client cannot stretch (HttpServerLimits): the request head must
//   be complete within headerTime of the connection, the next one within keepAliveTime of the
//   previous reply; a body must arrive at bodyMinBytesPerSecond or more, measured over every
//   bodyRateWindow; a reply must be taken within replyTime. A connection that misses a deadline
//   is closed. The watch looks every 100 ms, or four times per shortest deadline when that is
//   shorter (tests run with deadlines of a few hundred milliseconds).
// - At most maxConnections connections are open; a new one beyond that closes the connection
//   that has waited longest for a request head (idle keep-alive ones first by age), or itself
//   when every other connection is busy with a body or a reply.
// - "Expect: 100-continue" is answered; bodies are de-chunked and handed on piece by piece as
//   they arrive, never held whole in memory. A body over maxBodyBytes stops being handed on and
//   the handler settles its reply at once (onEnd with ERROR_FILE_TOO_LARGE); the rest of the
//   body is then read and dropped, so that a client still sending reads the reply instead of a
//   reset, and the reply goes out when the body has ended. The drain is bounded: at most
//   maxBodyBytes more (a body announced larger than twice the limit, or announced over it with
//   "Expect: 100-continue", gets its reply at once without being read, and the connection
//   closes), within drainTime of the reply being settled. One chunk announced larger than
//   maxBodyBytes ends the request at once with 413 and the connection closes.
// - A response is framed with Content-Length; keep-alive follows the client. The reason phrase
//   on the wire is libmicrohttpd's standard one for the status code.
//
// Threads: libmicrohttpd serves each bound address with a small pool of threads, each polling
// its connections with epoll. Handler calls for different connections run at the same time on
// different threads; the calls for one request come one after the other on one thread. A
// handler call must not wait for the network or for another request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httpapi {

using ULONG = unsigned long;  // results are Windows error codes; print them with "%lu"

constexpr ULONG NO_ERROR = 0;
constexpr ULONG ERROR_ACCESS_DENIED = 5;        // binding the port is not allowed
constexpr ULONG ERROR_INVALID_HANDLE = 6;       // null queue handle
constexpr ULONG ERROR_NOT_ENOUGH_MEMORY = 8;    // libmicrohttpd could not start
constexpr ULONG ERROR_SHARING_VIOLATION = 32;   // the port is in use
constexpr ULONG ERROR_INVALID_PARAMETER = 87;   // bad prefix or limits, no handler
constexpr ULONG ERROR_ALREADY_EXISTS = 183;     // the queue already has its prefix
constexpr ULONG ERROR_FILE_TOO_LARGE = 223;     // the request body exceeds maxBodyBytes
constexpr ULONG ERROR_OPERATION_ABORTED = 995;  // the queue was shut down

struct HTTPAPI_VERSION {
    unsigned short major;
    unsigned short minor;
};
constexpr HTTPAPI_VERSION HTTPAPI_VERSION_1{1, 0};
constexpr ULONG HTTP_INITIALIZE_SERVER = 0x1;

constexpr unsigned short kDefaultHttpPort = 9123;

using HttpRequestId = std::uint64_t;

class HttpRequestQueue;
using HttpQueueHandle = HttpRequestQueue*;

enum class HttpVerb { Unknown, Options, Get, Head, Post, Put, Delete, Trace, Connect, Patch };

// Set in HttpRequest::flags when an entity body follows (Content-Length > 0 or chunked).
constexpr ULONG HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS = 0x1;

// One received request head. All texts are the bytes as the client sent them (nothing is
// decoded).
struct HttpRequest {
    HttpRequestId requestId = 0;  // unique within the queue
    ULONG flags = 0;
    HttpVerb verb = HttpVerb::Unknown;
    std::string verbText;               // the method token as sent, e.g. "GET" or "get"
    std::string rawUrl;                 // the request target as sent, e.g. "/server/?k1=a&k2=b"
    std::string absPath;                // its path part, e.g. "/server/"
    std::string queryString;            // its query with the leading "?", e.g. "?k1=a&k2=b"; "" if none
    std::string fullUrl;                // "http://" + Host (or the bound address) + absPath + queryString
    std::optional<std::string> host;    // the header of each name, when present (Host is unique)
    std::optional<std::string> origin;  // the first one of its name
    std::optional<std::string> contentLength;
    std::optional<std::string> expect;
    std::optional<std::string> transferEncoding;
    // The authority of a target in absolute form ("http://<authority>/path"), as sent.
    std::optional<std::string> targetAuthority;
    std::uint64_t declaredLength = 0;  // Content-Length when the body is not chunked
};

struct HttpResponse {
    unsigned short statusCode = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    std::string body;
};

// Takes the body of one request and gives its reply. Destroyed when the request is over,
// answered or not (the client left, a deadline passed, or the queue was shut down).
class HttpBodyReceiver {
public:
    virtual ~HttpBodyReceiver() = default;
    // The next piece of the body (never empty). Returning false drops the rest unread.
    virtual bool onData(const char* data, std::size_t size) = 0;
    // The body has ended: NO_ERROR, or ERROR_FILE_TOO_LARGE when it is over maxBodyBytes (no
    // further pieces were handed on). Fills the reply; called at most once.
    virtual void onEnd(ULONG result, HttpResponse* response) = 0;
};

class HttpRequestHandler {
public:
    virtual ~HttpRequestHandler() = default;
    // A request head is complete. Either fill *response and return null: the reply goes out
    // at once and a body that follows is not read (the connection closes after the reply when
    // one was announced). Or return the receiver that takes the body and gives the reply.
    virtual std::unique_ptr<HttpBodyReceiver> onRequest(const HttpRequest& request, HttpResponse* response) = 0;
};

// Limits and deadlines of a queue; set them before HttpAddUrl.
struct HttpServerLimits {
    std::uint64_t maxBodyBytes = 256ull * 1024 * 1024;
    std::size_t maxRequestHeadBytes = 128 * 1024;    // per-connection memory: request line + headers
    unsigned maxConnections = 1024;                  // all bound addresses together
    std::chrono::milliseconds headerTime{5000};      // from the connection to a complete first request head
    std::chrono::milliseconds keepAliveTime{10000};  // from a reply to the next complete request head
    std::chrono::milliseconds bodyRateWindow{4000};  // a body must grow by the rate below in every window
    unsigned bodyMinBytesPerSecond = 4096;
    std::chrono::milliseconds replyTime{30000};  // from the end of a request to its reply taken by the client
    // From a body found over maxBodyBytes to the end of the part that is read and dropped.
    std::chrono::milliseconds drainTime{10000};
};

// Checks the version (1.0) and the server flag. Keeps no state.
ULONG HttpInitialize(HTTPAPI_VERSION version, ULONG flags, void* reserved = nullptr);
ULONG HttpTerminate(ULONG flags, void* reserved = nullptr);

// Creates a request queue that listens nowhere yet.
ULONG HttpCreateHttpHandle(HttpQueueHandle* queue, ULONG reserved = 0);

// Changes the limits; ERROR_ALREADY_EXISTS once the queue listens.
ULONG HttpSetServerLimits(HttpQueueHandle queue, const HttpServerLimits& limits);

// Sets the handler of every request; ERROR_ALREADY_EXISTS once the queue listens. The handler
// must live until HttpShutdownRequestQueue has returned.
ULONG HttpSetRequestHandler(HttpQueueHandle queue, HttpRequestHandler* handler);

// Registers the queue's one prefix, "http://<loopback name>[:port]/<path>/", and starts
// listening on the loopback addresses. Needs a handler.
ULONG HttpAddUrl(HttpQueueHandle queue, const char* urlPrefix, void* reserved = nullptr);

// The port the queue listens on (useful after a prefix with port 0).
ULONG HttpGetBoundPort(HttpQueueHandle queue, unsigned short* port);

// Stops listening and ends every connection; returns when no handler call runs any more and
// every receiver is destroyed. Idempotent; may be called from any thread but a handler's.
ULONG HttpShutdownRequestQueue(HttpQueueHandle queue);

// Shuts the queue down (if needed) and frees it.
ULONG HttpCloseRequestQueue(HttpQueueHandle queue);

}  // namespace httpapi
