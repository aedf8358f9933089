#include "browser/LocalHttpServer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "browser/BrowserComms.h"
#include "engine/CCFileUtils.h"
#include "engine/CCLog.h"
#include "engine/CCUserDefault.h"

using namespace httpapi;

namespace {

std::atomic<unsigned short> configuredPort{kDefaultHttpPort};
std::atomic<unsigned long long> maxUploadBytes{256ull * 1024 * 1024};

constexpr size_t kQueryLimit = 4999;       // with its leading "?"
constexpr ULONG kEntityBufferBytes = 2048;

// The transfer folder, fixed when the server starts listening (the writable path belongs to
// the main thread).
std::string transferFolderAtStart;

std::string jsonEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isDigits(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "http://<name>" optionally followed by ":<digits>".
bool isLocalOrigin(const std::string& origin, const char* name) {
    const std::string prefix = std::string("http://") + name;
    if (origin.compare(0, prefix.size(), prefix) != 0) return false;
    if (origin.size() == prefix.size()) return true;
    return origin[prefix.size()] == ':' && isDigits(origin, prefix.size() + 1);
}

std::string formatError(const char* format, unsigned long code) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, code);
    return buf;
}

// Opens (creating with mode 0700 when missing) one folder below `parent` without following a
// symbolic link; narrows the mode of an existing folder of ours to 0700. -1 with errno set.
int openPrivateFolder(int parent, const char* name) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if ((st.st_mode & 077) != 0) fchmod(fd, 0700);
    return fd;
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

LocalHttpServer::LocalHttpServer() = default;

LocalHttpServer::~LocalHttpServer() { stop(); }

void LocalHttpServer::setListenPort(unsigned short port) { configuredPort = port; }
unsigned short LocalHttpServer::listenPort() { return configuredPort; }
void LocalHttpServer::setMaxUploadBytes(unsigned long long bytes) { maxUploadBytes = bytes; }

std::string LocalHttpServer::transferFolder() {
    return cocos2d::FileUtils::getInstance()->getWritablePath() + "belvanto/temp";
}

std::string LocalHttpServer::transferFilePath() { return transferFolder() + "/transferFile.tmp"; }

bool LocalHttpServer::isAllowedHost(const std::string& host) const {
    const std::string port = std::to_string(boundPort_);
    const std::string h = lowerAscii(host);
    return h == "localhost:" + port || h == "127.0.0.1:" + port || h == "[::1]:" + port;
}

bool LocalHttpServer::isAllowedOrigin(const std::string& origin) {
    if (origin == "null" || isLocalOrigin(origin, "localhost") || isLocalOrigin(origin, "127.0.0.1")) return true;
    const std::string listed = cocos2d::UserDefault::getInstance()->getStringForKey("allowedBrowserOrigins", "");
    size_t pos = 0;
    while (pos < listed.size()) {
        size_t end = listed.find(' ', pos);
        if (end == std::string::npos) end = listed.size();
        if (end > pos && listed.compare(pos, end - pos, origin) == 0 && origin.size() == end - pos) return true;
        pos = end + 1;
    }
    return false;
}

bool LocalHttpServer::listenOnTCP(int /*port: the server's own port is used*/) {
    if (requestQueue) return listening_.load();
    cocos2d::log("Called  listenOnTCP!!!!!!!!!!!!!!!!!!!");
    ULONG rc = HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER);
    if (rc != NO_ERROR) {
        cocos2d::log("HttpInitialize failed with %lu \n", rc);
        return false;
    }
    rc = HttpCreateHttpHandle(&requestQueue);
    if (rc != NO_ERROR) {
        cocos2d::log("HttpCreateHttpHandle failed with %lu \n", rc);
        requestQueue = nullptr;
        HttpTerminate(HTTP_INITIALIZE_SERVER);
        return false;
    }
    HttpServerLimits limits;
    limits.maxBodyBytes = maxUploadBytes;
    HttpSetServerLimits(requestQueue, limits);
    const unsigned short port = configuredPort;
    const std::string base = "http://localhost:" + std::to_string(port);
    cocos2d::log("listening for requests on the following url: %s\n", base.c_str());
    rc = HttpAddUrl(requestQueue, (base + "/server/").c_str());
    if (rc == NO_ERROR) rc = HttpGetBoundPort(requestQueue, &boundPort_);
    if (rc != NO_ERROR) {
        cocos2d::log("HttpAddUrl failed with %lu \n", rc);
        HttpCloseRequestQueue(requestQueue);
        requestQueue = nullptr;
        boundPort_ = 0;
        HttpTerminate(HTTP_INITIALIZE_SERVER);
        return false;
    }
    transferFolderAtStart = transferFolder();
    listening_ = true;
    listenerThread = std::thread([this] { serveHttpRequests(); });
    return true;
}

