#include "platform/httpserver/HttpRequestQueue.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "platform/httpserver/HttpConnectionWatch.h"

namespace httpapi {

namespace {

// Threads polling the connections of each bound address.
constexpr unsigned kPoolThreads = 4;

// The ids of this process's threads.
std::set<std::string> taskIds() {
    std::set<std::string> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(tasks))
            if (e->d_name[0] != '.') ids.insert(e->d_name);
        ::closedir(tasks);
    }
    return ids;
}

// libmicrohttpd names the threads it starts "MHD-..." (each thread names itself as it starts);
// this process's are named "nuv-http", like the other threads of the program, so that a profiler,
// a debugger or a test can tell them apart. The library has no hook on its thread start: the
// threads a daemon started (those that were not there before it) are renamed through /proc once
// they have taken the library's name, for at most a second.
void nameDaemonThreads(const std::set<std::string>& before, unsigned threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::set<std::string> named;
    while (named.size() < threads && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& id : taskIds()) {
            if (before.count(id) || named.count(id)) continue;
            const std::string comm = "/proc/self/task/" + id + "/comm";
            char name[32] = {0};
            const int in = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0) continue;
            const ssize_t n = ::read(in, name, sizeof name - 1);
            ::close(in);
            if (n < 4 || std::strncmp(name, "MHD-", 4) != 0) continue;
            const int out = ::open(comm.c_str(), O_WRONLY | O_CLOEXEC);
            if (out < 0) continue;
            const ssize_t ignored = ::write(out, "nuv-http", 8);
            (void)ignored;
            ::close(out);
            named.insert(id);
        }
        if (named.size() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
// Connections libmicrohttpd itself admits beyond the limit, so that HttpConnectionWatch can make
// room for a new one by closing an old one.
constexpr unsigned kConnectionSlack = 64;
// libmicrohttpd's own inactivity timeout, behind the watch's deadlines.
constexpr unsigned kBackstopTimeoutSeconds = 120;

// Folds ASCII letters only, so the result does not depend on the locale. The size check keeps
// text[i] in range, and an empty prefix matches everything.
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

bool equalsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && startsWithNoCase(a, b); }

// The comparison is exact because HTTP methods are case-sensitive: "GET" gives Get, while "get"
// gives Unknown and survives only in verbText.
HttpVerb verbFromText(const char* method) {
    static const struct {
        const char* text;
        HttpVerb verb;
    } kVerbs[] = {{"GET", HttpVerb::Get},     {"POST", HttpVerb::Post},       {"HEAD", HttpVerb::Head},
                  {"PUT", HttpVerb::Put},     {"DELETE", HttpVerb::Delete},   {"OPTIONS", HttpVerb::Options},
                  {"TRACE", HttpVerb::Trace}, {"CONNECT", HttpVerb::Connect}, {"PATCH", HttpVerb::Patch}};
    for (const auto& v : kVerbs)
        if (std::strcmp(method, v.text) == 0) return v.verb;
    return HttpVerb::Unknown;
}

std::optional<std::string> headerValue(MHD_Connection* connection, const char* name) {
    const char* value = nullptr;
    std::size_t size = 0;
    // The lookup ignores the case of the name. An absent header becomes nullopt, so callers can
    // tell it from one that was sent.
    if (MHD_lookup_connection_value_n(connection, MHD_HEADER_KIND, name, std::strlen(name), &value, &size) != MHD_YES ||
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
    // An IPv6 literal contains colons itself, so its end is the closing bracket and not the first
    // ':'. The bracket stays part of the host for the comparison with "[::1]".
    if (pos < text.size() && text[pos] == '[') {
        hostEnd = text.find(']', pos);
        if (hostEnd == std::string::npos) return false;
        ++hostEnd;
    } else {
        hostEnd = text.find_first_of(":/", pos);
        if (hostEnd == std::string::npos) return false;
    }
    const std::string host = text.substr(pos, hostEnd - pos);
    // The whole host is compared, not its start, so "localhost.example" does not pass as a
    // loopback name.
    if (!equalsNoCase(host, "localhost") && host != "127.0.0.1" && host != "[::1]") return false;
    pos = hostEnd;
    unsigned long number = kDefaultHttpPort;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        std::size_t digits = 0;
        number = 0;
        // Six digits at most keep the number below a million, so it cannot overflow before the
        // range check: 123456 is read whole and refused as over 65535. A seventh digit stays in
        // the text and fails the test for '/' below.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 6) {
            number = number * 10 + static_cast<unsigned long>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || number > 65535) return false;
    }
    *path = text.substr(pos);
    // Both slashes are required because onAccess relies on them: it drops the last character to
    // accept the path without its trailing slash. A lone "/" passes as both first and last.
    if (path->empty() || path->front() != '/' || path->back() != '/') return false;
    *port = static_cast<unsigned short>(number);
    return true;
}

