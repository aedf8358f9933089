// The single-instance test across real processes: each helper takes the named mutex the way the
// entry point does and reports whether another live process holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/os/NamedMutex.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

class Helper {
public:
    explicit Helper(const std::string& mutexName) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::string prog = std::string(NUV_BIN_DIR) + "/shell_services_instance_helper";
        char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>(mutexName.c_str()), nullptr};
        if (posix_spawn(&_pid, prog.c_str(), &fa, nullptr, argv, environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        _stdin = in[1];
        _stdout = out[0];
    }
    ~Helper() { finish(); }

    // The helper's report line.
    std::string report() {
        std::string line;
        char c;
        while (_stdout >= 0 && read(_stdout, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Ends the helper by closing its input (it lets the mutex go as it exits).
    void finish() {
        if (_stdin >= 0) close(_stdin);
        _stdin = -1;
        reap();
    }
    // Ends it the hard way: the kernel must drop its lock all the same.
    void kill9() {
        if (_pid > 0) kill(_pid, SIGKILL);
        finish();
    }

private:
    void reap() {
        if (_stdout >= 0) close(_stdout);
        _stdout = -1;
        if (_pid > 0) {
            int st = 0;
            waitpid(_pid, &st, 0);
        }
        _pid = -1;
    }
    pid_t _pid = -1;
    int _stdin = -1;
    int _stdout = -1;
};

}  // namespace

class SingleInstanceTest : public ::testing::Test {
protected:
    nuvtest::TempDir runtime;
    nuvtest::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path()};
    std::string name = "Global\\{719967F0-DCC6-49b5-9C61-DE91175C3187}-" + std::to_string(getpid());
};

TEST_F(SingleInstanceTest, SecondProcessSeesTheFirstAndTheNameOutlivesNoHolder) {
    Helper first(name);
    EXPECT_EQ(first.report(), "another=0 error=0");
    Helper second(name);
    EXPECT_EQ(second.report(), "another=1 error=183");
    // The first leaves; the second still holds the name, so a third sees it.
    first.finish();
    Helper third(name);
    EXPECT_EQ(third.report(), "another=1 error=183");
    // A killed holder leaves nothing behind.
    second.kill9();
    third.finish();
    Helper fourth(name);
    EXPECT_EQ(fourth.report(), "another=0 error=0");
}

TEST_F(SingleInstanceTest, LockFileInTheRuntimeFolderAndNoFollowingOfLinks) {
    std::string path = nuvos::NamedMutex::lockFilePath(name);
    EXPECT_EQ(path.rfind(runtime.path() + "/nuv-mutex-", 0), 0u) << path;
    EXPECT_EQ(path.find('\\'), std::string::npos);
    {
        nuvos::NamedMutex m(name);
        EXPECT_EQ(m.lastError(), nuvos::NamedMutex::kNoError);
        EXPECT_TRUE(nuvtest::fileExists(path));
        // A second holder in the same process counts too (another open of the name).
        nuvos::NamedMutex again(name);
        EXPECT_EQ(again.lastError(), nuvos::NamedMutex::kAlreadyExists);
    }
    // A planted link is not followed: the mutex cannot be made, which is not "already exists".
    std::string other = name + "-linked";
    std::string target = runtime / "victim";
    nuvtest::writeFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), nuvos::NamedMutex::lockFilePath(other).c_str()), 0);
    nuvos::NamedMutex linked(other);
    EXPECT_EQ(linked.lastError(), nuvos::NamedMutex::kCannotCreate);
    EXPECT_FALSE(linked.isHeld());
    EXPECT_EQ(nuvtest::readFile(target), "keep");
}
