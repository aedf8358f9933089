#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"

namespace cocos2d {
namespace network {

// The engine's HTTP client on libcurl. One worker thread runs every transfer (several at once);
// completions reach the callbacks on the main thread through MainThread::post, in the order in
// which the transfers end. Only http and https are used; TLS peers and host names are verified.
//
// Requests are sent and cancelled on the main thread. A cancelled request (cancel(), its
// owner's cancelRequestsFor, or destroyInstance) never reaches its callback.
class HttpClient {
public:
    static HttpClient* getInstance();
    // Cancels every request, ends the worker and deletes the client. Main thread.
    static void destroyInstance();
    static bool hasInstance();

    // Bytes received so far by the transfer most recently under way; written by the worker,
    // read anywhere. Users reset it to 0 before a request.
    static std::atomic<double> ffDownloaded;

    // Both start the transfer at once (no request waits behind another). The client keeps a
    // reference to the request until its completion has been delivered or dropped.
    void send(HttpRequest* request);
    void sendImmediate(HttpRequest* request);

    // Cancels the requests whose owner is `owner`; returns how many were still under way.
    int cancelRequestsFor(const void* owner);
    // Requests sent and neither delivered nor dropped yet.
    int getPendingCount() const;

    void setTimeoutForConnect(int seconds) { _connectTimeout = seconds; }
    int getTimeoutForConnect() const { return _connectTimeout; }
    // A transfer that receives nothing for this long fails.
    void setTimeoutForRead(int seconds) { _readTimeout = seconds; }
    int getTimeoutForRead() const { return _readTimeout; }

    struct Transfer;

private:
    HttpClient();
    ~HttpClient();
    void workerLoop();
    void deliver(const std::shared_ptr<Transfer>& transfer);

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<Transfer>> _incoming;  // sent, not yet picked up by the worker
    std::vector<std::shared_ptr<Transfer>> _live;     // sent and not yet delivered (main thread)
    bool _stop = false;
    void* _multi = nullptr;  // CURLM*, worker-owned except for wake-ups
    std::thread _worker;
    int _connectTimeout = 30;
    int _readTimeout = 60;
};

}  // namespace network
}  // namespace cocos2d