// A listening socket on 127.0.0.1 or ::1. Returns -1 and sets *error (errno) on failure.
int listenOnLoopback(int family, unsigned short port, int* error) {
    // Close-on-exec keeps child processes from inheriting the listening port. Non-blocking matters
    // because several pool threads may wake for one connection, and those that lose the race must
    // not hang in accept.
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // SO_REUSEADDR lets a restarted server bind its port while connections of the previous run are
    // still in TIME_WAIT.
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
    // listen runs only after a successful bind. errno is saved before close, which may overwrite
    // it.
    if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel for the port really bound, which differs from the requested one when that was 0.
// Returns 0 if the socket cannot be queried.
unsigned short localPort(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// Sorts bind and listen failures into port taken, not permitted and out of resources; every other
// errno ends as ERROR_INVALID_PARAMETER.
ULONG bindErrorCode(int error) {
    if (error == EADDRINUSE) return ERROR_SHARING_VIOLATION;
    if (error == EACCES || error == EPERM) return ERROR_ACCESS_DENIED;
    if (error == ENOMEM || error == ENOBUFS || error == EMFILE || error == ENFILE) return ERROR_NOT_ENOUGH_MEMORY;
    return ERROR_INVALID_PARAMETER;
}

// A token character (RFC 9110 tchar): what a header name is made of.
bool isTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The request head as libmicrohttpd hands it on, checked for what could be read two ways.
// libmicrohttpd (0.9.75) parses the head in place: the request target ends where the blank
// before the version was, a header's name ends where its colon was, its value follows after
// blanks and ends where the line did, and the next header's name follows that line's end (CR LF
// or a bare LF, both overwritten with NULs); the head's size runs to the end of its empty last
// line. It joins a folded line onto the header before it in other memory, and it cuts a target
// or a value at a NUL without a word; both break that adjacency, which is how they are found
// here. A line that starts with a colon (an empty name) ends the head for libmicrohttpd, which
// keeps the rest as a body or a request of its own: the last line is then no empty line.
struct HeadCheck {
    int hosts = 0;
    int origins = 0;
    int transferEncodings = 0;
    int lengths = 0;
    bool lengthsDiffer = false;
    bool malformed = false;  // a name that is empty or not a token, a NUL in a value, a folded line
    const char* firstLength = nullptr;
    const char* previousValueEnd = nullptr;  // of the header before, in the head's memory
};

MHD_Result checkHeader(void* cls, MHD_ValueKind /*kind*/, const char* key, std::size_t keySize, const char* value,
                       std::size_t valueSize) {
    auto* check = static_cast<HeadCheck*>(cls);
    if (key == nullptr || value == nullptr || keySize == 0) {
        check->malformed = true;
        return MHD_YES;
    }
    for (std::size_t i = 0; i < keySize; ++i)
        if (!isTokenChar(static_cast<unsigned char>(key[i]))) check->malformed = true;
    // Only addresses are compared (as integers): the pieces need not lie in one block.
    const auto keyAt = reinterpret_cast<std::uintptr_t>(key);
    const auto valueAt = reinterpret_cast<std::uintptr_t>(value);
    if (check->previousValueEnd != nullptr) {
        const std::uintptr_t gap = keyAt - reinterpret_cast<std::uintptr_t>(check->previousValueEnd);
        if (keyAt < reinterpret_cast<std::uintptr_t>(check->previousValueEnd) || gap < 1 || gap > 2)
            check->malformed = true;
    }
    if (valueAt < keyAt + keySize + 1) {
        check->malformed = true;
    } else {
        for (const char* p = key + keySize + 1; !check->malformed && p < value; ++p)
            if (*p != ' ' && *p != '\t') check->malformed = true;
    }
    if (std::memchr(value, '\0', valueSize) != nullptr) check->malformed = true;
    check->previousValueEnd = value + valueSize;

    if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0) ++check->hosts;
    if (strcasecmp(key, "Origin") == 0) ++check->origins;
    if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) ++check->transferEncodings;
    if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
        ++check->lengths;
        if (check->firstLength == nullptr)
            check->firstLength = value;
        else if (std::strcmp(check->firstLength, value) != 0)
            check->lengthsDiffer = true;
    }
    return MHD_YES;
}

