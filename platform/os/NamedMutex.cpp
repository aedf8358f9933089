#include "platform/os/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nuvos {
namespace {

std::string runtimeFolder() {
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* v = getenv(var);
        struct stat st;
        if (v && v[0] == '/' && stat(v, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string s(v);
            while (s.size() > 1 && s.back() == '/') s.pop_back();
            return s;
        }
    }
    return "/tmp";
}

int openLockFile(const std::string& path) {
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        // A lock file made by another user in a shared folder: a read-only descriptor locks too.
        do {
            fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

int lockRetry(int fd, int op) {
    int r;
    do {
        r = flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) { create(name); }

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::close() {
    if (_fd >= 0) {
        ::close(_fd);  // drops the lock
        _fd = -1;
    }
}

std::string NamedMutex::lockFilePath(const std::string& name) {
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '{' || c == '}' ||
                  c == '.' || c == '_' || c == '-';
        safe += ok ? c : '_';
    }
    if (safe.empty() || safe[0] == '.') safe.insert(0, "_");
    return runtimeFolder() + "/nuv-mutex-" + safe + ".lock";
}

uint32_t NamedMutex::create(const std::string& name) {
    close();
    const std::string path = lockFilePath(name);
    // Every holder keeps a shared lock. Whether anyone else holds one is tested with an exclusive
    // try; the test and the switch to the shared lock happen under a gate lock, so two processes
    // starting together cannot both see themselves alone.
    int gate = openLockFile(path + ".gate");
    int fd = openLockFile(path);
    if (fd < 0 || gate < 0 || lockRetry(gate, LOCK_EX) != 0) {
        if (fd >= 0) ::close(fd);
        if (gate >= 0) ::close(gate);
        _error = kCannotCreate;
        return _error;
    }
    uint32_t result = kCannotCreate;
    if (lockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        result = kNoError;
    } else if (errno == EWOULDBLOCK) {
        result = kAlreadyExists;
    }
    if (result != kCannotCreate && lockRetry(fd, LOCK_SH) != 0) result = kCannotCreate;
    ::close(gate);  // releases the gate
    if (result == kCannotCreate) {
        ::close(fd);
    } else {
        _fd = fd;
    }
    _error = result;
    return _error;
}

}  // namespace nuvos
