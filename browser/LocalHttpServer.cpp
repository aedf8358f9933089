/*
 * Runs the loopback HTTP link between a web page and the program. Starting it builds a request
 * queue, fixes the settings for that run and then adds the URL that lets requests in. A request
 * arrives on a server thread, where its Host and Origin are checked before anything acts on it; a
 * GET query goes to the message broker and is answered in JSON, while a POST with a body gets a
 * receiver object that stores it. The static setters must be called before the start, which copies
 * their values. The atomic bound port ties both sides together: while it is 0, every request is
 * refused.
 */
#include "browser/LocalHttpServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "browser/BrowserComms.h"
#include "browser/LogThrottle.h"
#include "browser/TransferFileUpload.h"
#include "engine/CCFileUtils.h"
#include "engine/CCLog.h"
#include "engine/CCUserDefault.h"

using namespace httpapi;

namespace {

// Read by the next listenOnTCP, so a change does not move a running server. When this is 0,
// listenPort() gives 0 while getBoundPort() gives the port really taken.
std::atomic<unsigned short> configuredPort{kDefaultHttpPort};
std::atomic<unsigned long long> maxUploadBytes{256ull * 1024 * 1024};
// The limits are a whole struct, so a mutex keeps a reader from seeing half of an update.
std::mutex limitsMutex;
HttpServerLimits configuredLimits;

// A query of 4999 characters, 4998 of them after the "?", still reaches the broker; a longer one
// gets the idle reply with status 200.
constexpr size_t kQueryLimit = 4999;  // with its leading "?"

// Folds only A to Z, and only in the first text: `lower` must already be lower case or it cannot
// match.
bool equalsNoCase(const std::string& text, const std::string& lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// "http://<name>" optionally followed by ":<port>", the port 1 to 65535 without leading zeros:
// one origin as browsers send it (no path, no user info, nothing after it).
bool isLocalOrigin(const std::string& origin, const char* name) {
    static const char kScheme[] = "http://";
    const size_t schemeLength = sizeof kScheme - 1;
    const size_t nameLength = std::strlen(name);
    // The second compare would throw if its offset lay beyond the end of the text, but for such a
    // short text the first one has already ended the test.
    if (origin.compare(0, schemeLength, kScheme) != 0 || origin.compare(schemeLength, nameLength, name) != 0)
        return false;
    const size_t end = schemeLength + nameLength;
    if (origin.size() == end) return true;
    const size_t digits = origin.size() - end - 1;
    if (origin[end] != ':' || digits == 0 || digits > 5 || origin[end + 1] == '0') return false;
    long port = 0;
    for (size_t i = end + 1; i < origin.size(); ++i) {
        if (origin[i] < '0' || origin[i] > '9') return false;
        port = port * 10 + (origin[i] - '0');
    }
    // Five digits can spell up to 99999, so 65536 gets this far and is turned down here.
    return port <= 65535;
}

// At most 200 characters of a client's text for the log, control characters shown as "?".
std::string printable(const std::optional<std::string>& text) {
    std::string out = text ? text->substr(0, 200) : "";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

// One line per second at most, however fast refused requests come (any web page can send them);
// one held back shows within a second.
void logRefused(const HttpRequest& request) {
    // Allocated once and never deleted, so a thread can still use it while statics are destroyed
    // at exit, and the registry's pointer to it stays valid.
    static LogThrottle& throttle = *new LogThrottle("refused");
    throttle.note("Refused a browser-link request from host \"" + printable(request.host) + "\", origin \"" +
                  printable(request.origin) + "\"");
}

// The reason a listener could not be added, said plainly.
std::string whyNotListening(ULONG rc, unsigned short port) {
    const std::string address = "127.0.0.1:" + std::to_string(port);
    switch (rc) {
        case ERROR_SHARING_VIOLATION:
            return address + " is in use by another program";
        case ERROR_ACCESS_DENIED:
            return address + " may not be used by this program (permission denied)";
        case ERROR_NOT_ENOUGH_MEMORY:
            return address + " could not be opened: the system is out of resources";
        default:
            return address + " could not be opened (error " + std::to_string(rc) + ")";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer() = default;

LocalHttpServer::~LocalHttpServer() { stop(); }

void LocalHttpServer::setListenPort(unsigned short port) { configuredPort = port; }
unsigned short LocalHttpServer::listenPort() { return configuredPort; }
void LocalHttpServer::setMaxUploadBytes(unsigned long long bytes) { maxUploadBytes = bytes; }
void LocalHttpServer::setServerLimits(const HttpServerLimits& limits) {
    std::lock_guard<std::mutex> lock(limitsMutex);
    configuredLimits = limits;
}

std::string LocalHttpServer::transferFolder() {
    return cocos2d::FileUtils::getInstance()->getWritablePath() + "belvanto/temp";
}

std::string LocalHttpServer::transferFilePath() { return transferFolder() + "/transferFile.tmp"; }

// Called on server threads. Loading the port first makes the three names, written before it was
// stored, visible here.
bool LocalHttpServer::isAllowedHost(const std::string& host) const {
    const unsigned short port = boundPort_;
    if (port == 0) return false;
    for (int i = 0; i < 3; ++i)
        if (equalsNoCase(host, allowedHosts_[i])) return true;
    return false;
}

bool LocalHttpServer::isAllowedOrigin(const std::string& origin) {
    if (isLocalOrigin(origin, "localhost") || isLocalOrigin(origin, "127.0.0.1") || isLocalOrigin(origin, "[::1]"))
        return true;
    // Without this, an empty origin would match the empty entry between two blanks in a row.
    if (origin.empty()) return false;
    const std::string listed = cocos2d::UserDefault::getInstance()->getStringForKey("allowedBrowserOrigins", "");
    size_t pos = 0;
    while (pos < listed.size()) {
        size_t end = listed.find(' ', pos);
        if (end == std::string::npos) end = listed.size();
        if (end - pos == origin.size() && listed.compare(pos, end - pos, origin) == 0) return true;
        pos = end + 1;
    }
    return false;
}

bool LocalHttpServer::listenOnTCP(int /*port: the server's own port is used*/) {
    // The failure paths below leave the handle null, so a later call can try again; after a
    // success a second call changes nothing.
    if (requestQueue) return listening_.load();
    cocos2d::log("Called  listenOnTCP!!!!!!!!!!!!!!!!!!!");
    ULONG rc = HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER);
    if (rc != NO_ERROR) {
        cocos2d::log("HttpInitialize failed with %lu \n", rc);
        cocos2d::log("the browser link is not running: the HTTP server could not be set up (error %lu)", rc);
        return false;
    }
    rc = HttpCreateHttpHandle(&requestQueue);
    if (rc != NO_ERROR) {
        cocos2d::log("HttpCreateHttpHandle failed with %lu \n", rc);
        cocos2d::log("the browser link is not running: the HTTP server could not be set up (error %lu)", rc);
        requestQueue = nullptr;
        // Balances the HttpInitialize that succeeded above; the path before this one had nothing
        // to undo.
        HttpTerminate(HTTP_INITIALIZE_SERVER);
        return false;
    }
    HttpServerLimits limits;
    {
        std::lock_guard<std::mutex> lock(limitsMutex);
        limits = configuredLimits;
    }
    limits.maxBodyBytes = maxUploadBytes;
    HttpSetServerLimits(requestQueue, limits);
    maxUploadBytes_ = maxUploadBytes;
    transferFolder_ = transferFolder();
    TransferFileUpload::removeKilledUploads(transferFolder_);
    // The handler must be in place before HttpAddUrl, since requests can arrive from then on.
    // Those that come before boundPort_ is set get 403.
    HttpSetRequestHandler(requestQueue, this);
    const unsigned short port = configuredPort;
    const std::string base = "http://localhost:" + std::to_string(port);
    cocos2d::log("listening for requests on the following url: %s\n", base.c_str());
    rc = HttpAddUrl(requestQueue, (base + "/server/").c_str());
    if (rc == NO_ERROR) {
        unsigned short bound = 0;
        rc = HttpGetBoundPort(requestQueue, &bound);
        const std::string boundText = std::to_string(bound);
        allowedHosts_[0] = "localhost:" + boundText;
        allowedHosts_[1] = "127.0.0.1:" + boundText;
        allowedHosts_[2] = "[::1]:" + boundText;
        boundPort_ = bound;  // publishes the names to the server's threads
        if (port == 0) cocos2d::log("the free port taken is %s\n", boundText.c_str());
    }
    if (rc != NO_ERROR) {
        cocos2d::log("HttpAddUrl failed with %lu \n", rc);
        // The scripts run on without the link: say so where the lines above could be taken for
        // a running one.
        cocos2d::log("the browser link is not running: %s", whyNotListening(rc, port).c_str());
        HttpCloseRequestQueue(requestQueue);
        requestQueue = nullptr;
        boundPort_ = 0;
        HttpTerminate(HTTP_INITIALIZE_SERVER);
        return false;
    }
    listening_ = true;
    LogThrottle::startFlusher();
    return true;
}

void LocalHttpServer::stop() {
    // Null after a failed start too, so HttpTerminate and stopFlusher run here once for each
    // successful start and their counts stay balanced.
    if (!requestQueue) return;
    // Handlers use this object's members, so serving ends before anything else is taken down.
    HttpShutdownRequestQueue(requestQueue);
    HttpCloseRequestQueue(requestQueue);
    requestQueue = nullptr;
    HttpTerminate(HTTP_INITIALIZE_SERVER);
    listening_ = false;
    LogThrottle::stopFlusher();  // what is still held back is logged now
}

std::string LocalHttpServer::handleGetQuery(char* query) {
    BrowserComms* comms = BrowserComms::getInstance();
    return comms ? comms->handleIncomingRequest(query) : std::string(BrowserComms::kIdleReply);
}

void LocalHttpServer::jsonReply(HttpResponse* response, unsigned short status, const char* body) {
    response->statusCode = status;
    response->headers = {{"Content-Type", "application/json"},
                         {"Access-Control-Allow-Origin", "*"},
                         {"X-Content-Type-Options", "nosniff"}};
    response->body = body ? body : "";
}

// Null means the reply is already filled in; a returned receiver takes the body and fills in the
// reply at its end.
std::unique_ptr<HttpBodyReceiver> LocalHttpServer::onRequest(const HttpRequest& request, HttpResponse* response) {
    // A target in absolute form names the server too: its authority is checked like Host, and
    // a connection that named another server ends with the refusal.
    const bool authorityOk = !request.targetAuthority || isAllowedHost(*request.targetAuthority);
    // The optionals are tested before they are read, so a missing Host or Origin is refused. This
    // comes before the verb is looked at.
    const bool hostOk = request.host && isAllowedHost(*request.host) && authorityOk;
    const bool originOk = request.origin && isAllowedOrigin(*request.origin);
    if (!hostOk || !originOk) {
        logRefused(request);
        jsonReply(response, 403, nullptr);
        if (!authorityOk) response->headers.emplace_back("Connection", "close");
        return nullptr;
    }
    if (request.verb == HttpVerb::Get) {
        std::string body = BrowserComms::kIdleReply;
        const std::string& q = request.queryString;
        // A NUL would cut the query short once it is handed on as a C string. A lone "?" passes
        // and reaches the broker as an empty query.
        if (!q.empty() && q.size() <= kQueryLimit && q.find('\0') == std::string::npos) {
            std::vector<char> text(q.begin() + 1, q.end());
            text.push_back('\0');
            // Held through the broker call and released before the reply is built.
            std::lock_guard<std::mutex> lock(queryMutex_);
            body = handleGetQuery(text.data());
        }
        jsonReply(response, 200, body.c_str());
        return nullptr;
    }
    if (request.verb == HttpVerb::Post) {
        cocos2d::log("post REQUEST!");
        // A POST without a body gets an empty error text and leaves an earlier transfer file
        // alone.
        if (!(request.flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS)) {
            jsonReply(response, 200, TransferFileUpload::replyText("").c_str());
            return nullptr;
        }
        // The constructor claims uploading_ and opens the temporary file. A second POST during an
        // upload gets an error text instead, and destroying its object leaves the flag with the
        // first. The object points to this server's flag, so the server must outlive it.
        auto upload = std::make_unique<TransferFileUpload>(transferFolder_, maxUploadBytes_, &uploading_);
        if (!upload->errorText().empty()) {
            // The body stays unread: the reply closes that connection.
            jsonReply(response, 200, TransferFileUpload::replyText(upload->errorText()).c_str());
            return nullptr;
        }
        return upload;
    }
    std::printf("Got a unknown request for %s \n", request.fullUrl.c_str());
    std::fflush(stdout);
    jsonReply(response, 503, nullptr);
    return nullptr;
}
