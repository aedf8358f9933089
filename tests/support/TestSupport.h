#pragma once

// Small helpers shared by the test programs: temporary folders, files, environment, log capture.

#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/CCLog.h"

namespace nuvtest {

// True in the CI run (CI=true), where a suite that draws must have its display.
inline bool underCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Ends a test that cannot draw here: a skip on a developer's machine without a display, a failure
// under CI, so that a run whose display went missing does not pass with its drawing unchecked.
#define NUV_SKIP_WITHOUT_DISPLAY(why)                                                                \
    do {                                                                                             \
        if (nuvtest::underCi()) FAIL() << (why) << " (CI=true: a suite that draws needs a display)"; \
        GTEST_SKIP() << (why);                                                                       \
    } while (0)

// Ends a test whose tool or device is missing here (a program of the test set, ALSA's null
// device): a skip on a developer's machine, a failure under CI, where the test set is installed
// and no test case may go unchecked.
#define NUV_SKIP(why)                                                                \
    do {                                                                             \
        if (nuvtest::underCi()) FAIL() << (why) << " (CI=true: no test is skipped)"; \
        GTEST_SKIP() << (why);                                                       \
    } while (0)

// A fresh folder under /tmp, removed with its contents when the object goes.
class TempDir {
public:
    TempDir() {
        char templ[] = "/tmp/nuvtest-XXXXXX";
        const char* p = mkdtemp(templ);
        _path = p ? p : "/tmp";
    }
    ~TempDir() {
        if (_path.size() > 5) {
            std::string cmd = "rm -rf '" + _path + "'";
            int r = system(cmd.c_str());
            (void)r;
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& rel) const { return _path + "/" + rel; }

private:
    std::string _path;
};

inline void makeDirs(const std::string& path) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    if (!path.empty() && path[0] == '/') cur = "";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        cur += "/" + part;
        mkdir(cur.c_str(), 0755);
    }
}

inline void writeFile(const std::string& path, const std::string& content) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) makeDirs(path.substr(0, slash));
    std::ofstream f(path, std::ios::binary);
    f << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted ("." and ".." left out).
inline std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// While alive, no file this process writes grows past bytes: a write beyond it fails with
// EFBIG (SIGXFSZ is ignored meanwhile), as a write on a full disk fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_old);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old{};
    void (*_oldHandler)(int) = SIG_DFL;
};

// A process id that no process has any more: a child that ended and was reaped.
inline pid_t deadProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A child process in the middle of writing: it runs startWriting (which opens its file and
// writes some of it), says so and then waits, still writing, until it is killed. The child ends
// with the object; kill() ends it as a writer killed mid-write would (SIGKILL, reaped).
class ForkedWriter {
public:
    explicit ForkedWriter(const std::function<void()>& startWriting) {
        int ready[2];
        if (pipe(ready) != 0) return;
        _pid = fork();
        if (_pid == 0) {
            close(ready[0]);
            startWriting();
            if (::write(ready[1], "r", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        _started = _pid > 0 && ::read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~ForkedWriter() { kill(); }
    ForkedWriter(const ForkedWriter&) = delete;
    ForkedWriter& operator=(const ForkedWriter&) = delete;

    bool started() const { return _started; }
    pid_t pid() const { return _pid; }
    void kill() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGKILL);
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
    }

private:
    pid_t _pid = -1;
    bool _started = false;
};

// While alive, a process that runs as root acts as the user and group "nobody" (its effective
// ids, in every thread, supplementary groups dropped) and the given paths belong to nobody, so
// that file modes hold for it as they do for any user; at the end the ids and the owners come
// back. For any other user nothing changes. ok() is false when the ids could not be changed.
class AsUnprivilegedUser {
public:
    explicit AsUnprivilegedUser(const std::vector<std::string>& owned = {}) {
        if (geteuid() != 0) {
            _ok = true;
            return;
        }
        const int groups = getgroups(0, nullptr);
        _groups.resize(size_t(std::max(groups, 0)));
        if (groups > 0 && getgroups(groups, _groups.data()) != groups) return;
        _gid = getegid();
        _active = true;  // from here on the destructor puts back what changed
        for (const std::string& path : owned) {
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) return;
            _owners.push_back({path, st.st_uid, st.st_gid});
            if (lchown(path.c_str(), kNobody, kNobody) != 0) return;
        }
        _ok = setgroups(0, nullptr) == 0 && setegid(kNobody) == 0 && seteuid(kNobody) == 0;
    }
    ~AsUnprivilegedUser() {
        if (!_active) return;
        if (seteuid(0) != 0 || setegid(_gid) != 0 || setgroups(_groups.size(), _groups.data()) != 0) std::abort();
        for (const Owner& o : _owners)
            if (lchown(o.path.c_str(), o.uid, o.gid) != 0) std::abort();
    }
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

    bool ok() const { return _ok; }

private:
    static constexpr uid_t kNobody = 65534;
    struct Owner {
        std::string path;
        uid_t uid;
        gid_t gid;
    };
    std::vector<Owner> _owners;
    std::vector<gid_t> _groups;
    gid_t _gid = 0;
    bool _active = false;
    bool _ok = false;
};

// Sets an environment variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : _name(name) {
        const char* old = getenv(name);
        _had = old != nullptr;
        if (old) _old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (_had)
            setenv(_name.c_str(), _old.c_str(), 1);
        else
            unsetenv(_name.c_str());
    }

private:
    std::string _name, _old;
    bool _had = false;
};

// Collects the engine log while alive.
class LogCapture {
public:
    LogCapture() {
        cocos2d::setLogSink([this](const char* text) {
            std::lock_guard<std::mutex> lock(_mutex);
            _lines.emplace_back(text);
        });
    }
    ~LogCapture() { cocos2d::setLogSink(nullptr); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
    bool contains(const std::string& needle) {
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.clear();
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

}  // namespace nuvtest
