#pragma once

// Runs the real nuvplayer as a child process with its own resource root and writable path.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace nuvtest {

struct PlayerResult {
    // Stays -1 when the child could not be started or timed out. Death by a signal gives 128 plus
    // its number, so SIGSEGV (11) reads as 139.
    int exitCode = -1;
    bool timedOut = false;
    std::string output;
};

// The real nuvplayer started as a child of the test with the given environment additions, its
// standard output and error going to a file that can be read while it runs. The destructor stops
// a player that still runs (SIGTERM, then SIGKILL).
class PlayerChild {
public:
    explicit PlayerChild(const std::map<std::string, std::string>& env,
                         const std::string& executable = std::string(NUV_BIN_DIR) + "/nuvplayer",
                         const std::string& workingDirectory = "")
        : outPath_(outDir_ / "out.txt") {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string s(*e);
            std::string key = s.substr(0, s.find('='));
            if (!env.count(key)) envStrings.push_back(s);
        }
        for (auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
        // The player's browser link takes a free port unless the test names one: 9123 may belong
        // to another player.
        if (!env.count("NUV_BROWSER_PORT") && !std::getenv("NUV_BROWSER_PORT"))
            envStrings.push_back("NUV_BROWSER_PORT=0");
        std::vector<char*> envp;
        for (auto& s : envStrings) envp.push_back(const_cast<char*>(s.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
            startError_ = "could not start " + executable;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PlayerChild() {
        if (pid_ > 0) stop();
    }
    PlayerChild(const PlayerChild&) = delete;
    PlayerChild& operator=(const PlayerChild&) = delete;

    bool started() const { return pid_ > 0; }
    std::string output() const { return pid_ < 0 && !startError_.empty() ? startError_ : readFile(outPath_); }

    // Waits until the output holds `text`; false when the time is up or the player ended first.
    bool waitForOutput(const std::string& text, double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (output().find(text) != std::string::npos) return true;
            if (pid_ <= 0 || std::chrono::steady_clock::now() > deadline) return false;
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                finish();
                return output().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Waits at most `seconds` for the player to end by itself, then stops it (timedOut).
    PlayerResult wait(double seconds) {
        if (pid_ > 0) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            for (;;) {
                if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                    finish();
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    result_.timedOut = true;
                    stop();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        result_.output = output();
        return result_;
    }

private:
    void finish() {
        if (WIFEXITED(status_)) result_.exitCode = WEXITSTATUS(status_);
        if (WIFSIGNALED(status_)) result_.exitCode = 128 + WTERMSIG(status_);
        pid_ = 0;
    }
    void stop() {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50 && waitpid(pid_, &status_, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid_, &status_, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        pid_ = 0;
    }

    TempDir outDir_;
    std::string outPath_;
    std::string startError_;
    pid_t pid_ = -1;
    int status_ = 0;
    PlayerResult result_;
};

// Starts bin/nuvplayer with the given environment additions, in workingDirectory when one is
// given (else in the test's own); waits at most timeoutSeconds, then stops it (SIGTERM, then
// SIGKILL). Standard output and error go to a file that is returned.
inline PlayerResult runPlayer(const std::map<std::string, std::string>& env, double timeoutSeconds,
                              const std::string& executable = std::string(NUV_BIN_DIR) + "/nuvplayer",
                              const std::string& workingDirectory = "") {
    PlayerChild player(env, executable, workingDirectory);
    return player.wait(timeoutSeconds);
}

inline int countOccurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // Continues after the whole match, so overlapping hits count once: "aa" is found twice in
    // "aaaa".
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
    return n;
}

// The lines of the text that begin with the prefix, in order.
inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace nuvtest
