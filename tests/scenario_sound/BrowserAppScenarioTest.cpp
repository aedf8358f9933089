// The guide's browser example (resources/examples/browser-app) run as a page author runs it: the
// real nuvplayer with the app folder as its resource root, on the virtual loopback device (its
// microphone hears what it plays), in a window under Xvfb; the sample page served from the
// loopback and opened in headless Chromium; a tool that talks to the link without a browser.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform_httpserver/LoopbackClient.h"
#include "support/HeadlessBrowser.h"
#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

namespace {

// Serves the files of one folder on 127.0.0.1, as `python3 -m http.server --bind 127.0.0.1`
// does for the guide.
class PageServer {
public:
    explicit PageServer(std::string folder) : folder_(std::move(folder)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr, &PageServer::handle, this,
                                   MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&a), MHD_OPTION_END);
        if (daemon_) port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    ~PageServer() {
        if (daemon_) MHD_stop_daemon(daemon_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    static MHD_Result handle(void* cls, MHD_Connection* c, const char* url, const char*, const char*, const char*,
                             size_t*, void** ctx) {
        if (!*ctx) {
            *ctx = c;
            return MHD_YES;
        }
        auto* self = static_cast<PageServer*>(cls);
        const std::string name(url);
        const bool plain = name.size() > 1 && name.find("..") == std::string::npos;
        const std::string body = plain ? nuvtest::readFile(self->folder_ + name) : "";
        MHD_Response* r =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(r, "Content-Type", "text/html; charset=utf-8");
        const MHD_Result q = MHD_queue_response(c, body.empty() ? 404 : 200, r);
        MHD_destroy_response(r);
        return q;
    }
    std::string folder_;
    MHD_Daemon* daemon_ = nullptr;
    unsigned short port_ = 0;
};

// A GET to the link as a tool sends it; the reply's status and body.
HttpReply toLink(unsigned short port, const std::string& query, bool withOrigin = true) {
    LoopbackClient c(port);
    return c.exchange("GET /server/?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                      (withOrigin ? "Origin: http://localhost\r\n" : "") + "\r\n");
}

// The sample page asks for a note, reports what it got, uploads a WAV of another note (as raw
// bytes, so without a preflight) and tells the app; the app plays both and answers with the note
// it hears. A tool then asks for a third note at once, while the upload still plays: the app
// answers with that note, not with the records of the one before.
TEST(BrowserApp, AnswersTheSamplePageAndATool) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const std::string chromium = nuvtest::findChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    const std::string src = NUV_SOURCE_DIR;
    nuvtest::TempDir wr;
    PageServer pages(src + "/resources/browser");
    nuvtest::PlayerChild player({{"NUV_RESOURCE_ROOT", src + "/resources/examples/browser-app"},
                                 {"NUV_WRITABLE_PATH", wr.path()},
                                 {"NUV_AUDIO", "virtual"},
                                 {"NUV_BROWSER_PORT", "0"},
                                 {"NUV_DEMO_SECONDS", "15"}});
    ASSERT_TRUE(player.waitForOutput("browser-app: answering pages", 30)) << player.output();
    std::smatch found;
    const std::string started = player.output();
    ASSERT_TRUE(std::regex_search(started, found, std::regex("the free port taken is (\\d+)"))) << started;
    const std::string port = found[1];
    const auto linkPort = static_cast<unsigned short>(std::atoi(port.c_str()));

    nuvtest::HeadlessBrowser browser(
        chromium, pages.base() + "linktest.html?port=" + port + "&window=page1&text=note%2069&tone=76");
    ASSERT_TRUE(browser.started());
    ASSERT_TRUE(player.waitForOutput("browser-app: message from page1: page got: heard note 76 in the upload", 40))
        << player.output() << browser.log();
    const std::string talk = player.output();
    EXPECT_NE(talk.find("browser-app: message from page1: page got: heard note 69"), std::string::npos) << talk;
    EXPECT_NE(talk.find("browser-app: message from page1: upload reply: {\"command\":\"response\",\"error\":\"\"}"),
              std::string::npos)
        << talk;

    // A tool without an Origin is refused and nothing reaches the app; with one it is answered.
    EXPECT_EQ(toLink(linkPort, "k1=tool1&k2=tab&k3=0&message=note+64", false).status, 403);
    EXPECT_EQ(toLink(linkPort, "k1=tool1&k2=tab&k3=0&message=note+64").status, 200);
    std::string answer;
    for (int i = 0; i < 500 && answer.empty(); ++i) {
        const HttpReply r = toLink(linkPort, "k1=tool1&k2=tab&k3=0&poll=1");
        if (r.body != "{\"messageFromApp\":\"idle\"}") answer = r.body;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(answer, "heard note 64");

    const nuvtest::PlayerResult r = player.wait(60);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("browser-app: finished after 15 s"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("scriptError"), std::string::npos) << r.output;
    EXPECT_EQ(nuvtest::countOccurrences(r.output, "browser-app: message from tool1"), 1) << r.output;
    // The page's WAV (44 bytes of header, a second of 16-bit mono at 44100) is the transfer file,
    // and the app's copy of it.
    const std::string uploaded = nuvtest::readFile(wr / "belvanto/temp/transferFile.tmp");
    EXPECT_EQ(uploaded.size(), 88244u);
    EXPECT_EQ(nuvtest::readFile(wr / "upload.wav"), uploaded);
}

}  // namespace