// Where libmicrohttpd's text of a request head lies: the method (the head's first byte), the end
// of the request target as the URI-log callback saw it (before the query was cut up), the
// version.
struct HeadPlace {
    const char* method = nullptr;
    std::uintptr_t targetEnd = 0;
    const char* version = nullptr;
};

// Whether a request head's framing or routing could be read two ways: a NUL in the target, a
// header name that is empty or has a blank before its colon (or anything else that is not a
// token), a NUL or a folded line in a value, a last line that is not an empty one of the same
// line end as the line before, a second Host, Origin or Transfer-Encoding, lengths that differ,
// a length beside a transfer coding, a transfer coding other than chunked or one in an HTTP/1.0
// request, an absolute target of another scheme than http.
bool isAmbiguousHead(MHD_Connection* connection, const HeadPlace& place, bool badTarget, const HttpRequest& request) {
    if (badTarget || place.method == nullptr || place.version == nullptr) return true;
    // The target runs up to the blank before the version: a NUL in it made it shorter.
    if (reinterpret_cast<std::uintptr_t>(place.version) != place.targetEnd + 1) return true;
    HeadCheck check;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &checkHeader, &check);
    // After the last line with text (a value, or the request line when there is no header) come
    // its line end and the empty line, all NULs now: CR LF twice (4 bytes) or LF twice (2). An
    // empty name's line has text in it, and ":" alone makes the gap 3 (LF, colon, LF) or 5.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    const char* lastText =
        check.previousValueEnd != nullptr ? check.previousValueEnd : place.version + std::strlen(place.version);
    if (info == nullptr) return true;
    const auto headEnd = reinterpret_cast<std::uintptr_t>(place.method) + info->header_size;
    const auto lastAt = reinterpret_cast<std::uintptr_t>(lastText);
    if (headEnd < lastAt || (headEnd - lastAt != 2 && headEnd - lastAt != 4)) {
        check.malformed = true;
    } else {
        for (std::uintptr_t i = 0; i < headEnd - lastAt; ++i)
            if (lastText[i] != '\0') check.malformed = true;
    }
    const bool http10 = std::strcmp(place.version, MHD_HTTP_VERSION_1_1) != 0;
    return check.malformed || check.hosts > 1 || check.origins > 1 || check.transferEncodings > 1 ||
           check.lengthsDiffer || (request.transferEncoding && check.lengths > 0) ||
           (request.transferEncoding && (http10 || !equalsNoCase(*request.transferEncoding, "chunked")));
}

// The size of the chunk whose first data `data` is, read from the chunk line right before it in
// libmicrohttpd's read buffer (which starts at `bufferStart`, the end of the request head, and
// holds the bytes as they came: chunk lines are not rewritten). libmicrohttpd hands on a chunk's
// data piece by piece without its size: a chunk's first piece follows its line in the buffer,
// a later one starts the buffer. Nothing is read before bufferStart. Empty when `data` does not
// follow a chunk line.
std::optional<std::uint64_t> chunkSizeBefore(const char* bufferStart, const char* data) {
    const auto start = reinterpret_cast<std::uintptr_t>(bufferStart);
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    if (bufferStart == nullptr || at <= start || data[-1] != '\n') return std::nullopt;
    const char* lineEnd = data - 1;
    if (reinterpret_cast<std::uintptr_t>(lineEnd) > start && lineEnd[-1] == '\r') --lineEnd;
    const char* line = lineEnd;
    while (reinterpret_cast<std::uintptr_t>(line) > start && line[-1] != '\n') --line;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (const char* p = line; p < lineEnd && *p != ';'; ++p, ++digits) {
        const char c = *p;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return std::nullopt;
        if (digits >= 16) return std::nullopt;  // libmicrohttpd refuses those itself
        size = size * 16 + static_cast<std::uint64_t>(v);
    }
    if (digits == 0) return std::nullopt;
    return size;
}

