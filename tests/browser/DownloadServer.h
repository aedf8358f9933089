/*
 * Serves a small table of paths so that client code can be run against known bodies, statuses and
 * delays. The constructor starts the daemon on a loopback port the system picks and reads that
 * port back; the destructor stops it. For a request, uriLog stores the raw target and handle then
 * builds the reply, both on daemon threads. The stored target is shared with the test's thread, so
 * it is read and written under one mutex.
 */
#pragma once

// A loopback HTTP server for download tests (libmicrohttpd, one thread per connection):
//   /bytes/<n>   n bytes of a known pattern        /status/<code>   that status, short body
//   /slow/<ms>   "late" after waiting that long    anything else    404
// It records the last request target it was sent.

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

class DownloadServer {
public:
    DownloadServer() {
        daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG,
                                   0, nullptr, nullptr, &DownloadServer::handle, this, MHD_OPTION_SOCK_ADDR, loopback(),
                                   MHD_OPTION_URI_LOG_CALLBACK, &DownloadServer::uriLog, this, MHD_OPTION_END);
        // A failed start leaves daemon_ null and port_ at 0, so port() shows whether anything
        // listens.
        if (daemon_) port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    ~DownloadServer() {
        if (daemon_) MHD_stop_daemon(daemon_);
    }
    unsigned short port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string lastTarget() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }
    static char patternByte(size_t i) { return static_cast<char>('a' + i % 26); }

private:
    static sockaddr* loopback() {
        static sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return reinterpret_cast<sockaddr*>(&a);
    }
    static void* uriLog(void* cls, const char* uri, MHD_Connection*) {
        auto* self = static_cast<DownloadServer*>(cls);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->last_ = uri;
        return nullptr;
    }
    static MHD_Result handle(void*, MHD_Connection* c, const char* url, const char*, const char*, const char*, size_t*,
                             void** ctx) {
        // libmicrohttpd first calls with the headers alone; marking *ctx and returning puts the
        // reply off to the next call for the same request.
        if (!*ctx) {
            *ctx = c;
            return MHD_YES;
        }
        std::string u(url);
        std::string body;
        unsigned status = 200;
        if (u.rfind("/bytes/", 0) == 0) {
            size_t n = std::strtoul(u.c_str() + 7, nullptr, 10);
            body.resize(n);
            // Wraps after 26 bytes: /bytes/28 gives a to z and then "ab".
            for (size_t i = 0; i < n; ++i) body[i] = patternByte(i);
        } else if (u.rfind("/status/", 0) == 0) {
            status = static_cast<unsigned>(std::atoi(u.c_str() + 8));
            body = "status body";
        } else if (u.rfind("/slow/", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(u.c_str() + 6)));
            body = "late";
        } else {
            status = 404;
            body = "not here";
        }
        // The response copies body, which dies with this call. Destroying r afterwards drops only
        // the local reference; the queued reply holds its own.
        MHD_Response* r =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        MHD_Result ok = MHD_queue_response(c, status, r);
        MHD_destroy_response(r);
        return ok;
    }

    MHD_Daemon* daemon_ = nullptr;
    unsigned short port_ = 0;
    std::mutex mutex_;
    std::string last_;
};
