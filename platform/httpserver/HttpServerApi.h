#pragma once

// A small HTTP server with the call shape of the Windows HTTP Server API 1.0 (server mode),
// built on libmicrohttpd. It exists so that the local browser-link server can be written as a
// pull-style loop on one thread:
//
//     using namespace httpapi;
//     HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER);
//     HttpQueueHandle queue = nullptr;
//     HttpCreateHttpHandle(&queue);
//     HttpAddUrl(queue, "http://localhost:9123/server/");     // binds 127.0.0.1 and [::1]
//
//     // listener thread:
//     for (;;) {
//         HttpRequest request;
//         ULONG rc = HttpReceiveHttpRequest(queue, &request);  // blocks
//         if (rc != NO_ERROR) break;                           // ERROR_OPERATION_ABORTED: stopped
//         char buffer[2048];
//         ULONG got = 0;
//         while (request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) {
//             rc = HttpReceiveRequestEntityBody(queue, request.requestId, buffer, sizeof buffer, &got);
//             if (rc == ERROR_HANDLE_EOF) break;               // whole body delivered
//             if (rc != NO_ERROR) break;                       // too large / client left / stopped
//             ... use got bytes ...
//         }
//         HttpResponse response;
//         response.statusCode = 200;
//         response.headers = {{"Content-Type", "application/json"}};
//         response.entityChunks = {{text.data(), text.size()}};
//         HttpSendHttpResponse(queue, request.requestId, &response);  // exactly one per request
//     }
//
//     // owner, to stop: wake and end the listener, then free the queue.
//     HttpShutdownRequestQueue(queue);   // blocked calls return ERROR_OPERATION_ABORTED
//     listener.join();
//     HttpCloseRequestQueue(queue);
//     HttpTerminate(HTTP_INITIALIZE_SERVER);
//
// What the server does by itself, before a request reaches the queue:
// - It listens on 127.0.0.1 and, when the system has it, [::1], on the port of the prefix
//   (9123 when the prefix names none; 0 picks a free port, see HttpGetBoundPort). Never on a
//   wildcard address. The prefix's host must be a loopback name: localhost, 127.0.0.1 or [::1].
//   The Host header is not checked here; that is the caller's job.
// - Requests whose path does not start with the registered path get 404 and never reach the
//   queue. Malformed requests (400), oversized request heads (431), unsupported HTTP versions
//   are answered by libmicrohttpd; connections beyond the limit, stalled clients (no progress
//   for the timeout) and aborted uploads end only their own connection.
// - "Expect: 100-continue" is answered; request bodies are de-chunked and streamed through a
//   small per-request buffer (the connection stops reading while the buffer is full), so an
//   upload is never held whole in memory.
// - A response is framed with Content-Length; keep-alive follows the client. The reason phrase
//   on the wire is libmicrohttpd's standard one for the status code (it has no way to send a
//   custom phrase); HttpResponse::reason is accepted and not sent.
//
// Threads: libmicrohttpd runs one internal polling thread per bound address. Requests are
// handed, in arrival order, to whichever thread calls HttpReceiveHttpRequest; the intended use
// is one listener thread handling one request at a time. Every request that was received must
// get exactly one HttpSendHttpResponse (whatever its result, the request id is used up
// afterwards); a request left unanswered keeps its connection open until shutdown.
// HttpShutdownRequestQueue may be called from any thread at any time. HttpCloseRequestQueue
// must come after every other call on the queue has returned (join the listener first).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httpapi {

using ULONG = unsigned long;  // results are Windows error codes; print them with "%lu"

constexpr ULONG NO_ERROR = 0;
constexpr ULONG ERROR_ACCESS_DENIED = 5;         // binding the port is not allowed
constexpr ULONG ERROR_INVALID_HANDLE = 6;        // null queue handle
constexpr ULONG ERROR_NOT_ENOUGH_MEMORY = 8;     // libmicrohttpd could not start
constexpr ULONG ERROR_SHARING_VIOLATION = 32;    // the port is in use
constexpr ULONG ERROR_HANDLE_EOF = 38;           // the request body has been delivered whole
constexpr ULONG ERROR_INVALID_PARAMETER = 87;    // bad prefix, unknown request id, bad header
constexpr ULONG ERROR_ALREADY_EXISTS = 183;      // the queue already has its prefix
constexpr ULONG ERROR_FILE_TOO_LARGE = 223;      // the request body exceeds maxBodyBytes
constexpr ULONG ERROR_OPERATION_ABORTED = 995;   // the queue was shut down
constexpr ULONG ERROR_CONNECTION_INVALID = 1229; // the client's connection has ended

struct HTTPAPI_VERSION {
    unsigned short major;
    unsigned short minor;
};
constexpr HTTPAPI_VERSION HTTPAPI_VERSION_1{1, 0};
constexpr ULONG HTTP_INITIALIZE_SERVER = 0x1;

constexpr unsigned short kDefaultHttpPort = 9123;

