/*
 * Runs HTTP transfers on one worker thread with libcurl's multi interface and hands the results
 * back on the main thread. sendImmediate puts a Transfer into _live and _incoming under _mutex and
 * wakes the worker; workerLoop sets it up, drives it, fills the response and posts it to deliver.
 * deliver takes the transfer out of _live, calls the callback unless the request was cancelled,
 * and releases the references. _live remains the record of what is outstanding, so destroying the
 * client can release transfers whose completion was not delivered.
 */
#include "engine/network/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/CCLog.h"
#include "engine/MainThread.h"
#include "platform/os/AtomicFileWriter.h"

namespace cocos2d {
namespace network {

std::atomic<double> HttpClient::ffDownloaded{0.0};

namespace {
HttpClient* instance = nullptr;
std::once_flag curlInit;
}  // namespace

// One transfer: the request and its response (references owned by the main thread), the easy
// handle and the temporary file (owned by the worker while the transfer runs).
struct HttpClient::Transfer {
    HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    // Main thread only: set when the completion must not reach the callback.
    bool dropped = false;

    // Worker only.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // The stored body, written whole or not at all (readable by this user only).
    nuvos::AtomicFileWriter file;
    std::string writeError;
    size_t received = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    // Main thread: gives back the references taken when the request was sent.
    void releaseRefs() {
        // Setting both pointers to null lets this run twice: the destructor calls it again after
        // deliver or ~HttpClient already has.
        if (response) response->release();
        if (request) request->release();
        response = nullptr;
        request = nullptr;
    }
    ~Transfer() { releaseRefs(); }
};

namespace {

// Returning anything other than n makes libcurl end the transfer with a write error, so 0 serves
// both for a cancelled request and for a failed file write. The body goes to the file when one is
// open and otherwise into the response's vector.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpClient::Transfer*>(user);
    const size_t n = size * count;
    if (t->request->isCancelled()) return 0;
    if (t->file.isOpen()) {
        if (!t->file.write(data, n)) {
            t->writeError = std::string("Error writing ") + t->request->getStoragePath() + ": " + t->file.errorText();
            return 0;
        }
    } else {
        std::vector<char>* out = t->response->getResponseData();
        out->insert(out->end(), data, data + n);
    }
    t->received += n;
    // This is the transfer's running total, not the size of the chunk: chunks of 1000 and 500
    // bytes store 1000, then 1500.
    HttpClient::ffDownloaded.store(static_cast<double>(t->received), std::memory_order_relaxed);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpClient::Transfer*>(user);
    std::vector<char>* out = t->response->getResponseHeader();
    out->insert(out->end(), data, data + size * count);
    return size * count;
}

// A non-zero result aborts the transfer. libcurl also calls this while no data arrives, so a
// cancelled request ends even when the server is silent and onBody is not reached.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<HttpClient::Transfer*>(user);
    return t->request->isCancelled() ? 1 : 0;
}

// Prepares the easy handle and, for a stored body, the temporary file. False (with the error
// text in the response) when the transfer cannot start.
bool setUp(HttpClient::Transfer* t, int connectTimeout, int readTimeout) {
    HttpRequest* r = t->request;
    if (!r->getStoragePath().empty() && !t->file.open(r->getStoragePath(), 0600)) {
        t->response->setErrorBuffer(std::string("Cannot create ") + t->file.writtenPath() + ": " + t->file.errorText());
        return false;
    }
    t->easy = curl_easy_init();
    if (!t->easy) {
        t->response->setErrorBuffer("curl_easy_init failed");
        return false;
    }
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, r->getUrl().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
    // Fewer than 1 byte per second for readTimeout seconds ends the transfer. With the default of
    // 60, a download may last for hours while data keeps coming, but fails after about a minute of
    // silence.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(readTimeout));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    // libcurl keeps the pointer to this list and does not copy it, so cleanUp frees it only after
    // the easy handle is gone.
    for (const std::string& h : r->getHeaders()) t->headers = curl_slist_append(t->headers, h.c_str());
    if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    const std::vector<char>& body = r->getRequestData();
    switch (r->getRequestType()) {
        case HttpRequest::Type::GET:
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            break;
        case HttpRequest::Type::POST:
            // The size is given explicitly, so a body with zero bytes in it is sent whole. libcurl
            // does not copy the body: it reads the request's vector, which the reference held by
            // the Transfer keeps alive.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
            break;
        case HttpRequest::Type::PUT:
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
            break;
        case HttpRequest::Type::DELETE:
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        case HttpRequest::Type::UNKNOWN:
            t->response->setErrorBuffer("Unknown request type");
            return false;
    }
    return true;
}

// With publish true the file is committed to the storage path, otherwise it is discarded. A failed
// commit turns a transfer that had succeeded into a failure, so complete sets the success flag
// before calling this.
void closeFile(HttpClient::Transfer* t, bool publish) {
    if (!t->file.isOpen()) return;
    if (!publish) {
        t->file.abandon();
        return;
    }
    if (!t->file.commit()) {
        t->response->setErrorBuffer(std::string("Cannot store ") + t->request->getStoragePath() + ": " +
                                    t->file.errorText());
        t->response->setSucceed(false);
    }
}

void cleanUp(CURLM* multi, HttpClient::Transfer* t) {
    if (t->easy) {
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
    }
    if (t->headers) curl_slist_free_all(t->headers);
    t->headers = nullptr;
}

// Fills the response from the finished transfer; publishes or removes the stored file.
void complete(HttpClient::Transfer* t, CURLcode code) {
    HttpResponse* resp = t->response;
    long status = 0;
    if (t->easy) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    resp->setResponseCode(status);
    resp->setReceivedBytes(t->received);
    // libcurl's result says nothing about the HTTP status here: a 404 kept in memory still
    // succeeds with response code 404, while the same 404 for a stored file fails.
    bool ok = code == CURLE_OK;
    if (!ok) {
        if (!t->writeError.empty())
            resp->setErrorBuffer(t->writeError);
        else
            resp->setErrorBuffer(t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code));
    } else if (t->file.isOpen() && (status < 200 || status >= 300)) {
        // An error page is never stored in place of the file.
        ok = false;
        resp->setErrorBuffer("HTTP status " + std::to_string(status) + ": nothing stored");
    }
    resp->setSucceed(ok);
    closeFile(t, ok);
}

}  // namespace