void LocalHttpServer::stop() {
    if (!requestQueue) return;
    HttpShutdownRequestQueue(requestQueue);
    if (listenerThread.joinable()) listenerThread.join();
    HttpCloseRequestQueue(requestQueue);
    requestQueue = nullptr;
    HttpTerminate(HTTP_INITIALIZE_SERVER);
    listening_ = false;
}

std::string LocalHttpServer::handleGetQuery(char* query) {
    BrowserComms* comms = BrowserComms::getInstance();
    return comms ? comms->handleIncomingRequest(query) : std::string(BrowserComms::kIdleReply);
}

unsigned long LocalHttpServer::serveHttpRequests() {
    ULONG rc = NO_ERROR;
    for (;;) {
        HttpRequest request;
        rc = HttpReceiveHttpRequest(requestQueue, &request);
        if (rc == ERROR_CONNECTION_INVALID) continue;  // that client is gone; serve the next
        if (rc != NO_ERROR) break;

        ULONG sent = NO_ERROR;
        const bool hostOk = request.host && isAllowedHost(*request.host);
        const bool originOk = !request.origin || isAllowedOrigin(*request.origin);
        if (!hostOk || !originOk) {
            cocos2d::log("Refused a browser-link request from host \"%s\", origin \"%s\"",
                         request.host ? request.host->c_str() : "", request.origin ? request.origin->c_str() : "");
            sent = sendJsonResponse(request.requestId, 403, "Forbidden", nullptr);
        } else if (request.verb == HttpVerb::Get) {
            std::string body = BrowserComms::kIdleReply;
            const std::string& q = request.queryString;
            if (!q.empty() && q.size() <= kQueryLimit && q.find('\0') == std::string::npos) {
                std::vector<char> text(q.begin() + 1, q.end());
                text.push_back('\0');
                body = handleGetQuery(text.data());
            }
            sent = sendJsonResponse(request.requestId, 200, "OK", body.c_str());
        } else if (request.verb == HttpVerb::Post) {
            cocos2d::log("post REQUEST!");
            std::string error;
            const ULONG bodyRc = receivePostBody(request, &error);
            if (bodyRc == ERROR_OPERATION_ABORTED) {
                sendJsonResponse(request.requestId, 503, "Service Unavailable", nullptr);
                rc = bodyRc;
                break;
            }
            const std::string reply = "{\"command\":\"response\",\"error\":\"" + jsonEscape(error) + "\"}";
            sent = sendJsonResponse(request.requestId, 200, "OK", reply.c_str());
        } else {
            std::printf("Got a unknown request for %s \n", request.fullUrl.c_str());
            std::fflush(stdout);
            sent = sendJsonResponse(request.requestId, 503, "Not Implemented", nullptr);
        }
        if (sent == ERROR_OPERATION_ABORTED) {
            rc = sent;
            break;
        }
        // Any other failed reply concerns that client's connection only.
    }
    listening_ = false;
    return rc;
}

