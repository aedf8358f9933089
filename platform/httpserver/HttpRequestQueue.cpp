#include "platform/httpserver/HttpRequestQueue.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace httpapi {

namespace {

// Unread body bytes a request may hold before its connection stops reading, and the level at
// which reading starts again.
constexpr std::size_t kBodyHighWater = 256 * 1024;
constexpr std::size_t kBodyLowWater = 64 * 1024;

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

HttpVerb verbFromText(const char* method) {
    static const struct {
        const char* text;
        HttpVerb verb;
    } kVerbs[] = {{"GET", HttpVerb::Get},         {"POST", HttpVerb::Post},
                  {"HEAD", HttpVerb::Head},       {"PUT", HttpVerb::Put},
                  {"DELETE", HttpVerb::Delete},   {"OPTIONS", HttpVerb::Options},
                  {"TRACE", HttpVerb::Trace},     {"CONNECT", HttpVerb::Connect},
                  {"PATCH", HttpVerb::Patch}};
    for (const auto& v : kVerbs)
        if (std::strcmp(method, v.text) == 0) return v.verb;
    return HttpVerb::Unknown;
}

std::optional<std::string> headerValue(MHD_Connection* connection, const char* name) {
    const char* value = nullptr;
    std::size_t size = 0;
    if (MHD_lookup_connection_value_n(connection, MHD_HEADER_KIND, name, std::strlen(name), &value,
                                      &size) != MHD_YES ||
        value == nullptr)
        return std::nullopt;
    return std::string(value, size);  // keeps bytes after an embedded NUL
}

// Parses "http://<loopback name>[:port]/<path>/".
bool parsePrefix(const char* prefix, unsigned short* port, std::string* path) {
    if (prefix == nullptr) return false;
    std::string text(prefix);
    const std::string scheme = "http://";
    if (!startsWithNoCase(text, scheme)) return false;
    std::size_t pos = scheme.size();
    std::size_t hostEnd;
    if (pos < text.size() && text[pos] == '[') {
        hostEnd = text.find(']', pos);
        if (hostEnd == std::string::npos) return false;
        ++hostEnd;
    } else {
        hostEnd = text.find_first_of(":/", pos);
        if (hostEnd == std::string::npos) return false;
    }
    const std::string host = text.substr(pos, hostEnd - pos);
    if (!equalsNoCase(host, "localhost") && host != "127.0.0.1" && host != "[::1]") return false;
    pos = hostEnd;
    unsigned long number = kDefaultHttpPort;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        std::size_t digits = 0;
        number = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 6) {
            number = number * 10 + static_cast<unsigned long>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || number > 65535) return false;
    }
    *path = text.substr(pos);
    if (path->empty() || path->front() != '/' || path->back() != '/') return false;
    *port = static_cast<unsigned short>(number);
    return true;
}

