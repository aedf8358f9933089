#pragma once

// The object behind an HttpQueueHandle (see HttpServerApi.h for the contract).
//
// libmicrohttpd's polling threads and the caller's listener thread meet here under one mutex.
// A request's connection is suspended whenever the polling thread must wait for the listener
// (body buffer full, body over the limit, request complete and no reply yet). Replies are only
// ever queued by the polling thread, inside an access call without upload data; the listener
// hands its reply over and resumes the connection. Only the side that clears `suspended` under
// the mutex may resume a connection; while it does so outside the mutex, `mhdCallsInFlight_`
// keeps shutdown from stopping the daemons under it.

#include "platform/httpserver/HttpServerApi.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace httpapi {

class HttpRequestQueue {
public:
    HttpRequestQueue() = default;
    ~HttpRequestQueue();
    HttpRequestQueue(const HttpRequestQueue&) = delete;
    HttpRequestQueue& operator=(const HttpRequestQueue&) = delete;

    ULONG setLimits(const HttpServerLimits& limits);
    ULONG addUrl(const char* urlPrefix);
    ULONG boundPort(unsigned short* port);
    ULONG receiveRequest(HttpRequest* request);
    ULONG receiveBody(HttpRequestId id, void* buffer, ULONG length, ULONG* bytesReturned);
    ULONG sendResponse(HttpRequestId id, const HttpResponse& response);
    void shutdown();

    // State of one request, shared by the polling thread and the listener.
    struct Pending;

    // libmicrohttpd callbacks (public only so that the C trampolines can reach them).
    void* onUriLog(const char* uri, MHD_Connection* connection);
    int onAccess(MHD_Connection* connection, const char* method, const char* uploadData,
                 std::size_t* uploadDataSize, void** requestContext);
    void onCompleted(void** requestContext);

private:
    enum class Suspension;

    void suspendFromHandler(std::unique_lock<std::mutex>& lock, Pending& pending,
                            Suspension reason);
    bool takeSuspended(Pending& pending);   // under mutex_: clears `suspended`, counts the call
    void finishMhdCall();                   // after the MHD calls that followed takeSuspended
    void fillRequest(Pending& pending, MHD_Connection* connection, const char* method);

    std::mutex mutex_;
    std::condition_variable changed_;  // any state change the listener or shutdown waits for
    HttpServerLimits limits_;
    std::vector<MHD_Daemon*> daemons_;
    std::string pathPrefix_;           // e.g. "/server/"
    unsigned short port_ = 0;
    bool listening_ = false;
    bool stopping_ = false;
    int mhdCallsInFlight_ = 0;
    HttpRequestId nextId_ = 1;
    std::deque<std::shared_ptr<Pending>> arrived_;                        // not yet received
    std::unordered_map<HttpRequestId, std::shared_ptr<Pending>> handed_;  // received, unanswered
    std::unordered_set<Pending*> live_;  // every request whose connection is still open

    std::once_flag shutdownOnce_;
};

}  // namespace httpapi