unsigned long LocalHttpServer::receivePostBody(const HttpRequest& request, std::string* errorText) {
    errorText->clear();
    if (!(request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS)) return NO_ERROR;

    std::vector<char> buffer(kEntityBufferBytes);
    const std::string folder = transferFolderAtStart.empty() ? transferFolder() : transferFolderAtStart;
    const std::string parent = folder.substr(0, folder.rfind("belvanto/temp"));
    cocos2d::FileUtils::getInstance()->createDirectory(parent);

    int rootFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int belvantoFd = rootFd >= 0 ? openPrivateFolder(rootFd, "belvanto") : -1;
    int tempFd = belvantoFd >= 0 ? openPrivateFolder(belvantoFd, "temp") : -1;
    const int folderErrno = errno;
    if (rootFd >= 0) ::close(rootFd);
    if (belvantoFd >= 0) ::close(belvantoFd);

    // A fresh, private name in the folder; renamed over the transfer file once complete.
    std::string tempName;
    int fd = -1;
    if (tempFd >= 0) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            tempName = "transferFile.tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
            fd = openat(tempFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        const int err = tempFd < 0 ? folderErrno : errno;
        *errorText = formatError("Cannot create temporary file. Error %lu \n", static_cast<unsigned long>(err));
        if (tempFd >= 0) ::close(tempFd);
        // The body stays unread: the reply closes that connection.
        return NO_ERROR;
    }

    ULONG rc = NO_ERROR;
    int writeErrno = 0;
    for (;;) {
        ULONG got = 0;
        rc = HttpReceiveRequestEntityBody(requestQueue, request.requestId, buffer.data(), kEntityBufferBytes, &got);
        if (rc == NO_ERROR) {
            if (got > 0 && !writeAll(fd, buffer.data(), got)) {
                writeErrno = errno;
                break;
            }
            continue;
        }
        if (rc == ERROR_HANDLE_EOF) rc = NO_ERROR;
        break;
    }
    if (::close(fd) != 0 && writeErrno == 0 && rc == NO_ERROR) writeErrno = errno;

    bool publish = false;
    if (writeErrno != 0) {
        *errorText = formatError("Cannot write the transfer file. Error %lu \n", static_cast<unsigned long>(writeErrno));
    } else if (rc == ERROR_FILE_TOO_LARGE) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "The upload is larger than %llu bytes \n",
                      static_cast<unsigned long long>(maxUploadBytes.load()));
        *errorText = buf;
    } else if (rc == ERROR_CONNECTION_INVALID) {
        *errorText = "The upload ended before its end \n";
    } else if (rc == NO_ERROR) {
        publish = true;
    }
    if (publish && renameat(tempFd, tempName.c_str(), tempFd, "transferFile.tmp") != 0) {
        *errorText = formatError("Cannot store the transfer file. Error %lu \n", static_cast<unsigned long>(errno));
        publish = false;
    }
    if (!publish) unlinkat(tempFd, tempName.c_str(), 0);
    ::close(tempFd);
    if (rc == ERROR_OPERATION_ABORTED) return rc;
    if (rc != NO_ERROR && rc != ERROR_FILE_TOO_LARGE && rc != ERROR_CONNECTION_INVALID) {
        std::printf("HttpReceiveRequestEntityBody failed with %lu \n", rc);
        std::fflush(stdout);
        if (errorText->empty()) *errorText = formatError("HttpReceiveRequestEntityBody failed with %lu \n", rc);
    }
    return NO_ERROR;
}

unsigned long LocalHttpServer::sendJsonResponse(HttpRequestId requestId, unsigned short status, const char* reason,
                                                const char* body) {
    HttpResponse response;
    response.statusCode = status;
    response.reason = reason ? reason : "";
    response.headers = {{"Content-Type", "application/json"},
                        {"Access-Control-Allow-Origin", "*"},
                        {"X-Content-Type-Options", "nosniff"}};
    if (body) response.entityChunks = {{body, std::strlen(body)}};
    const ULONG rc = HttpSendHttpResponse(requestQueue, requestId, &response);
    if (rc != NO_ERROR && rc != ERROR_OPERATION_ABORTED) {
        std::printf("HttpSendHttpResponse failed with %lu \n", rc);
        std::fflush(stdout);
    }
    return rc;
}