// A listening socket on 127.0.0.1 or ::1. Returns -1 and sets *error (errno) on failure.
int listenOnLoopback(int family, unsigned short port, int* error) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (family == AF_INET6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(port);
        addr.sin6_addr = in6addr_loopback;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0 || ::listen(fd, 64) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

unsigned short localPort(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

ULONG bindErrorCode(int error) {
    if (error == EADDRINUSE) return ERROR_SHARING_VIOLATION;
    if (error == EACCES || error == EPERM) return ERROR_ACCESS_DENIED;
    if (error == ENOMEM || error == ENOBUFS || error == EMFILE || error == ENFILE)
        return ERROR_NOT_ENOUGH_MEMORY;
    return ERROR_INVALID_PARAMETER;
}

// libmicrohttpd entry points.
void* uriLogTrampoline(void* cls, const char* uri, MHD_Connection* connection) {
    return static_cast<HttpRequestQueue*>(cls)->onUriLog(uri, connection);
}

MHD_Result accessTrampoline(void* cls, MHD_Connection* connection, const char* /*url*/,
                            const char* method, const char* /*version*/, const char* uploadData,
                            std::size_t* uploadDataSize, void** requestContext) {
    return static_cast<HttpRequestQueue*>(cls)->onAccess(connection, method, uploadData,
                                                         uploadDataSize, requestContext) != 0
               ? MHD_YES
               : MHD_NO;
}

void completedTrampoline(void* cls, MHD_Connection* /*connection*/, void** requestContext,
                         MHD_RequestTerminationCode /*code*/) {
    static_cast<HttpRequestQueue*>(cls)->onCompleted(requestContext);
}

MHD_Response* emptyResponse() {
    return MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
}

}  // namespace

enum class HttpRequestQueue::Suspension { None, Backpressure, OverLimit, AwaitReply };

struct HttpRequestQueue::Pending {
    ~Pending() {
        if (reply != nullptr) MHD_destroy_response(reply);
    }
    std::string rawUri;
    MHD_Connection* connection = nullptr;
    HttpRequest request;
    bool started = false;        // the first access call has been seen
    bool outsidePrefix = false;  // answered 404 by the server itself
    MHD_Response* reply = nullptr;  // handed over by the listener, queued by the polling thread
    unsigned int replyStatus = 0;
    bool replyQueued = false;
    bool overLimit = false;
    bool bodyComplete = false;
    bool gone = false;           // the connection has ended
    bool suspended = false;
    Suspension suspendedFor = Suspension::None;
    std::uint64_t declaredLength = 0;
    bool chunked = false;
    std::uint64_t bodyTotal = 0;  // received, including bytes dropped after an early reply
    std::vector<char> body;       // unread bytes are body[bodyRead..]
    std::size_t bodyRead = 0;
};

HttpRequestQueue::~HttpRequestQueue() { shutdown(); }

ULONG HttpRequestQueue::setLimits(const HttpServerLimits& limits) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return ERROR_OPERATION_ABORTED;
    if (listening_) return ERROR_ALREADY_EXISTS;
    if (limits.maxConnections == 0 || limits.timeoutSeconds == 0 || limits.maxRequestHeadBytes < 1024)
        return ERROR_INVALID_PARAMETER;
    limits_ = limits;
    return NO_ERROR;
}

ULONG HttpRequestQueue::addUrl(const char* urlPrefix) {
    unsigned short port = 0;
    std::string path;
    if (!parsePrefix(urlPrefix, &port, &path)) return ERROR_INVALID_PARAMETER;
    HttpServerLimits limits;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return ERROR_OPERATION_ABORTED;
        if (listening_) return ERROR_ALREADY_EXISTS;
        listening_ = true;  // claims the queue; undone below on failure
        pathPrefix_ = path;
        limits = limits_;
    }

    std::vector<MHD_Daemon*> started;
    ULONG result = NO_ERROR;
    unsigned short boundPort = 0;
    for (int family : {AF_INET, AF_INET6}) {
        int error = 0;
        int fd = listenOnLoopback(family, family == AF_INET ? port : boundPort, &error);
        if (fd < 0) {
            if (family == AF_INET) {
                std::fprintf(stderr, "httpserver: cannot listen on 127.0.0.1:%u: %s\n", port,
                             std::strerror(error));
                result = bindErrorCode(error);
                break;
            }
            continue;  // no ::1 on this system, or its port is taken: 127.0.0.1 serves alone
        }
        if (family == AF_INET) boundPort = localPort(fd);
        unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO |
                             MHD_ALLOW_SUSPEND_RESUME | (family == AF_INET6 ? MHD_USE_IPv6 : 0);
        MHD_Daemon* daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &accessTrampoline, this,
            MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd),
            MHD_OPTION_URI_LOG_CALLBACK, &uriLogTrampoline, this,
            MHD_OPTION_NOTIFY_COMPLETED, &completedTrampoline, this,
            MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(limits.timeoutSeconds),
            MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(limits.maxConnections),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(limits.maxRequestHeadBytes),
            MHD_OPTION_STRICT_FOR_CLIENT, 1,
            MHD_OPTION_END);
        if (daemon == nullptr) {
            if (family == AF_INET) {
                ::close(fd);
                std::fprintf(stderr, "httpserver: the HTTP daemon did not start\n");
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            ::close(fd);
            continue;
        }
        started.push_back(daemon);
    }

    std::unique_lock<std::mutex> lock(mutex_);
    if (result == NO_ERROR && !stopping_) {
        daemons_ = std::move(started);
        port_ = boundPort;
        return NO_ERROR;
    }
    if (result == NO_ERROR) result = ERROR_OPERATION_ABORTED;  // shut down meanwhile
    listening_ = stopping_;
    lock.unlock();
    for (MHD_Daemon* daemon : started) MHD_stop_daemon(daemon);
    return result;
}

