// Poll round trips of the browser link on loopback (1 and 16 clients, libcurl keep-alive
// connections), beside nginx serving a small static file on the same machine as a ceiling
// (skipped when nginx is not installed). Latency percentiles are reported as counters (µs).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "browser/BrowserComms.h"
#include "browser/LocalHttpServer.h"
#include "engine/CCFileUtils.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"

extern char** environ;

namespace {

std::string tempRoot() {
    static std::string root = [] {
        char templ[] = "/tmp/nuvbench-XXXXXX";
        const char* p = mkdtemp(templ);
        return std::string(p ? p : "/tmp");
    }();
    return root;
}

LocalHttpServer* linkServer() {
    static LocalHttpServer* server = [] {
        setenv("NUV_WRITABLE_PATH", (tempRoot() + "/").c_str(), 1);
        cocos2d::FileUtils::resetForTests();
        cocos2d::MainThread::init();
        cocos2d::UserDefault::getInstance();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        LocalHttpServer::setListenPort(0);
        auto* s = new LocalHttpServer();
        if (!s->listenOnTCP(9400)) {
            delete s;
            return static_cast<LocalHttpServer*>(nullptr);
        }
        return s;
    }();
    return server;
}

size_t discard(char*, size_t size, size_t count, void* user) {
    *static_cast<size_t*>(user) += size * count;
    return size * count;
}

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// nginx on 127.0.0.1 serving a 25-byte file, started by this program and ended by its id.
struct Nginx {
    pid_t pid = -1;
    int port = 0;
    Nginx() {
        const char* exe = nullptr;
        for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
            if (access(p, X_OK) == 0) exe = p;
        if (!exe) return;
        const std::string dir = tempRoot() + "/nginx";
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/logs").c_str(), 0700);
        std::ofstream(dir + "/poll.json") << "{\"messageFromApp\":\"idle\"}";
        port = freePort();
        std::ofstream(dir + "/nginx.conf")
            << "daemon off; master_process off; worker_processes 1; pid " << dir << "/nginx.pid;\n"
            << "error_log " << dir << "/logs/error.log;\n"
            << "events { worker_connections 256; }\n"
            << "http { access_log off; client_body_temp_path " << dir << "/tmp;\n"
            << "  proxy_temp_path " << dir << "/tmp; fastcgi_temp_path " << dir << "/tmp;\n"
            << "  uwsgi_temp_path " << dir << "/tmp; scgi_temp_path " << dir << "/tmp;\n"
            << "  server { listen 127.0.0.1:" << port << "; root " << dir << "; } }\n";
        const std::string conf = dir + "/nginx.conf";
        char* argv[] = {const_cast<char*>(exe), const_cast<char*>("-p"), const_cast<char*>(dir.c_str()),
                        const_cast<char*>("-c"), const_cast<char*>(conf.c_str()), nullptr};
        if (posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) != 0) pid = -1;
        for (int i = 0; i < 100 && pid > 0; ++i) {  // wait until it answers
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Nginx() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

Nginx* nginx() {
    static Nginx n;  // ended when the program exits
    return n.pid > 0 ? &n : nullptr;
}

// One client: polls `url` over one keep-alive connection, recording each round trip.
void pollLoop(benchmark::State& state, const std::string& url) {
    CURL* e = curl_easy_init();
    size_t bytes = 0;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    std::vector<double> us;
    us.reserve(100000);
    int failures = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (curl_easy_perform(e) != CURLE_OK) ++failures;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    curl_easy_cleanup(e);
    std::sort(us.begin(), us.end());
    auto pct = [&](double p) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, static_cast<size_t>(p * us.size()))]; };
    state.counters["p50_us"] = benchmark::Counter(pct(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(pct(0.99), benchmark::Counter::kAvgThreads);
    state.counters["failures"] = failures;
    state.SetItemsProcessed(state.iterations());
}

void BM_PollRoundTrip(benchmark::State& state) {
    LocalHttpServer* s = linkServer();
    if (!s) {
        state.SkipWithError("the server could not listen");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(s->getBoundPort()) + "/server/?k1=bench" +
                            std::to_string(state.thread_index()) + "&k2=tab&k3=0&poll=1";
    pollLoop(state, url);
}
BENCHMARK(BM_PollRoundTrip)->Threads(1)->Threads(16)->UseRealTime();

// A poll that returns a queued text each time (the scripts keep the queue filled).
void BM_PollWithMessage(benchmark::State& state) {
    LocalHttpServer* s = linkServer();
    if (!s) {
        state.SkipWithError("the server could not listen");
        return;
    }
    const std::string id = "msg" + std::to_string(state.thread_index());
    for (size_t i = 0; i < BrowserComms::kMaxQueuedMessages; ++i) BrowserComms::getInstance()->writeMessageForBrowserWindow(id.c_str(), "{\"n\":1}");
    pollLoop(state, "http://127.0.0.1:" + std::to_string(s->getBoundPort()) + "/server/?k1=" + id +
                        "&k2=tab&k3=0&poll=1");
    while (!BrowserComms::getInstance()->readMessageForBrowserAndDelete(id.c_str()).empty()) {
    }
}
BENCHMARK(BM_PollWithMessage)->Threads(1)->UseRealTime();

void BM_NginxStaticFile(benchmark::State& state) {
    Nginx* n = nginx();
    if (!n) {
        state.SkipWithError("nginx is not installed");
        return;
    }
    pollLoop(state, "http://127.0.0.1:" + std::to_string(n->port) + "/poll.json");
}
BENCHMARK(BM_NginxStaticFile)->Threads(1)->Threads(16)->UseRealTime();

// The broker alone: one poll query handled in memory.
void BM_BrokerPollInMemory(benchmark::State& state) {
    linkServer();
    BrowserComms comms;
    for (auto _ : state) benchmark::DoNotOptimize(comms.handleIncomingRequest("k1=w&k2=tab&k3=0&poll=1"));
    state.SetItemsProcessed(state.iterations());
    cocos2d::MainThread::discardPending();
}
BENCHMARK(BM_BrokerPollInMemory);

}  // namespace

BENCHMARK_MAIN();
