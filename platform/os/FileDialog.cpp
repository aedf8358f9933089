/*
 * Runs the dialog program as a child process and turns its output and exit code into a Result.
 * chooseExistingFile() reads the child's standard output through a pipe to its end, then reaps the
 * child, and only then judges the exit code and the printed path. The program name is the only
 * state shared between calls, and a mutex guards it.
 */
#include "platform/os/FileDialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

extern char** environ;

namespace nuvos {
namespace {
std::mutex programMutex;
std::string program = "zenity";
constexpr size_t kMaxAnswer = 64 * 1024;
}  // namespace

void FileDialog::setProgram(const std::string& p) {
    std::lock_guard<std::mutex> lock(programMutex);
    program = p.empty() ? "zenity" : p;
}

FileDialog::Result FileDialog::chooseExistingFile(const std::string& title, const std::string& filterName,
                                                  const std::string& pattern) {
    // The outcome starts as Failed, so each plain early return below reports that.
    Result result;
    std::string prog;
    {
        std::lock_guard<std::mutex> lock(programMutex);
        // Copied so that the lock is not held while the dialog is open.
        prog = program;
    }
    int fds[2];
    // The child's copies of both ends close at exec; the duplicate made on its standard output
    // stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    std::string titleArg = "--title=" + title;
    std::string filterArg = "--file-filter=" + filterName + " | " + pattern;
    std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>("--file-selection"),
                               const_cast<char*>(titleArg.c_str()), const_cast<char*>(filterArg.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, read() would never see the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        result.outcome = Outcome::Unavailable;
        return result;
    }
    std::string answer;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output beyond the limit is still read but dropped, so the child cannot block on a full
        // pipe.
        if (answer.size() < kMaxAnswer) answer.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return result;
    const int code = WEXITSTATUS(status);
    if (code == 127) {  // the spawn helper could not run the program
        result.outcome = Outcome::Unavailable;
        return result;
    }
    if (code == 1 || code == 5) {  // cancel button / window closed, or timeout
        result.outcome = Outcome::Cancelled;
        return result;
    }
    if (code != 0) return result;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    struct stat st;
    // Accepts one absolute path to a regular file; "/a\n/b" is refused, as is an answer that
    // reached the limit.
    if (answer.empty() || answer[0] != '/' || answer.size() >= kMaxAnswer || answer.find('\n') != std::string::npos ||
        stat(answer.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return result;
    result.outcome = Outcome::Chosen;
    result.path = answer;
    return result;
}

}  // namespace nuvos
