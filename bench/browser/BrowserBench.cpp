// The browser link's poll throughput and latency on loopback under load (1, 16, 64 and 256
// keep-alive connections from a load generator in this program, each always holding a request),
// beside a libmicrohttpd hello-world server in the same threading, loaded the same way in
// interleaved rounds; and a libcurl client polling a queued message, and the broker alone.
// Latency percentiles are reported as counters (µs).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/SideBySide.h"
#include "browser/BrowserComms.h"
#include "browser/LocalHttpServer.h"
#include "engine/CCFileUtils.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"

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

// The reference: a libmicrohttpd hello-world on 127.0.0.1 in the same threading mode as the
// link's server (internal epoll polling threads, a pool of 4), answering every request with the
// idle reply and nothing else: no checks, no broker.
MHD_Result helloWorld(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*, size_t*,
                      void** context) {
    static int first;
    if (*context == nullptr) {  // the head: answer on the next call, as the tutorial does
        *context = &first;
        return MHD_YES;
    }
    static const char kText[] = "{\"messageFromApp\":\"idle\"}";
    MHD_Response* response =
        MHD_create_response_from_buffer(sizeof kText - 1, const_cast<char*>(kText), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", "application/json");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

struct HelloWorld {
    MHD_Daemon* daemon = nullptr;
    unsigned short port = 0;
    HelloWorld() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr, nullptr,
                                  &helloWorld, nullptr, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&a),
                                  MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_END);
        if (daemon == nullptr) return;
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
        port = info != nullptr ? info->port : 0;
    }
    ~HelloWorld() {
        if (daemon != nullptr) MHD_stop_daemon(daemon);
    }
};