HttpClient* HttpClient::getInstance() {
    if (!instance) {
        std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        instance = new HttpClient();
    }
    return instance;
}

bool HttpClient::hasInstance() { return instance != nullptr; }

void HttpClient::destroyInstance() {
    HttpClient* c = instance;
    // The pointer becomes null before the client is deleted, so completions still queued for the
    // main thread find no client and skip deliver.
    instance = nullptr;
    delete c;
}

HttpClient::HttpClient() {
    _multi = curl_multi_init();
    _worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "nuv-http-client");
        workerLoop();
    });
}

// The worker is stopped, woken from whichever wait it is in and joined before the multi handle is
// destroyed, since it uses that handle until it ends. What is left in _live is then released here
// without a callback.
HttpClient::~HttpClient() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
        for (auto& t : _live) t->request->cancel();
    }
    _wake.notify_all();
    if (_multi) curl_multi_wakeup(static_cast<CURLM*>(_multi));
    if (_worker.joinable()) _worker.join();
    if (_multi) curl_multi_cleanup(static_cast<CURLM*>(_multi));
    std::vector<std::shared_ptr<Transfer>> live;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        live.swap(_live);
        _incoming.clear();
    }
    for (auto& t : live) {
        t->dropped = true;
        t->releaseRefs();
    }
}

void HttpClient::send(HttpRequest* request) { sendImmediate(request); }

void HttpClient::sendImmediate(HttpRequest* request) {
    if (!request) return;
    auto t = std::make_shared<Transfer>();
    request->retain();
    t->request = request;
    t->response = new HttpResponse(request);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _live.push_back(t);
        _incoming.push_back(t);
    }
    // An idle worker sleeps on _wake and a busy one in curl_multi_poll, so both are signalled;
    // otherwise a new request could wait up to 100 ms for the poll to end.
    _wake.notify_all();
    if (_multi) curl_multi_wakeup(static_cast<CURLM*>(_multi));
}

int HttpClient::cancelRequestsFor(const void* owner) {
    int n = 0;
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& t : _live) {
        if (t->request && t->request->getOwner() == owner && !t->dropped) {
            t->request->cancel();
            t->dropped = true;
            ++n;
        }
    }
    return n;
}

int HttpClient::getPendingCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    int n = 0;
    for (auto& t : _live)
        if (!t->dropped) ++n;
    return n;
}

void HttpClient::deliver(const std::shared_ptr<Transfer>& t) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = std::find(_live.begin(), _live.end(), t);
        if (it == _live.end()) return;  // the client let go of it already
        // The transfer is removed before the callback runs, and the lock is let go, so the
        // callback can send, cancel or count requests without blocking on _mutex.
        _live.erase(it);
    }
    if (!t->dropped && !t->request->isCancelled()) {
        const ccHttpRequestCallback& cb = t->request->getResponseCallback();
        if (cb) cb(this, t->response);
    }
    t->releaseRefs();
}

void HttpClient::workerLoop() {
    CURLM* multi = static_cast<CURLM*>(_multi);
    std::vector<std::shared_ptr<Transfer>> active;
    auto finish = [&](std::shared_ptr<Transfer> t) {
        cleanUp(multi, t.get());
        // The posted task holds the only worker-side reference, so the transfer's references are
        // always given back on the main thread.
        MainThread::post([t = std::move(t)] {
            // The client may be gone or replaced by another one by now; a new client does not find
            // t in its _live, and deliver returns.
            if (HttpClient* c = instance) c->deliver(t);
        });
    };
    for (;;) {
        std::deque<std::shared_ptr<Transfer>> fresh;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [&] { return _stop || !_incoming.empty() || !active.empty(); });
            if (_stop) break;
            fresh.swap(_incoming);
        }
        for (auto& t : fresh) {
            if (!t->request->isCancelled() && setUp(t.get(), _connectTimeout, _readTimeout) &&
                curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
                active.push_back(std::move(t));
                continue;
            }
            t->response->setSucceed(false);
            if (!*t->response->getErrorBuffer()) t->response->setErrorBuffer("The request was cancelled");
            closeFile(t.get(), false);
            finish(std::move(t));
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            auto it = std::find_if(active.begin(), active.end(), [&](auto& p) { return p.get() == raw; });
            if (it == active.end()) continue;
            std::shared_ptr<Transfer> t = std::move(*it);
            active.erase(it);
            // complete reads the status from the easy handle and finish destroys that handle,
            // after which msg is no longer valid, so this order is needed.
            complete(t.get(), msg->data.result);
            finish(std::move(t));
        }
        // Waits for socket activity, a wake-up or 100 ms; the limit bounds how long a cancel,
        // which wakes nothing, can go unnoticed.
        if (!active.empty()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    // On stop, unfinished transfers give up their handles and temporary files here but are not
    // posted. _live still owns them, so their references are released on the thread that destroys
    // the client.
    for (auto& t : active) {
        cleanUp(multi, t.get());
        closeFile(t.get(), false);
    }
}

}  // namespace network
}  // namespace cocos2d
