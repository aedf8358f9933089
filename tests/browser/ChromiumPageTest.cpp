// End to end: the test page in headless Chromium talks to a real server, and a script on a real
// Lua state answers it. Skipped when Chromium is not installed (failed under CI).

#include <gtest/gtest.h>

#include <cstdio>

#include "BrowserTestSupport.h"
#include "bindings/NuvModule.h"
#include "browser/LocalHttpServer.h"
#include "engine/lua/LuaStack.h"
#include "platform_httpserver/LoopbackClient.h"
#include "support/HeadlessBrowser.h"

namespace {

using nuvtest::findChromium;
using nuvtest::HeadlessBrowser;

// The page's address for a server on `port`; `extra` adds parameters ("&upload=10").
std::string pageUrl(unsigned short port, const std::string& windowId, const std::string& extra = "") {
    return "file://" + std::string(NUV_SOURCE_DIR) + "/resources/browser/linktest.html?port=" + std::to_string(port) +
           "&window=" + windowId + "&text=hello%20from%20chromium" + extra;
}

// A private writable path, an empty broker, no transfer file, the origins the user allows; the
// server then listens on a free port.
void prepareLink(const char* allowedOrigins) {
    browsertest::writableRoot();
    browsertest::emptyBroker();
    std::remove(LocalHttpServer::transferFilePath().c_str());
    cocos2d::UserDefault::getInstance()->setStringForKey("allowedBrowserOrigins", allowedOrigins);
    LocalHttpServer::setListenPort(0);
}

// The scripts' side on a real Lua state: answers the page's first message with "echo:" and it,
// and its upload report with "upload seen"; keeps what the page reports.
class PageAnswerer {
public:
    PageAnswerer() : stack_(cocos2d::LuaStack::create()) {
        L_ = stack_->getLuaState();
        registerNuvScriptModules(L_);
        ok_ = luaL_dostring(L_, R"(
            pageGot = {}
            uploadReply = ""
            step = function()
                local b = nuv.BrowserComms:getInstance()
                local m = b:readMessageFromBrowserAndDelete()
                if m == "" then return end
                local window = b:getLastGotMessageFromBrowserWindowId()
                if m:sub(1, 10) == "page got: " then table.insert(pageGot, m:sub(11)); return end
                if m:sub(1, 14) == "upload reply: " then
                    uploadReply = m:sub(15)
                    b:writeMessageForBrowserWindow(window, "upload seen")
                    return
                end
                b:writeMessageForBrowserWindow(window, "echo:" .. m)
            end)") == 0;
    }
    ~PageAnswerer() { stack_->release(); }
    bool ready() const { return ok_; }
    // Answers until the page has reported `reports` answers, or the time is up.
    bool runUntilReported(size_t reports, double seconds) {
        return browsertest::drainUntil(
            [&] {
                luaL_dostring(L_, "step()");
                return pageGot().size() >= reports;
            },
            seconds);
    }
    std::vector<std::string> pageGot() {
        std::vector<std::string> out;
        lua_getglobal(L_, "pageGot");
        for (int i = 1;; ++i) {
            lua_rawgeti(L_, -1, i);
            if (!lua_isstring(L_, -1)) {
                lua_pop(L_, 1);
                break;
            }
            out.push_back(lua_tostring(L_, -1));
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
        return out;
    }
    std::string uploadReply() {
        lua_getglobal(L_, "uploadReply");
        std::string r = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "";
        lua_pop(L_, 1);
        return r;
    }

private:
    cocos2d::LuaStack* stack_;
    lua_State* L_ = nullptr;
    bool ok_ = false;
};

TEST(ChromiumPage, PollsAndSendsMessagesThroughTheRealServer) {
    const std::string exe = findChromium();
    if (exe.empty()) NUV_SKIP("chromium is not installed");
    // The page is a local file: its requests carry Origin "null", which the user allows here.
    prepareLink("null");
    LocalHttpServer server;
    ASSERT_TRUE(server.listenOnTCP(9400));
    PageAnswerer scripts;
    ASSERT_TRUE(scripts.ready());
    HeadlessBrowser browser(exe, pageUrl(server.getBoundPort(), "chromium1"));
    ASSERT_TRUE(browser.started());
    EXPECT_TRUE(scripts.runUntilReported(2, 60.0)) << browser.log();
    EXPECT_EQ(scripts.pageGot(), (std::vector<std::string>{"echo:hello from chromium", "upload seen"}));
    // The page's upload (sent as raw bytes, without a preflight) went through the real server
    // into the transfer file, and the page told the scripts how it went.
    EXPECT_EQ(scripts.uploadReply(), "{\"command\":\"response\",\"error\":\"\"}");
    EXPECT_EQ(nuvtest::readFile(LocalHttpServer::transferFilePath()), "uploaded by chromium1");
    cocos2d::UserDefault::getInstance()->setStringForKey("allowedBrowserOrigins", "");
}

// A fetch of one byte more than the upload limit (256 MiB) reads the link's error reply (the
// server drains the body instead of resetting the connection under the browser); the page
// shows it and passes it on, and the previous transfer file stays.
TEST(ChromiumPage, AnUploadOverTheLimitShowsItsError) {
    const std::string exe = findChromium();
    if (exe.empty()) GTEST_SKIP() << "chromium is not installed";
    prepareLink("null");
    LocalHttpServer server;
    ASSERT_TRUE(server.listenOnTCP(9400));
    {
        LoopbackClient c(server.getBoundPort());
        c.exchange("POST /server/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.getBoundPort()) +
                   "\r\nOrigin: http://localhost\r\nContent-Length: 8\r\n\r\nprevious");
    }
    ASSERT_EQ(nuvtest::readFile(LocalHttpServer::transferFilePath()), "previous");
    PageAnswerer scripts;
    ASSERT_TRUE(scripts.ready());
    HeadlessBrowser browser(exe, pageUrl(server.getBoundPort(), "big1", "&upload=268435457"));
    ASSERT_TRUE(browser.started());
    EXPECT_TRUE(scripts.runUntilReported(2, 60.0)) << browser.log();
    EXPECT_EQ(scripts.uploadReply(),
              "{\"command\":\"response\",\"error\":\"The upload is larger than 268435456 bytes \\n\"}")
        << browser.log();
    EXPECT_EQ(nuvtest::readFile(LocalHttpServer::transferFilePath()), "previous");
    cocos2d::UserDefault::getInstance()->setStringForKey("allowedBrowserOrigins", "");
}

// Opened as a local file with "null" not allowed, the page's first request gets 403: the page
// shows the refusal as such (not "uploaded"), says that the browser sent the origin null and
// what listing it would mean, and nothing reaches the scripts.
TEST(ChromiumPage, ShowsARefusalAsARefusal) {
    const std::string exe = findChromium();
    if (exe.empty()) NUV_SKIP("chromium is not installed");
    prepareLink("");
    LocalHttpServer server;
    ASSERT_TRUE(server.listenOnTCP(9400));
    // The browser ends by itself once the page has run (its timers run on virtual time) and
    // writes the page as it then is.
    HeadlessBrowser browser(exe, pageUrl(server.getBoundPort(), "refused1"),
                            {"--dump-dom", "--virtual-time-budget=20000"});
    ASSERT_TRUE(browser.started());
    EXPECT_TRUE(browser.waitForExit(60)) << browser.log();
    const std::string page = browser.log();
    EXPECT_NE(page.find("<p id=\"state\">refused</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("windowInForeground: refused (403): the browser sends this page's origin as null, which the "
                        "link does not allow. Listing \"null\" in the user default \"allowedBrowserOrigins\" would let "
                        "every local file drive the program, for good (the user default stays)"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("file://)"), std::string::npos) << page;
    cocos2d::MainThread::drain();
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");
    EXPECT_FALSE(nuvtest::fileExists(LocalHttpServer::transferFilePath()));
}

}  // namespace
