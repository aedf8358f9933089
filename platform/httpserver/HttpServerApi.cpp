/*
 * Maps the C-style calls onto HttpRequestQueue, whose pointer is the handle itself. There is no
 * global state: HttpInitialize and HttpTerminate only check their arguments. Calls that take an
 * existing queue answer a null handle with ERROR_INVALID_HANDLE, and the caller owns the queue
 * from HttpCreateHttpHandle until HttpCloseRequestQueue.
 */
#include "platform/httpserver/HttpServerApi.h"

#include <new>

#include "platform/httpserver/HttpRequestQueue.h"

namespace httpapi {

ULONG HttpInitialize(HTTPAPI_VERSION version, ULONG flags, void* /*reserved*/) {
    if (version.major != 1 || version.minor != 0 || flags != HTTP_INITIALIZE_SERVER) return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

ULONG HttpTerminate(ULONG flags, void* /*reserved*/) {
    return flags == HTTP_INITIALIZE_SERVER ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

ULONG HttpCreateHttpHandle(HttpQueueHandle* queue, ULONG /*reserved*/) {
    // The nothrow allocation turns lack of memory into a null handle and an error code instead of
    // an exception.
    if (queue == nullptr) return ERROR_INVALID_PARAMETER;
    *queue = new (std::nothrow) HttpRequestQueue();
    return *queue != nullptr ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

ULONG HttpSetServerLimits(HttpQueueHandle queue, const HttpServerLimits& limits) {
    return queue != nullptr ? queue->setLimits(limits) : ERROR_INVALID_HANDLE;
}

ULONG HttpSetRequestHandler(HttpQueueHandle queue, HttpRequestHandler* handler) {
    return queue != nullptr ? queue->setHandler(handler) : ERROR_INVALID_HANDLE;
}

ULONG HttpAddUrl(HttpQueueHandle queue, const char* urlPrefix, void* /*reserved*/) {
    return queue != nullptr ? queue->addUrl(urlPrefix) : ERROR_INVALID_HANDLE;
}

ULONG HttpGetBoundPort(HttpQueueHandle queue, unsigned short* port) {
    return queue != nullptr ? queue->boundPort(port) : ERROR_INVALID_HANDLE;
}

ULONG HttpShutdownRequestQueue(HttpQueueHandle queue) {
    if (queue == nullptr) return ERROR_INVALID_HANDLE;
    queue->shutdown();
    return NO_ERROR;
}

ULONG HttpCloseRequestQueue(HttpQueueHandle queue) {
    if (queue == nullptr) return ERROR_INVALID_HANDLE;
    // The handle dangles afterwards, so this must be the last call made with it.
    delete queue;  // shuts down first
    return NO_ERROR;
}

}  // namespace httpapi
