#pragma once

#include <string>
#include <vector>

#include "engine/CCRef.h"

namespace cocos2d {
namespace network {

class HttpRequest;

// The answer to one request. The client makes it on the main thread when the request is sent;
// the worker fills it; the callback receives it on the main thread.
class HttpResponse : public Ref {
public:
    // Retains the request.
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _request; }
    // True when the transfer completed (whatever the HTTP status) and, for a request with a
    // storage path, the file was stored.
    bool isSucceed() const { return _succeed; }
    long getResponseCode() const { return _responseCode; }
    // The body kept in memory (empty for a request with a storage path). The receiver may take
    // the bytes by swapping the vector.
    std::vector<char>* getResponseData() { return &_data; }
    std::vector<char>* getResponseHeader() { return &_header; }
    const char* getErrorBuffer() const { return _error.c_str(); }
    // Bytes received (in memory or written to the file).
    size_t getReceivedBytes() const { return _received; }

    void setSucceed(bool succeed) { _succeed = succeed; }
    void setResponseCode(long code) { _responseCode = code; }
    void setErrorBuffer(const std::string& text) { _error = text; }
    void setReceivedBytes(size_t n) { _received = n; }

private:
    HttpRequest* _request;
    bool _succeed = false;
    long _responseCode = 0;
    std::vector<char> _data;
    std::vector<char> _header;
    std::string _error;
    size_t _received = 0;
};

}  // namespace network
}  // namespace cocos2d
