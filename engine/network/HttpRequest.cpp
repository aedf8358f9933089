/*
 * Adapts a target and member function to the request's ordinary callback, and makes a response
 * hold a reference to its request for its whole life.
 */
#include "engine/network/HttpRequest.h"

#include "engine/network/HttpResponse.h"

namespace cocos2d {
namespace network {

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector) {
    if (!target || !selector) {
        _callback = nullptr;
        return;
    }
    // The target is not retained, so it must outlive the request or cancel it first.
    _callback = [target, selector](HttpClient* client, HttpResponse* response) {
        (target->*selector)(client, response);
    };
}

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {
    if (_request) _request->retain();
}

HttpResponse::~HttpResponse() {
    if (_request) _request->release();
}

}  // namespace network
}  // namespace cocos2d
