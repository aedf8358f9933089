// End to end: the test page in headless Chromium talks to a real server, and a script on a real
// Lua state answers it. Skipped when Chromium is not installed (failed under CI).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "BrowserTestSupport.h"
#include "bindings/NuvModule.h"
#include "browser/LocalHttpServer.h"
#include "engine/lua/LuaStack.h"

extern char** environ;

namespace {

std::string findChromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// Starts the browser as a child of this test and ends it (only it, by its id) when done.
class HeadlessBrowser {
public:
    // `extra` goes before the page's address (--dump-dom writes the page to the log).
    HeadlessBrowser(const std::string& exe, const std::string& url, const std::vector<std::string>& extra = {}) {
        const std::string dataDir = "--user-data-dir=" + profile_.path();
        std::vector<std::string> args = {exe,
                                         "--headless",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         dataDir};
        if (geteuid() == 0) args.push_back("--no-sandbox");
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = profile_.path() + "/browser.log";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~HeadlessBrowser() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Waits at most `seconds` for the browser to end by itself; whether it did.
    bool waitForExit(double seconds) {
        int status = 0;
        for (int i = 0; i < seconds * 50; ++i, usleep(20000))
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
        return false;
    }
    std::string log() const { return nuvtest::readFile(profile_.path() + "/browser.log"); }

private:
    nuvtest::TempDir profile_;
    pid_t pid_ = -1;
};

// The page's address for a server on `port`.
std::string pageUrl(unsigned short port, const std::string& windowId) {
    return "file://" + std::string(NUV_SOURCE_DIR) + "/resources/browser/linktest.html?port=" + std::to_string(port) +
           "&window=" + windowId + "&text=hello%20from%20chromium";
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

TEST(ChromiumPage, PollsAndSendsMessagesThroughTheRealServer) {
    const std::string exe = findChromium();
    if (exe.empty()) NUV_SKIP("chromium is not installed");
    // The page is a local file: its requests carry Origin "null", which the user allows here.
    prepareLink("null");
    LocalHttpServer server;
    ASSERT_TRUE(server.listenOnTCP(9400));
    cocos2d::LuaStack* stack = cocos2d::LuaStack::create();
    lua_State* L = stack->getLuaState();
    registerNuvScriptModules(L);
    // The script's side: answer each message of the page; keep what came back.
    ASSERT_EQ(luaL_dostring(L, R"(
        final = ""
        uploadReply = ""
        step = function()
            local b = nuv.BrowserComms:getInstance()
            local m = b:readMessageFromBrowserAndDelete()
            if m == "" then return end
            if m:sub(1, 10) == "page got: " then final = m; return end
            if m:sub(1, 14) == "upload reply: " then uploadReply = m:sub(15); return end
            b:writeMessageForBrowserWindow(b:getLastGotMessageFromBrowserWindowId(), "echo:" .. m)
        end)"),
              0);
    HeadlessBrowser browser(exe, pageUrl(server.getBoundPort(), "chromium1"));
    ASSERT_TRUE(browser.started());
    std::string final, uploadReply;
    const bool answered = browsertest::drainUntil(
        [&] {
            luaL_dostring(L, "step()");
            lua_getglobal(L, "final");
            final = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_getglobal(L, "uploadReply");
            uploadReply = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 2);
            return !final.empty() && !uploadReply.empty();
        },
        60.0);
    EXPECT_TRUE(answered) << browser.log();
    EXPECT_EQ(final, "page got: echo:hello from chromium");
    // The page's upload went through the real server into the transfer file.
    EXPECT_EQ(uploadReply, "{\"command\":\"response\",\"error\":\"\"}");
    EXPECT_EQ(nuvtest::readFile(LocalHttpServer::transferFilePath()), "uploaded by chromium1");
    stack->release();
    cocos2d::UserDefault::getInstance()->setStringForKey("allowedBrowserOrigins", "");
}

// Opened as a local file with "null" not allowed, the page's first request gets 403: the page
// shows the refusal as such (not "uploaded") and nothing reaches the scripts.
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
    EXPECT_NE(page.find("windowInForeground: refused (403)"), std::string::npos) << page;
    cocos2d::MainThread::drain();
    EXPECT_EQ(BrowserComms::getInstance()->readMessageFromBrowserAndDelete(), "");
    EXPECT_FALSE(nuvtest::fileExists(LocalHttpServer::transferFilePath()));
}

}  // namespace