ULONG HttpRequestQueue::boundPort(unsigned short* port) {
    if (port == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (port_ == 0) return ERROR_INVALID_PARAMETER;
    *port = port_;
    return NO_ERROR;
}

void HttpRequestQueue::fillRequest(Pending& pending, MHD_Connection* connection,
                                   const char* method) {
    HttpRequest& request = pending.request;
    request.verbText = method != nullptr ? method : "";
    request.verb = verbFromText(request.verbText.c_str());
    request.rawUrl = pending.rawUri;

    std::string target = pending.rawUri;
    if (startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://")) {
        std::size_t slash = target.find('/', target.find("//") + 2);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    std::size_t question = target.find('?');
    request.absPath = target.substr(0, question);
    request.queryString = question == std::string::npos ? "" : target.substr(question);

    request.host = headerValue(connection, MHD_HTTP_HEADER_HOST);
    request.origin = headerValue(connection, "Origin");
    request.contentLength = headerValue(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    request.expect = headerValue(connection, MHD_HTTP_HEADER_EXPECT);
    request.transferEncoding = headerValue(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    request.fullUrl = "http://" +
                      (request.host ? *request.host : "127.0.0.1:" + std::to_string(port_)) +
                      request.absPath + request.queryString;

    // libmicrohttpd has already refused malformed lengths; chunked wins over a length.
    if (request.transferEncoding && request.transferEncoding->find("chunked") != std::string::npos) {
        pending.chunked = true;
    } else if (request.contentLength) {
        pending.declaredLength = std::strtoull(request.contentLength->c_str(), nullptr, 10);
    }
    if (pending.chunked || pending.declaredLength > 0)
        request.flags |= HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS;
}

void* HttpRequestQueue::onUriLog(const char* uri, MHD_Connection* /*connection*/) {
    auto* holder = new std::shared_ptr<Pending>(std::make_shared<Pending>());
    (*holder)->rawUri = uri != nullptr ? uri : "";
    return holder;
}

void HttpRequestQueue::suspendFromHandler(std::unique_lock<std::mutex>& /*lock*/,
                                          Pending& pending, Suspension reason) {
    // Under mutex_: the listener cannot see the flag before the suspension is real, and a
    // suspension is never undone from inside the same access call (libmicrohttpd loses track
    // of a connection suspended and resumed within one call).
    // libmicrohttpd may finish the piece of input it is working on (several chunks of a chunked
    // body) with further calls after a suspension; those calls only change the reason.
    if (!pending.suspended) MHD_suspend_connection(pending.connection);
    pending.suspended = true;
    pending.suspendedFor = reason;
    changed_.notify_all();
}

int HttpRequestQueue::onAccess(MHD_Connection* connection, const char* method,
                               const char* uploadData, std::size_t* uploadDataSize,
                               void** requestContext) {
    auto* holder = static_cast<std::shared_ptr<Pending>*>(*requestContext);
    if (holder == nullptr) return MHD_NO;
    Pending& pending = **holder;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return MHD_NO;

    if (!pending.started) {
        pending.started = true;
        pending.connection = connection;
        fillRequest(pending, connection, method);
        const std::string& path = pending.request.absPath;
        const bool inside = startsWithNoCase(path, pathPrefix_) ||
                            equalsNoCase(path, pathPrefix_.substr(0, pathPrefix_.size() - 1));
        if (!inside) {
            pending.outsidePrefix = true;
            lock.unlock();
            MHD_Response* response = emptyResponse();
            if (response == nullptr) return MHD_NO;
            MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, response);
            MHD_destroy_response(response);
            return queued;
        }
        live_.insert(&pending);
        pending.request.requestId = nextId_++;
        pending.overLimit = pending.declaredLength > limits_.maxBodyBytes;
        arrived_.push_back(*holder);
        changed_.notify_all();
        // An announced body over the limit is never read (and 100 Continue never sent): wait
        // for the reply, which libmicrohttpd sends before closing the connection.
        if (pending.overLimit) suspendFromHandler(lock, pending, Suspension::OverLimit);
        return MHD_YES;
    }
    if (pending.outsidePrefix) return MHD_NO;

    if (*uploadDataSize > 0) {
        const std::size_t size = *uploadDataSize;
        *uploadDataSize = 0;
        pending.bodyTotal += size;
        if (pending.bodyTotal > limits_.maxBodyBytes) {
            // Found while reading (chunked, or a reply came early): end the connection.
            pending.overLimit = pending.overLimit || pending.reply == nullptr;
            changed_.notify_all();
            return MHD_NO;
        }
        if (pending.reply != nullptr) return MHD_YES;  // replied early: the rest is dropped
        pending.body.insert(pending.body.end(), uploadData, uploadData + size);
        changed_.notify_all();
        if (pending.body.size() - pending.bodyRead >= kBodyHighWater)
            suspendFromHandler(lock, pending, Suspension::Backpressure);
        return MHD_YES;
    }

    if (pending.reply != nullptr) {
        // Queued here, on the polling thread, outside any upload call.
        MHD_Response* reply = pending.reply;
        const unsigned int status = pending.replyStatus;
        pending.reply = nullptr;
        lock.unlock();
        const MHD_Result queued = MHD_queue_response(connection, status, reply);
        MHD_destroy_response(reply);
        lock.lock();
        pending.replyQueued = queued == MHD_YES;
        changed_.notify_all();
        return queued;
    }
    if (pending.overLimit) {
        suspendFromHandler(lock, pending, Suspension::OverLimit);
        return MHD_YES;
    }
    // No data: the request has been received whole (a length-delimited body that is still
    // short can only mean a repeated call, which changes nothing).
    if (!pending.chunked && pending.bodyTotal < pending.declaredLength) return MHD_YES;
    pending.bodyComplete = true;
    changed_.notify_all();
    suspendFromHandler(lock, pending, Suspension::AwaitReply);
    return MHD_YES;
}

void HttpRequestQueue::onCompleted(void** requestContext) {
    auto* holder = static_cast<std::shared_ptr<Pending>*>(*requestContext);
    if (holder == nullptr) return;
    *requestContext = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Pending& pending = **holder;
        pending.gone = true;
        pending.suspended = false;
        pending.connection = nullptr;
        live_.erase(&pending);
        auto it = std::find(arrived_.begin(), arrived_.end(), *holder);
        if (it != arrived_.end()) arrived_.erase(it);
        changed_.notify_all();
    }
    delete holder;
}

bool HttpRequestQueue::takeSuspended(Pending& pending) {
    if (!pending.suspended || stopping_) return false;
    pending.suspended = false;
    pending.suspendedFor = Suspension::None;
    ++mhdCallsInFlight_;
    return true;
}

void HttpRequestQueue::finishMhdCall() {
    std::lock_guard<std::mutex> lock(mutex_);
    --mhdCallsInFlight_;
    changed_.notify_all();
}

ULONG HttpRequestQueue::receiveRequest(HttpRequest* request) {
    if (request == nullptr) return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) return ERROR_OPERATION_ABORTED;
        if (!arrived_.empty()) {
            std::shared_ptr<Pending> pending = std::move(arrived_.front());
            arrived_.pop_front();
            *request = pending->request;
            handed_.emplace(pending->request.requestId, std::move(pending));
            return NO_ERROR;
        }
        changed_.wait(lock);
    }
}

