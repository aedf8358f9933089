#include "platform/httpserver/HttpServerApi.h"

#include "platform/httpserver/HttpRequestQueue.h"

#include <new>

namespace httpapi {

ULONG HttpInitialize(HTTPAPI_VERSION version, ULONG flags, void* /*reserved*/) {
    if (version.major != 1 || version.minor != 0 || flags != HTTP_INITIALIZE_SERVER)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

ULONG HttpTerminate(ULONG flags, void* /*reserved*/) {
    return flags == HTTP_INITIALIZE_SERVER ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

ULONG HttpCreateHttpHandle(HttpQueueHandle* queue, ULONG /*reserved*/) {
    if (queue == nullptr) return ERROR_INVALID_PARAMETER;
    *queue = new (std::nothrow) HttpRequestQueue();
    return *queue != nullptr ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

ULONG HttpSetServerLimits(HttpQueueHandle queue, const HttpServerLimits& limits) {
    return queue != nullptr ? queue->setLimits(limits) : ERROR_INVALID_HANDLE;
}

ULONG HttpAddUrl(HttpQueueHandle queue, const char* urlPrefix, void* /*reserved*/) {
    return queue != nullptr ? queue->addUrl(urlPrefix) : ERROR_INVALID_HANDLE;
}

ULONG HttpGetBoundPort(HttpQueueHandle queue, unsigned short* port) {
    return queue != nullptr ? queue->boundPort(port) : ERROR_INVALID_HANDLE;
}

ULONG HttpReceiveHttpRequest(HttpQueueHandle queue, HttpRequest* request) {
    return queue != nullptr ? queue->receiveRequest(request) : ERROR_INVALID_HANDLE;
}

ULONG HttpReceiveRequestEntityBody(HttpQueueHandle queue, HttpRequestId requestId, void* buffer,
                                   ULONG bufferLength, ULONG* bytesReturned) {
    return queue != nullptr ? queue->receiveBody(requestId, buffer, bufferLength, bytesReturned)
                            : ERROR_INVALID_HANDLE;
}

ULONG HttpSendHttpResponse(HttpQueueHandle queue, HttpRequestId requestId,
                           const HttpResponse* response) {
    if (queue == nullptr) return ERROR_INVALID_HANDLE;
    if (response == nullptr) return ERROR_INVALID_PARAMETER;
    return queue->sendResponse(requestId, *response);
}

ULONG HttpShutdownRequestQueue(HttpQueueHandle queue) {
    if (queue == nullptr) return ERROR_INVALID_HANDLE;
    queue->shutdown();
    return NO_ERROR;
}

ULONG HttpCloseRequestQueue(HttpQueueHandle queue) {
    if (queue == nullptr) return ERROR_INVALID_HANDLE;
    delete queue;  // shuts down first
    return NO_ERROR;
}

}  // namespace httpapi
