#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/httpserver/HttpServerApi.h"

// The local HTTP server of the browser link: the page in the user's browser sends commands as
// GET queries to http://localhost:9123/server/ (or 127.0.0.1, or [::1]) and uploads one file
// at a time by POST. Requests are received and answered on the HTTP server's own threads, so a
// slow or stalled client never holds up another; the GET queries reach the message broker
// (BrowserComms) one at a time, in the order their requests arrived.
//
// Only loopback addresses are bound. A request gets 403 and is not acted on when its Host (or
// the authority of a target in absolute form, "GET http://127.0.0.1:9123/server/?...") is not
// one of the loopback names with the server's port, or when its Origin is missing or is
// neither a local page (http://localhost, http://127.0.0.1 or http://[::1], with no port or
// one from 1 to 65535, and nothing after it) nor listed in the user default
// "allowedBrowserOrigins" (space-separated; "null", what local files and sandboxed frames send,
// counts only when listed there). A client's fault ends its
// own connection. Uploads go to <writable path>belvanto/temp/transferFile.tmp (folder 0700,
// file 0600), written under a temporary name and renamed into place only when complete; while
// one upload is being stored, another gets an error text.
class LocalHttpServer : private httpapi::HttpRequestHandler {
public:
    LocalHttpServer();
    // Stops the server and waits for its threads.
    ~LocalHttpServer() override;
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Sets up the queue and starts serving. `port` is not used: the server listens on
    // listenPort() (9123 unless changed). Returns whether the server was started; when it was
    // not (the port is taken, say), the log's last line says so plainly: "the browser link is
    // not running: 127.0.0.1:9123 is in use by another program".
    bool listenOnTCP(int port);
    // The reply body for a GET query without its leading "?".
    std::string handleGetQuery(char* query);

    // Ends serving (waiting for the requests being handled) and closes the queue.
    // Idempotent; the destructor calls it.
    void stop();
    bool isListening() const { return listening_.load(); }
    // The port actually bound (0 before listenOnTCP succeeds).
    unsigned short getBoundPort() const { return boundPort_; }

    // The port listenOnTCP binds: 9123 by default; 0 picks a free port (tests).
    static void setListenPort(unsigned short port);
    static unsigned short listenPort();
    // Largest accepted upload (256 MiB by default); set before listenOnTCP.
    static void setMaxUploadBytes(unsigned long long bytes);
    // The deadlines and the connection limit of the next listenOnTCP (the server's defaults
    // unless changed; tests shorten them). The body limit is setMaxUploadBytes's.
    static void setServerLimits(const httpapi::HttpServerLimits& limits);

    // The transfer folder and file under the writable path.
    static std::string transferFolder();
    static std::string transferFilePath();

    // The checks applied to every request (public for tests).
    bool isAllowedHost(const std::string& host) const;
    static bool isAllowedOrigin(const std::string& origin);

    // Fills a reply with the link's headers (JSON content type, "Access-Control-Allow-Origin:
    // *"); body may be null.
    static void jsonReply(httpapi::HttpResponse* response, unsigned short status, const char* body);

private:
    std::unique_ptr<httpapi::HttpBodyReceiver> onRequest(const httpapi::HttpRequest& request,
                                                         httpapi::HttpResponse* response) override;

    httpapi::HttpQueueHandle requestQueue = nullptr;
    std::atomic<bool> listening_{false};
    std::atomic<unsigned short> boundPort_{0};
    std::string allowedHosts_[3];  // the loopback names with the bound port, set before boundPort_
    // Fixed when serving starts (the writable path belongs to the main thread).
    std::string transferFolder_;
    unsigned long long maxUploadBytes_ = 0;
    std::mutex queryMutex_;               // one GET query in the broker at a time
    std::atomic<bool> uploading_{false};  // the transfer file's one writer
};