ULONG HttpRequestQueue::receiveBody(HttpRequestId id, void* buffer, ULONG length,
                                    ULONG* bytesReturned) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    if (buffer == nullptr || length == 0 || bytesReturned == nullptr) return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return ERROR_OPERATION_ABORTED;
    auto it = handed_.find(id);
    if (it == handed_.end()) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Pending> pending = it->second;
    if ((pending->request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) == 0)
        return ERROR_HANDLE_EOF;
    for (;;) {
        if (stopping_) return ERROR_OPERATION_ABORTED;
        if (pending->overLimit) return ERROR_FILE_TOO_LARGE;
        const std::size_t unread = pending->body.size() - pending->bodyRead;
        if (unread > 0) {
            const std::size_t n = std::min<std::size_t>(unread, length);
            std::memcpy(buffer, pending->body.data() + pending->bodyRead, n);
            pending->bodyRead += n;
            if (pending->bodyRead == pending->body.size()) {
                pending->body.clear();
                pending->bodyRead = 0;
            } else if (pending->bodyRead >= kBodyLowWater) {
                pending->body.erase(pending->body.begin(),
                                    pending->body.begin() + static_cast<std::ptrdiff_t>(pending->bodyRead));
                pending->bodyRead = 0;
            }
            *bytesReturned = static_cast<ULONG>(n);
            if (pending->suspendedFor == Suspension::Backpressure &&
                pending->body.size() - pending->bodyRead < kBodyLowWater && takeSuspended(*pending)) {
                MHD_Connection* connection = pending->connection;
                lock.unlock();
                MHD_resume_connection(connection);
                finishMhdCall();
            }
            return NO_ERROR;
        }
        if (pending->bodyComplete) return ERROR_HANDLE_EOF;
        if (pending->gone) return ERROR_CONNECTION_INVALID;
        changed_.wait(lock);
    }
}

