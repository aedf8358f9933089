// Poll round trips of the browser link on loopback (1 and 16 clients, libcurl keep-alive
// connections), beside a libmicrohttpd hello-world server in this program, polled by the same
// client in the same run. Latency percentiles are reported as counters (µs).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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
double minimum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

void BM_PollRoundTrip(benchmark::State& state);
void BM_HelloWorldRoundTrip(benchmark::State& state);
// The link and its reference side by side, each repeated; compare the medians and minimums.
BENCHMARK(BM_PollRoundTrip)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(10)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HelloWorldRoundTrip)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(10)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);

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

void BM_HelloWorldRoundTrip(benchmark::State& state) {
    linkServer();  // the same process set-up for both
    HelloWorld* h = helloWorldServer();
    if (!h) {
        state.SkipWithError("the hello-world server did not start");
        return;
    }
    pollLoop(state, "http://127.0.0.1:" + std::to_string(h->port) + "/server/?k1=bench" +
                        std::to_string(state.thread_index()) + "&k2=tab&k3=0&poll=1");
}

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

// The repetitions of the link and of its reference run interleaved in random order, so that a
// change in the machine's load during the run falls on both alike.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
