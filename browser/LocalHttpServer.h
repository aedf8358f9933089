#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/httpserver/HttpServerApi.h"

// The local HTTP server of the browser link: the page in the user's browser sends commands as
// GET queries to http://localhost:9123/server/ (or 127.0.0.1, or [::1]) and uploads one file
// at a time by POST. One listener thread answers every request, one at a time; the message
// broker (BrowserComms) interprets the queries.
//
// Only loopback addresses are bound. A request whose Host is not one of the loopback names
// with the server's port, or whose Origin is neither a local page ("null", http://localhost,
// http://127.0.0.1, any port) nor listed in the user default "allowedBrowserOrigins"
// (space-separated), gets 403. A client's fault ends its own connection, never the listener.
// Uploads go to <writable path>belvanto/temp/transferFile.tmp (folder 0700, file 0600),
// written under a temporary name and renamed into place only when complete.
class LocalHttpServer {
public:
    LocalHttpServer();
    // Stops the listener and waits for it.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Sets up the queue and starts the listener thread. `port` is not used: the server listens
    // on listenPort() (9123 unless changed). Returns whether the listener was started.
    bool listenOnTCP(int port);
    // The listener loop; returns the code that ended it (ERROR_OPERATION_ABORTED after stop()).
    unsigned long serveHttpRequests();
    // The reply body for a GET query without its leading "?".
    std::string handleGetQuery(char* query);
    // Stores a POST body in the transfer file. Returns 0 and the error text ("" when stored, or
    // when there was no body), or the non-zero code that ended the receive (the shutdown).
    unsigned long receivePostBody(const httpapi::HttpRequest& request, std::string* errorText);
    // Sends the one reply of a request; body may be null. Returns 0 or the error code.
    unsigned long sendJsonResponse(httpapi::HttpRequestId requestId, unsigned short status, const char* reason,
                                   const char* body);

    // Ends the listener (waiting for the request it is answering) and closes the queue.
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

    // The transfer folder and file under the writable path.
    static std::string transferFolder();
    static std::string transferFilePath();

    // The checks applied to every request (public for tests).
    bool isAllowedHost(const std::string& host) const;
    static bool isAllowedOrigin(const std::string& origin);

private:
    httpapi::HttpQueueHandle requestQueue = nullptr;
    std::thread listenerThread;
    std::atomic<bool> listening_{false};
    unsigned short boundPort_ = 0;
};
