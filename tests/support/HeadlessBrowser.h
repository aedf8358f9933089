#pragma once

// Headless Chromium for the tests that drive a real page: started as a child of the test and
// ended (only it, by its id) when done, with a profile of its own. Tests skip when Chromium is
// not installed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace nuvtest {

inline std::string findChromium() {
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

}  // namespace nuvtest
