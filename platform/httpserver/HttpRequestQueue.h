#pragma once

// The object behind an HttpQueueHandle (see HttpServerApi.h for the contract).
//
// Everything a request needs happens inside libmicrohttpd's callbacks, on the thread that
// polls its connection: the head goes to the handler on the first access call, body pieces on
// the following ones. The reply is queued on the call right after the head for a request
// without a body, at the head itself for one answered before its announced body (libmicrohttpd
// then sends it and closes the connection unread), and at the end of the body otherwise (also
// when it was settled early and the rest of the body was drained). libmicrohttpd cannot queue a
// reply in the middle of a body; a refusal there (a chunk larger than the limit) is written to
// the socket directly, and the connection ends.
// Nothing waits for another connection. HttpConnectionWatch keeps the deadlines and the
// connection limit.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/httpserver/HttpServerApi.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace httpapi {

class HttpConnectionWatch;

class HttpRequestQueue {
public:
    HttpRequestQueue();
    ~HttpRequestQueue();
    HttpRequestQueue(const HttpRequestQueue&) = delete;
    HttpRequestQueue& operator=(const HttpRequestQueue&) = delete;

    ULONG setLimits(const HttpServerLimits& limits);
    ULONG setHandler(HttpRequestHandler* handler);
    ULONG addUrl(const char* urlPrefix);
    ULONG boundPort(unsigned short* port);
    void shutdown();

    // State of one request, owned by libmicrohttpd's request context.
    struct Pending;

    // libmicrohttpd callbacks (public only so that the C trampolines can reach them).
    void* onUriLog(const char* uri);
    bool onAccess(MHD_Connection* connection, const char* method, const char* version, const char* uploadData,
                  std::size_t* uploadDataSize, void** requestContext);
    void onCompleted(MHD_Connection* connection, void** requestContext, bool completedOk);
    void onConnectionStarted(MHD_Connection* connection, void** socketContext);
    void onConnectionClosed(void** socketContext);

private:
    void fillRequest(Pending& pending, MHD_Connection* connection, const char* method);
    bool queueReply(MHD_Connection* connection, const HttpResponse& reply);
    // The reply is settled; the rest of the body is read and dropped (Phase::Drain).
    static void startDrain(Pending& pending);

    std::mutex mutex_;  // guards the set-up fields below; callbacks read them after the start
    HttpServerLimits limits_;
    HttpRequestHandler* handler_ = nullptr;
    std::unique_ptr<HttpConnectionWatch> watch_;
    std::vector<MHD_Daemon*> daemons_;
    std::string pathPrefix_;  // e.g. "/server/"
    unsigned short port_ = 0;
    bool listening_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<HttpRequestId> nextId_{1};
    std::once_flag shutdownOnce_;
};

}  // namespace httpapi