// Refuses a request in the middle of its body, which libmicrohttpd cannot answer any more (it
// sends a reply only once the body has ended, and has sent nothing of this one): the whole
// reply, a status line and two headers, goes straight to the socket, and the caller ends the
// connection.
void sendRefusalAndClose(MHD_Connection* connection, const char* statusLine) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    const std::string reply = std::string(statusLine) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    (void)::send(info->connect_fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Enough descriptors for the connection limit on both addresses (the soft limit is often 1024).
void raiseDescriptorLimit(unsigned connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // With the default of 1024 connections this is 2 * (1024 + 64) + 256 = 2432 descriptors.
    // Failure to raise the limit is ignored and the server starts with what it has.
    const rlim_t wanted = 2 * static_cast<rlim_t>(connections + kConnectionSlack) + 256;
    if (limit.rlim_cur >= wanted) return;
    // Only the soft limit changes, and never beyond the hard limit, which an unprivileged process
    // cannot raise.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// libmicrohttpd entry points.
void* uriLogTrampoline(void* cls, const char* uri, MHD_Connection* /*connection*/) {
    // The returned pointer becomes the request context that the first access call finds.
    return static_cast<HttpRequestQueue*>(cls)->onUriLog(uri);
}

MHD_Result accessTrampoline(void* cls, MHD_Connection* connection, const char* /*url*/, const char* method,
                            const char* version, const char* uploadData, std::size_t* uploadDataSize,
                            void** requestContext) {
    return static_cast<HttpRequestQueue*>(cls)->onAccess(connection, method, version, uploadData, uploadDataSize,
                                                         requestContext)
               ? MHD_YES
               : MHD_NO;
}

void completedTrampoline(void* cls, MHD_Connection* connection, void** requestContext,
                         MHD_RequestTerminationCode code) {
    static_cast<HttpRequestQueue*>(cls)->onCompleted(connection, requestContext,
                                                     code == MHD_REQUEST_TERMINATED_COMPLETED_OK);
}

void connectionTrampoline(void* cls, MHD_Connection* connection, void** socketContext,
                          MHD_ConnectionNotificationCode code) {
    auto* queue = static_cast<HttpRequestQueue*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        queue->onConnectionStarted(connection, socketContext);
    else
        queue->onConnectionClosed(socketContext);
}

// Finds the entry that onConnectionStarted stored in the socket context.
HttpConnectionWatch::Entry* watchEntry(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<HttpConnectionWatch::Entry*>(info->socket_context) : nullptr;
}

bool queueEmpty(MHD_Connection* connection, unsigned int status) {
    // The empty body is a static string, so libmicrohttpd may refer to it without copying or
    // freeing it.
    MHD_Response* response = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return false;
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Gives up only this function's reference; a queued response holds its own until it has been
    // sent.
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

}  // namespace

struct HttpRequestQueue::Pending {
    std::string rawUri;
    std::uintptr_t targetEnd = 0;      // the address after the target in libmicrohttpd's buffer
    bool badTarget = false;            // absolute form of another scheme than http
    const char* bodyBuffer = nullptr;  // the read buffer during the body: right after the head
    HttpConnectionWatch::Entry* entry = nullptr;
    HttpRequest request;
    bool started = false;   // the first access call has been seen
    bool answered = false;  // a reply is queued
    bool chunked = false;
    // Reset right after onEnd, so that onEnd runs at most once. If it is still set when the
    // Pending is deleted, the request ended without a reply from it.
    std::unique_ptr<HttpBodyReceiver> receiver;
    std::uint64_t bodyTotal = 0;  // received, including dropped bytes
    // Set either when the body passes the limit, with the receiver already finished, or when
    // onData returns false, where the receiver stays and still gets its onEnd at the end of the
    // body.
    bool dropping = false;        // the rest of the body is read and dropped
    bool haveReply = false;       // `reply` was given before the end of the body
    HttpResponse reply;
};

HttpRequestQueue::HttpRequestQueue() = default;

HttpRequestQueue::~HttpRequestQueue() { shutdown(); }

ULONG HttpRequestQueue::setLimits(const HttpServerLimits& limits) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return ERROR_OPERATION_ABORTED;
    if (listening_) return ERROR_ALREADY_EXISTS;
    const std::chrono::milliseconds zero{0};
    if (limits.maxConnections == 0 || limits.headerTime <= zero || limits.keepAliveTime <= zero ||
        limits.bodyRateWindow <= zero || limits.replyTime <= zero || limits.drainTime <= zero ||
        limits.maxRequestHeadBytes < 1024)
        return ERROR_INVALID_PARAMETER;
    limits_ = limits;
    return NO_ERROR;
}

// A null handler is accepted here and refused later by addUrl.
ULONG HttpRequestQueue::setHandler(HttpRequestHandler* handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return ERROR_OPERATION_ABORTED;
    if (listening_) return ERROR_ALREADY_EXISTS;
    handler_ = handler;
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
        if (handler_ == nullptr) return ERROR_INVALID_PARAMETER;
        listening_ = true;  // claims the queue; undone below on failure
        pathPrefix_ = path;
        limits = limits_;
        watch_ = std::make_unique<HttpConnectionWatch>(limits);
    }
    raiseDescriptorLimit(limits.maxConnections);
    watch_->start();

    std::vector<MHD_Daemon*> started;
    ULONG result = NO_ERROR;
    unsigned short boundPort = 0;
    for (int family : {AF_INET, AF_INET6}) {
        int error = 0;
        int fd = listenOnLoopback(family, family == AF_INET ? port : boundPort, &error);
        if (fd < 0) {
            if (family == AF_INET) {
                std::fprintf(stderr, "httpserver: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(error));
                result = bindErrorCode(error);
                break;
            }
            continue;  // no ::1 on this system, or its port is taken: 127.0.0.1 serves alone
        }
        if (family == AF_INET) boundPort = localPort(fd);
        const std::set<std::string> threadsBefore = taskIds();
        const unsigned int flags =
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | (family == AF_INET6 ? MHD_USE_IPv6 : 0);
        MHD_Daemon* daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &accessTrampoline, this, MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd),
            MHD_OPTION_THREAD_POOL_SIZE, kPoolThreads, MHD_OPTION_URI_LOG_CALLBACK, &uriLogTrampoline, this,
            MHD_OPTION_NOTIFY_COMPLETED, &completedTrampoline, this, MHD_OPTION_NOTIFY_CONNECTION,
            &connectionTrampoline, this, MHD_OPTION_CONNECTION_TIMEOUT, kBackstopTimeoutSeconds,
            MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(limits.maxConnections + kConnectionSlack),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(limits.maxRequestHeadBytes),
            // The strictest client discipline 0.9.75 has (higher values add nothing); the
            // framing it lets through is checked in isAmbiguousHead.
            MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
        if (daemon == nullptr) {
            ::close(fd);
            if (family == AF_INET) {
                std::fprintf(stderr, "httpserver: the HTTP daemon did not start\n");
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            continue;
        }
        started.push_back(daemon);
        nameDaemonThreads(threadsBefore, kPoolThreads);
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
    watch_->stop();
    return result;
}

ULONG HttpRequestQueue::boundPort(unsigned short* port) {
    if (port == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    // port_ is set only when addUrl succeeds, so 0 means there is no port to report yet. Shutdown
    // does not clear it.
    if (port_ == 0) return ERROR_INVALID_PARAMETER;
    *port = port_;
    return NO_ERROR;
}

void HttpRequestQueue::fillRequest(Pending& pending, MHD_Connection* connection, const char* method) {
    HttpRequest& request = pending.request;
    request.requestId = nextId_.fetch_add(1, std::memory_order_relaxed);
    request.verbText = method != nullptr ? method : "";
    request.verb = verbFromText(request.verbText.c_str());
    request.rawUrl = pending.rawUri;

    // A target in absolute form: "http://<authority>" and then the path and query, if any
    // (an empty path is "/"). Any other scheme cannot name this server.
    std::string target = pending.rawUri;
    if (!target.empty() && target[0] != '/' && target != "*") {
        const std::string scheme = "http://";
        if (!startsWithNoCase(target, scheme)) {
            pending.badTarget = true;
        } else {
            const std::size_t end = target.find_first_of("/?#", scheme.size());
            request.targetAuthority =
                target.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
            target = end == std::string::npos ? "/"
                     : target[end] == '/'     ? target.substr(end)
                                              : "/" + target.substr(end);
        }
    }
    std::size_t question = target.find('?');
    request.absPath = target.substr(0, question);
    request.queryString = question == std::string::npos ? "" : target.substr(question);

    request.host = headerValue(connection, MHD_HTTP_HEADER_HOST);
    request.origin = headerValue(connection, "Origin");
    request.contentLength = headerValue(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    request.expect = headerValue(connection, MHD_HTTP_HEADER_EXPECT);
    request.transferEncoding = headerValue(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    const std::string authority = request.targetAuthority ? *request.targetAuthority
                                  : request.host          ? *request.host
                                                          : "127.0.0.1:" + std::to_string(port_);
    request.fullUrl = "http://" + authority + request.absPath + request.queryString;

    // libmicrohttpd has already refused malformed lengths; a transfer coding beside a length,
    // or one other than chunked, is refused before this matters.
    if (request.transferEncoding) {
        pending.chunked = true;
    } else if (request.contentLength) {
        request.declaredLength = std::strtoull(request.contentLength->c_str(), nullptr, 10);
    }
    if (pending.chunked || request.declaredLength > 0) request.flags |= HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS;
}

void* HttpRequestQueue::onUriLog(const char* uri) {
    auto* pending = new Pending();
    pending->rawUri = uri != nullptr ? uri : "";
    // Where the target ends now: libmicrohttpd cuts up the query in place after this call.
    pending->targetEnd = reinterpret_cast<std::uintptr_t>(uri) + pending->rawUri.size();
    return pending;
}

bool HttpRequestQueue::queueReply(MHD_Connection* connection, const HttpResponse& reply) {
    // A reply libmicrohttpd refuses (a bad header) becomes a bare 500, so the request still
    // ends.
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    unsigned int status = reply.statusCode;
    bool good = response != nullptr && status >= 100 && status <= 999;
    for (const auto& header : reply.headers) {
        if (!good) break;
        // A NUL would silently cut the text at c_str(), so such a header counts as bad. The first
        // bad header ends the loop and the whole reply is replaced.
        good = header.first.find('\0') == std::string::npos && header.second.find('\0') == std::string::npos &&
               MHD_add_response_header(response, header.first.c_str(), header.second.c_str()) == MHD_YES;
    }
    if (!good) {
        if (response != nullptr) MHD_destroy_response(response);
        return queueEmpty(connection, MHD_HTTP_INTERNAL_SERVER_ERROR);
    }
    // If libmicrohttpd will not queue the response, false travels back through onAccess and the
    // connection is closed.
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

bool HttpRequestQueue::onAccess(MHD_Connection* connection, const char* method, const char* version,
                                const char* uploadData, std::size_t* uploadDataSize, void** requestContext) {
    auto* pending = static_cast<Pending*>(*requestContext);
    if (pending == nullptr || stopping_.load(std::memory_order_acquire)) return false;
    const std::uint64_t maxBody = limits_.maxBodyBytes;

    if (!pending->started) {
        pending->started = true;
        pending->entry = watchEntry(connection);
        fillRequest(*pending, connection, method);
        HttpConnectionWatch::enter(pending->entry, HttpConnectionWatch::Phase::Body);
        const HttpRequest& request = pending->request;
        const bool hasBody = (request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0;
        const std::string& path = request.absPath;
        const bool inside =
            startsWithNoCase(path, pathPrefix_) || equalsNoCase(path, pathPrefix_.substr(0, pathPrefix_.size() - 1));
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE))
            pending->bodyBuffer = method + info->header_size;
        // A head whose framing or routing could be read two ways (request smuggling, a second
        // Host or Origin behind the checked one) gets 400 and ends its connection: the handler
        // never sees it, and nothing after it on the connection is read as a request.
        if (isAmbiguousHead(connection, HeadPlace{method, pending->targetEnd, version}, pending->badTarget, request)) {
            pending->reply.statusCode = MHD_HTTP_BAD_REQUEST;
            pending->reply.headers = {{MHD_HTTP_HEADER_CONNECTION, "close"}};
        } else if (!inside) {
            pending->reply.statusCode = MHD_HTTP_NOT_FOUND;
        } else {
            pending->receiver = handler_->onRequest(request, &pending->reply);
            if (pending->receiver && !hasBody) {
                pending->receiver->onEnd(NO_ERROR, &pending->reply);
                pending->receiver.reset();
            } else if (pending->receiver && request.declaredLength > maxBody) {
                // Announced too large: the reply is settled now. A client that waits for 100
                // Continue, or one whose body is beyond what is drained, gets it at once and the
                // body is never read; any other is still sending, so the body is drained first.
                pending->receiver->onEnd(ERROR_FILE_TOO_LARGE, &pending->reply);
                pending->receiver.reset();
                if (!request.expect && request.declaredLength <= 2 * maxBody) {
                    startDrain(*pending);
                    return true;
                }
            } else if (pending->receiver) {
                return true;  // the body follows
            }
        }
        pending->haveReply = true;
        // Without a body the reply goes out on the next call, which libmicrohttpd makes at
        // once; queued now, before an announced body, it makes libmicrohttpd close the
        // connection after the reply instead of reading the body.
        if (!hasBody) return true;
        pending->answered = true;
        HttpConnectionWatch::enter(pending->entry, HttpConnectionWatch::Phase::Reply);
        return queueReply(connection, pending->reply);
    }
    if (pending->answered) {  // the rest of a body that was answered early
        *uploadDataSize = 0;
        return true;
    }

    if (*uploadDataSize > 0) {
        const std::size_t size = *uploadDataSize;
        *uploadDataSize = 0;
        if (pending->chunked) {
            // A chunk that can only end beyond the limit is not waited for.
            const std::optional<std::uint64_t> chunk = chunkSizeBefore(pending->bodyBuffer, uploadData);
            if (chunk && *chunk > maxBody) {
                sendRefusalAndClose(connection, "HTTP/1.1 413 Content Too Large");
                return false;
            }
        }
        pending->bodyTotal += size;
        HttpConnectionWatch::addBodyBytes(pending->entry, size);
        if (pending->bodyTotal > 2 * maxBody) return false;  // too much to drop
        if (pending->dropping) return true;
        if (pending->bodyTotal > maxBody) {
            // Found while reading: the reply is settled now and sent after the rest.
            pending->receiver->onEnd(ERROR_FILE_TOO_LARGE, &pending->reply);
            pending->receiver.reset();
            startDrain(*pending);
            return true;
        }
        if (!pending->receiver->onData(uploadData, size)) pending->dropping = true;
        return true;
    }

    // No data: the request has been received whole (a length-delimited body that is still
    // short can only mean a repeated call, which changes nothing).
    if (!pending->chunked && pending->bodyTotal < pending->request.declaredLength) return true;
    if (!pending->haveReply) {
        pending->receiver->onEnd(NO_ERROR, &pending->reply);
        pending->receiver.reset();
    }
    pending->answered = true;
    HttpConnectionWatch::enter(pending->entry, HttpConnectionWatch::Phase::Reply);
    return queueReply(connection, pending->reply);
}

void HttpRequestQueue::startDrain(Pending& pending) {
    pending.haveReply = true;
    pending.dropping = true;
    HttpConnectionWatch::enter(pending.entry, HttpConnectionWatch::Phase::Drain);
}

void HttpRequestQueue::onCompleted(MHD_Connection* connection, void** requestContext, bool completedOk) {
    // Runs for failed requests as well. The context is cleared so that nothing can reach the freed
    // Pending.
    auto* pending = static_cast<Pending*>(*requestContext);
    *requestContext = nullptr;
    delete pending;  // a receiver still there learns that its request is over
    // Only a completed request leaves a connection that can carry another, so only then does the
    // wait for the next head begin.
    if (completedOk && connection != nullptr)
        HttpConnectionWatch::enter(watchEntry(connection), HttpConnectionWatch::Phase::AwaitingHead);
}

void HttpRequestQueue::onConnectionStarted(MHD_Connection* connection, void** socketContext) {
    // The entry made from this descriptor goes into the socket context, where watchEntry finds it
    // for each request on the connection.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    *socketContext = info != nullptr ? watch_->opened(info->connect_fd) : nullptr;
}

void HttpRequestQueue::onConnectionClosed(void** socketContext) {
    watch_->closed(static_cast<HttpConnectionWatch::Entry*>(*socketContext));
    *socketContext = nullptr;
}

void HttpRequestQueue::shutdown() {
    // A second caller waits in call_once until the first has finished, so every caller returns
    // with the daemons stopped.
    std::call_once(shutdownOnce_, [this] {
        std::vector<MHD_Daemon*> daemons;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so a concurrent addUrl either has published its daemons, which
            // are taken here, or sees the flag and stops them itself.
            stopping_ = true;
            daemons.swap(daemons_);
        }
        // Ends every connection; the request and connection notifications run meanwhile.
        for (MHD_Daemon* daemon : daemons) MHD_stop_daemon(daemon);
        // Stopped last, because connections ending with the daemons still report to the watch. It
        // is null if no addUrl got as far as claiming the queue.
        if (watch_) watch_->stop();
    });
}

}  // namespace httpapi