HelloWorld* helloWorldServer() {
    static HelloWorld h;  // stopped when the program exits
    return h.daemon != nullptr && h.port != 0 ? &h : nullptr;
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
    // What a non-browser client of the link sends; the reference ignores it.
    curl_slist* headers = curl_slist_append(nullptr, "Origin: http://localhost");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    long status = 0;
    std::vector<double> us;
    us.reserve(100000);
    int failures = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (curl_easy_perform(e) != CURLE_OK || curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status != 200)
            ++failures;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    curl_easy_cleanup(e);
    curl_slist_free_all(headers);
    std::sort(us.begin(), us.end());
    auto pct = [&](double p) {
        return us.empty() ? 0.0 : us[std::min(us.size() - 1, static_cast<size_t>(p * us.size()))];
    };
    state.counters["p50_us"] = benchmark::Counter(pct(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(pct(0.99), benchmark::Counter::kAvgThreads);
    state.counters["failures"] = failures;
    state.SetItemsProcessed(state.iterations());
}

// ---- Load: keep-alive connections that always have a request in hand ----

// A load generator in the manner of wrk, in this program: a few threads, each driving its share
// of the connections through one epoll loop over plain sockets. Every connection sends its next
// poll as soon as the reply to the last one is complete, so the server holds as many requests at
// once as there are connections, and the client's own cost per request is two system calls.
class LoadGenerator {
public:
    LoadGenerator(unsigned short port, int connections) : port_(port), connections_(connections) {
        threads_ = std::min(connections, 4);
    }

    // Runs `requests` polls over connections opened for the run and kept alive through it (closed
    // at its end); each reply's round trip (µs) goes to latencies.
    // Returns the number of replies that were not a complete 200.
    int run(int requests, std::vector<double>& latencies) {
        std::atomic<int> left{requests};
        std::atomic<int> failures{0};
        std::vector<std::vector<double>> perThread(static_cast<size_t>(threads_));
        std::vector<std::thread> workers;
        for (int t = 0; t < threads_; ++t)
            workers.emplace_back([&, t] { failures += drive(t, left, perThread[size_t(t)]); });
        for (auto& w : workers) w.join();
        for (auto& v : perThread) latencies.insert(latencies.end(), v.begin(), v.end());
        return failures.load();
    }

private:
    struct Connection {
        int fd = -1;
        std::string request, in;
        std::chrono::steady_clock::time_point sent;
        bool busy = false;
    };

    int open() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Sends the connection's request whole (a short request on loopback; a full socket is waited out).
    static bool send(Connection& c) {
        size_t done = 0;
        while (done < c.request.size()) {
            const ssize_t n = ::send(c.fd, c.request.data() + done, c.request.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINPROGRESS || errno == ENOTCONN)) {
                pollfd p{c.fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return false;
            }
        }
        c.sent = std::chrono::steady_clock::now();
        c.busy = true;
        return true;
    }

    // The length of the complete reply at the start of `in` (head and body), 0 while incomplete;
    // status and close report the status code and a "Connection: close".
    static size_t complete(const std::string& in, int& status, bool& close) {
        const size_t headEnd = in.find("\r\n\r\n");
        if (headEnd == std::string::npos) return 0;
        status = in.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(in.c_str() + 9) : 0;
        std::string head = in.substr(0, headEnd);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        const size_t cl = head.find("\r\ncontent-length:");
        const size_t body = cl == std::string::npos ? 0 : size_t(std::atol(head.c_str() + cl + 17));
        close = head.find("\r\nconnection: close") != std::string::npos;
        return in.size() >= headEnd + 4 + body ? headEnd + 4 + body : 0;
    }

    int drive(int thread, std::atomic<int>& left, std::vector<double>& latencies) {
        const int ep = ::epoll_create1(0);
        std::vector<Connection> conns;
        for (int i = thread; i < connections_; i += threads_) {
            Connection c;
            c.request = "GET /server/?k1=load" + std::to_string(i) +
                        "&k2=tab&k3=0&poll=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nOrigin: http://localhost\r\n\r\n";
            conns.push_back(c);
        }
        int failures = 0;
        auto start = [&](size_t k) {
            Connection& c = conns[k];
            if (left.fetch_sub(1) <= 0) return;
            if (c.fd < 0) {
                c.fd = open();
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = k;
                if (c.fd < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev) != 0) {
                    ++failures;
                    return;
                }
            }
            if (!send(c)) ++failures;
        };
        auto drop = [&](Connection& c) {
            ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
            ::close(c.fd);
            c.fd = -1;
            c.in.clear();
        };
        for (size_t k = 0; k < conns.size(); ++k) start(k);
        std::vector<epoll_event> events(conns.size());
        char buf[16384];
        for (;;) {
            bool anyBusy = false;
            for (const Connection& c : conns) anyBusy = anyBusy || c.busy;
            if (!anyBusy) break;
            const int n = ::epoll_wait(ep, events.data(), int(events.size()), 1000);
            if (n <= 0) {  // a stalled server: give up on the requests in hand
                for (Connection& c : conns)
                    if (c.busy) {
                        c.busy = false;
                        ++failures;
                    }
                break;
            }
            for (int e = 0; e < n; ++e) {
                const size_t k = size_t(events[size_t(e)].data.u64);
                Connection& c = conns[k];
                const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
                if (got <= 0) {
                    if (got < 0 && errno == EAGAIN) continue;
                    if (c.busy) ++failures;
                    c.busy = false;
                    drop(c);
                    start(k);
                    continue;
                }
                c.in.append(buf, size_t(got));
                int status = 0;
                bool close = false;
                const size_t used = complete(c.in, status, close);
                if (used == 0) continue;
                latencies.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - c.sent).count());
                if (status != 200) ++failures;
                c.busy = false;
                c.in.erase(0, used);
                if (close) drop(c);
                start(k);
            }
        }
        for (Connection& c : conns)
            if (c.fd >= 0) ::close(c.fd);
        ::close(ep);
        return failures;
    }

    unsigned short port_;
    int connections_, threads_;
};

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// The link and the hello-world loaded by the same generator with the same number of
// connections, in interleaved rounds of the same number of polls. Counters: throughput of each
// (median over rounds, polls/s), the per-round throughput ratio link / hello-world (speedup_*),
// and the latency percentiles of each over all rounds.
void BM_PollLoad_VsHelloWorld(benchmark::State& state) {
    LocalHttpServer* s = linkServer();
    HelloWorld* h = helloWorldServer();
    if (!s || !h) {
        state.SkipWithError("a server did not start");
        return;
    }
    const int connections = int(state.range(0));
    const int requests = connections == 1 ? 5000 : 100000;
    LoadGenerator link(s->getBoundPort(), connections), hello(h->port, connections);
    std::vector<double> linkUs, helloUs, scratch;
    int failures = link.run(connections, scratch) + hello.run(connections, scratch);  // a warm-up round each
    bench_support::SideBySide rounds;
    for (auto _ : state)
        rounds.round([&] { failures += hello.run(requests, helloUs); },
                     [&] { failures += link.run(requests, linkUs); });
    rounds.report(state);
    state.counters["link_per_s"] = requests / (state.counters["subject_us"] * 1e-6);
    state.counters["hello_per_s"] = requests / (state.counters["ref_us"] * 1e-6);
    state.counters["link_p50_us"] = percentile(linkUs, 0.50);
    state.counters["link_p99_us"] = percentile(linkUs, 0.99);
    state.counters["hello_p50_us"] = percentile(helloUs, 0.50);
    state.counters["hello_p99_us"] = percentile(helloUs, 0.99);
    state.counters["failures"] = failures;
}
BENCHMARK(BM_PollLoad_VsHelloWorld)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Iterations(10)->UseRealTime();

// A poll that returns a queued text each time (the scripts keep the queue filled).
void BM_PollWithMessage(benchmark::State& state) {
    LocalHttpServer* s = linkServer();
    if (!s) {
        state.SkipWithError("the server could not listen");
        return;
    }
    const std::string id = "msg" + std::to_string(state.thread_index());
    for (size_t i = 0; i < BrowserComms::kMaxQueuedMessages; ++i)
        BrowserComms::getInstance()->writeMessageForBrowserWindow(id.c_str(), "{\"n\":1}");
    pollLoop(state,
             "http://127.0.0.1:" + std::to_string(s->getBoundPort()) + "/server/?k1=" + id + "&k2=tab&k3=0&poll=1");
    while (!BrowserComms::getInstance()->readMessageForBrowserAndDelete(id.c_str()).empty()) {
    }
}
BENCHMARK(BM_PollWithMessage)->Threads(1)->UseRealTime();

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