using HttpRequestId = std::uint64_t;
constexpr HttpRequestId HTTP_NULL_ID = 0;

class HttpRequestQueue;
using HttpQueueHandle = HttpRequestQueue*;

enum class HttpVerb { Unknown, Options, Get, Head, Post, Put, Delete, Trace, Connect, Patch };

// Set in HttpRequest::flags when an entity body follows (Content-Length > 0 or chunked).
constexpr ULONG HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS = 0x1;

// One received request. All texts are the bytes as the client sent them (nothing is decoded).
struct HttpRequest {
    HttpRequestId requestId = HTTP_NULL_ID;
    ULONG flags = 0;
    HttpVerb verb = HttpVerb::Unknown;
    std::string verbText;     // the method token as sent, e.g. "GET" or "get"
    std::string rawUrl;       // the request target as sent, e.g. "/server/?k1=a&k2=b"
    std::string absPath;      // its path part, e.g. "/server/"
    std::string queryString;  // its query with the leading "?", e.g. "?k1=a&k2=b"; "" if none
    std::string fullUrl;      // "http://" + Host (or the bound address) + absPath + queryString
    std::optional<std::string> host;           // the first header of each name, when present
    std::optional<std::string> origin;
    std::optional<std::string> contentLength;
    std::optional<std::string> expect;
    std::optional<std::string> transferEncoding;
};

// A piece of a response body, read from memory during the call.
struct HttpDataChunk {
    const void* data = nullptr;
    std::size_t length = 0;
};

struct HttpResponse {
    unsigned short statusCode = 200;
    std::string reason;  // not sent (see above)
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    std::vector<HttpDataChunk> entityChunks;                   // sent one after the other
};

// Limits of a queue; set them before HttpAddUrl.
struct HttpServerLimits {
    std::uint64_t maxBodyBytes = 256ull * 1024 * 1024;  // larger bodies: ERROR_FILE_TOO_LARGE
    std::size_t maxRequestHeadBytes = 128 * 1024;  // per-connection memory: request line + headers
    unsigned maxConnections = 32;                 // per bound address
    unsigned timeoutSeconds = 10;                 // a connection with no progress that long ends
};

// Checks the version (1.0) and the server flag. Keeps no state.
ULONG HttpInitialize(HTTPAPI_VERSION version, ULONG flags, void* reserved = nullptr);
ULONG HttpTerminate(ULONG flags, void* reserved = nullptr);

// Creates a request queue that listens nowhere yet.
ULONG HttpCreateHttpHandle(HttpQueueHandle* queue, ULONG reserved = 0);

// Changes the limits; ERROR_ALREADY_EXISTS once the queue listens.
ULONG HttpSetServerLimits(HttpQueueHandle queue, const HttpServerLimits& limits);

// Registers the queue's one prefix, "http://<loopback name>[:port]/<path>/", and starts
// listening on the loopback addresses.
ULONG HttpAddUrl(HttpQueueHandle queue, const char* urlPrefix, void* reserved = nullptr);

// The port the queue listens on (useful after a prefix with port 0).
ULONG HttpGetBoundPort(HttpQueueHandle queue, unsigned short* port);

// Waits for the next request and fills *request. ERROR_OPERATION_ABORTED after shutdown.
ULONG HttpReceiveHttpRequest(HttpQueueHandle queue, HttpRequest* request);

// Copies up to bufferLength bytes of the request body into buffer. NO_ERROR with at least one
// byte, or ERROR_HANDLE_EOF (no bytes) after the last piece, ERROR_FILE_TOO_LARGE when the body
// is over the limit (nothing more is delivered), ERROR_CONNECTION_INVALID when the client left
// before its body was complete, ERROR_OPERATION_ABORTED after shutdown. Waits for data.
ULONG HttpReceiveRequestEntityBody(HttpQueueHandle queue, HttpRequestId requestId, void* buffer,
                                   ULONG bufferLength, ULONG* bytesReturned);

// Sends the one response of a request (status, headers, body) and waits until it is queued on
// its connection. A reply to a request whose body was not read to its end goes out once the
// rest of the body has arrived (dropped unread); a body announced over maxBodyBytes is never
// read: the reply goes out and the connection closes. A chunked body that grows over the limit
// ends its connection at once (no reply can be sent). Results: ERROR_CONNECTION_INVALID when
// the client has left; ERROR_INVALID_PARAMETER for an unknown id or a header libmicrohttpd
// refuses (the client then gets 500); ERROR_OPERATION_ABORTED after shutdown.
ULONG HttpSendHttpResponse(HttpQueueHandle queue, HttpRequestId requestId,
                           const HttpResponse* response);

// Stops listening, ends every connection and makes all waiting and later calls return
// ERROR_OPERATION_ABORTED. Returns when libmicrohttpd's threads have ended. Idempotent.
ULONG HttpShutdownRequestQueue(HttpQueueHandle queue);

// Shuts the queue down (if needed) and frees it.
ULONG HttpCloseRequestQueue(HttpQueueHandle queue);

}  // namespace httpapi
