#pragma once

#include <cstdint>
#include <string>

namespace nuvos {

// A process-shared named mutex in the sense of "does another live process hold this name":
// a shared flock on a lock file named after the mutex in the user's runtime folder
// ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp). The lock lasts as long as the object (or the
// process); the kernel drops it when the process dies, so a crashed holder never leaves a stale
// "already exists" behind.
class NamedMutex {
public:
    // Error values of create(), in the manner of the system's last-error codes.
    static constexpr uint32_t kNoError = 0;
    static constexpr uint32_t kAlreadyExists = 183;
    static constexpr uint32_t kCannotCreate = 5;

    NamedMutex() = default;
    // Creates the mutex at once (see create()).
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens (creating when needed) the lock file and holds it. Returns the error value, also kept
    // for lastError(): kNoError when this is the only holder, kAlreadyExists when another live
    // process holds the name too, kCannotCreate when the file cannot be opened or locked.
    // Writes nothing to any log (it runs before the program's services exist).
    uint32_t create(const std::string& name);
    uint32_t lastError() const { return _error; }
    bool isHeld() const { return _fd >= 0; }
    void close();

    // The lock file used for a name: the name with every character outside [A-Za-z0-9{}._-]
    // replaced by '_', as "nuv-mutex-<name>.lock" in the runtime folder.
    static std::string lockFilePath(const std::string& name);

private:
    int _fd = -1;
    uint32_t _error = kNoError;
};

}  // namespace nuvos