ULONG HttpRequestQueue::sendResponse(HttpRequestId id, const HttpResponse& reply) {
    // Build the reply outside the lock; a reply libmicrohttpd refuses becomes a bare 500, so the
    // request still ends.
    ULONG result = NO_ERROR;
    unsigned int status = reply.statusCode;
    std::string body;
    for (const HttpDataChunk& chunk : reply.entityChunks) {
        if (chunk.length == 0) continue;
        if (chunk.data == nullptr) {
            result = ERROR_INVALID_PARAMETER;
            break;
        }
        body.append(static_cast<const char*>(chunk.data), chunk.length);
    }
    MHD_Response* response = nullptr;
    if (result == NO_ERROR && status >= 200 && status <= 999) {
        response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
        for (const auto& header : reply.headers) {
            if (response == nullptr) break;
            if (header.first.find('\0') != std::string::npos ||
                header.second.find('\0') != std::string::npos ||
                MHD_add_response_header(response, header.first.c_str(), header.second.c_str()) !=
                    MHD_YES) {
                MHD_destroy_response(response);
                response = nullptr;
            }
        }
    }
    if (response == nullptr) {
        result = ERROR_INVALID_PARAMETER;
        status = MHD_HTTP_INTERNAL_SERVER_ERROR;
        response = emptyResponse();
    }

    std::unique_lock<std::mutex> lock(mutex_);
    auto it = handed_.find(id);
    if (stopping_ || it == handed_.end()) {
        const bool stopped = stopping_;
        lock.unlock();
        if (response != nullptr) MHD_destroy_response(response);
        return stopped ? ERROR_OPERATION_ABORTED : ERROR_INVALID_PARAMETER;
    }
    std::shared_ptr<Pending> pending = std::move(it->second);
    handed_.erase(it);
    if (pending->gone) {
        lock.unlock();
        if (response != nullptr) MHD_destroy_response(response);
        return ERROR_CONNECTION_INVALID;
    }
    pending->reply = response;
    pending->replyStatus = status;
    // Wake the connection: its next access call queues the reply (at once when the request is
    // complete; after the rest of the body otherwise).
    if (takeSuspended(*pending)) {
        MHD_Connection* connection = pending->connection;
        lock.unlock();
        MHD_resume_connection(connection);
        finishMhdCall();
        lock.lock();
    }
    changed_.wait(lock, [&] { return pending->replyQueued || pending->gone || stopping_; });
    if (pending->replyQueued) return result;
    return stopping_ ? ERROR_OPERATION_ABORTED : ERROR_CONNECTION_INVALID;
}

void HttpRequestQueue::shutdown() {
    std::call_once(shutdownOnce_, [this] {
        std::vector<MHD_Connection*> suspended;
        std::vector<MHD_Daemon*> daemons;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return mhdCallsInFlight_ == 0; });
            for (Pending* pending : live_) {
                if (pending->suspended) {
                    pending->suspended = false;
                    suspended.push_back(pending->connection);
                }
            }
            daemons.swap(daemons_);
        }
        // libmicrohttpd must not be stopped with suspended connections.
        for (MHD_Connection* connection : suspended) MHD_resume_connection(connection);
        for (MHD_Daemon* daemon : daemons) MHD_stop_daemon(daemon);
        std::lock_guard<std::mutex> lock(mutex_);
        arrived_.clear();
        handed_.clear();
    });
}

}  // namespace httpapi
