#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/CCRef.h"

namespace cocos2d {
namespace network {

class HttpClient;
class HttpResponse;

// Called on the main thread when a request has ended (successfully or not).
using ccHttpRequestCallback = std::function<void(HttpClient* client, HttpResponse* response)>;
// Member-function form: (target->*selector)(client, response).
using SEL_HttpResponse = void (Ref::*)(HttpClient* client, HttpResponse* response);

// One outgoing request. Made and configured on the main thread; once sent, the client's worker
// reads it and no one changes it any more.
class HttpRequest : public Ref {
public:
    enum class Type { GET, POST, PUT, DELETE, UNKNOWN };

    HttpRequest() = default;
    ~HttpRequest() override = default;

    void setRequestType(Type type) { _type = type; }
    Type getRequestType() const { return _type; }
    void setUrl(const std::string& url) { _url = url; }
    const std::string& getUrl() const { return _url; }
    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getTag() const { return _tag; }
    void setRequestData(const char* data, size_t size) { _body.assign(data, data + size); }
    const std::vector<char>& getRequestData() const { return _body; }
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }

    // Where the body goes: memory (the default, an empty path) or a file. A file is written
    // to a temporary name beside it and renamed into place once the whole body has arrived;
    // any failure fails the request and leaves an existing file at the path untouched.
    void setStoragePath(const std::string& path) { _storagePath = path; }
    const std::string& getStoragePath() const { return _storagePath; }

    void setResponseCallback(const ccHttpRequestCallback& callback) { _callback = callback; }
    void setResponseCallback(Ref* target, SEL_HttpResponse selector);
    const ccHttpRequestCallback& getResponseCallback() const { return _callback; }

    // Identifies the requests of one owner, so that the owner can cancel only its own.
    void setOwner(const void* owner) { _owner = owner; }
    const void* getOwner() const { return _owner; }

    // A cancelled request ends as soon as the worker notices and its callback is never called.
    void cancel() { _cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return _cancelled.load(std::memory_order_acquire); }

private:
    Type _type = Type::GET;
    std::string _url;
    std::string _tag;
    std::vector<char> _body;
    std::vector<std::string> _headers;
    std::string _storagePath;
    ccHttpRequestCallback _callback;
    const void* _owner = nullptr;
    std::atomic<bool> _cancelled{false};
};

}  // namespace network
}  // namespace cocos2d
