#include "platform/os/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nuvos {

namespace {

// Atomic because writers on different threads draw their name numbers from it.
std::atomic<unsigned long> writersOfThisProcess{0};

// The pid of a temporary file's writer: name is "<base><pid>" or "<base><pid>-<n>"; 0 when the
// name is of another shape.
pid_t writerOfTemporaryName(const char* name, const std::string& base) {
    if (std::strncmp(name, base.c_str(), base.size()) != 0) return 0;
    const char* p = name + base.size();
    // strtol() would also accept leading spaces or a sign, so the first character must be a digit.
    if (*p < '0' || *p > '9') return 0;
    char* end = nullptr;
    // strtol() reports overflow only through errno, which has to be cleared beforehand.
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    // Zero and negative values would make kill() address process groups, and a larger value would
    // not fit pid_t.
    if (errno != 0 || pid <= 0 || pid > 0x7fffffffL) return 0;
    // With base "a.tmp", "a.tmp812-3" gives 812, while "a.tmp812-" and "a.tmp812-3b" give 0.
    if (*end == '-') {
        const char* n = end + 1;
        if (*n < '0' || *n > '9') return 0;
        while (*n >= '0' && *n <= '9') ++n;
        end = const_cast<char*>(n);
    }
    return *end == '\0' ? pid_t(pid) : 0;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

bool AtomicFileWriter::open(const std::string& target, mode_t mode) {
    Options options;
    options.mode = mode;
    return open(target, options);
}

bool AtomicFileWriter::open(const std::string& target, const Options& options) {
    // Must come first: openIn() overwrites the names that abandon() needs to remove the earlier
    // temporary file.
    abandon();
    return openIn(AT_FDCWD, target, options);
}

bool AtomicFileWriter::openAt(int folderFd, const std::string& name, const Options& options) {
    abandon();
    if (folderFd < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        sTarget = name;
        // fail() keeps an error that is already set, so the one from the previous write is cleared
        // before it is called.
        iError = 0;
        yInPlace = false;
        fail(folderFd < 0 ? EBADF : EINVAL);
        return false;
    }
    // The rename or unlink at the end still needs the folder, so the caller may close its own
    // descriptor meanwhile.
    iFolderFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (iFolderFd < 0) {
        sTarget = name;
        iError = 0;
        yInPlace = false;
        fail(errno);
        return false;
    }
    if (openIn(iFolderFd, name, options)) return true;
    // abandon() returns early while iFd is -1, so the duplicate has to be closed here.
    closeFolder();
    return false;
}

bool AtomicFileWriter::openIn(int folderFd, const std::string& target, const Options& options) {
    sTarget = target;
    sTemporary.clear();
    iError = 0;
    yInPlace = false;
    ySync = options.sync;
    if (target.empty()) {
        fail(ENOENT);
        return false;
    }
    const int noFollow = options.followLinks ? 0 : O_NOFOLLOW;
    struct stat st;
    // When nothing can be examined at the target, the temporary file is tried, and its openat()
    // reports a real problem such as a missing folder.
    if (::fstatat(folderFd, target.c_str(), &st, options.followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        if (options.otherFiles == OtherFiles::Refuse) {
            fail(S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
            return false;
        }
        yInPlace = true;
        iFd = ::openat(folderFd, target.c_str(), O_WRONLY | O_CLOEXEC | noFollow);
    } else {
        // A fresh file: a name already taken (left by an earlier process with this pid) is
        // skipped rather than truncated.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Each attempt takes a new number: for "a.cfg" and pid 812, a taken "a.cfg.tmp812-3"
            // leads to "a.cfg.tmp812-4". The name stays in the target's folder because rename()
            // cannot cross file systems.
            sTemporary = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(writersOfThisProcess++);
            iFd = ::openat(folderFd, sTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           options.mode);
            if (iFd >= 0 || errno != EEXIST) break;
        }
    }
    if (iFd < 0) {
        fail(errno);
        sTemporary.clear();
        return false;
    }
    return true;
}

bool AtomicFileWriter::write(const void* data, size_t bytes) {
    // Once stream() has been used, a direct write could overtake bytes still in the stdio buffer.
    // A null pointer is accepted only with zero bytes.
    if (iFd < 0 || pStream || (bytes > 0 && !data)) {
        fail(EBADF);
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(iFd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as EIO; otherwise the loop might never end.
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

FILE* AtomicFileWriter::stream() {
    if (iFd < 0) return nullptr;
    if (!pStream) {
        // From here the stream owns iFd, so the pair is closed by fclose() alone.
        pStream = fdopen(iFd, "wb");
        if (!pStream) fail(errno);
    }
    return pStream;
}

bool AtomicFileWriter::commit() {
    if (iFd < 0) {
        if (iError == 0) fail(EBADF);
        return false;
    }
    // fsync() covers only what the kernel already has, so the stdio buffer is flushed first.
    if (pStream && (std::fflush(pStream) != 0 || std::ferror(pStream))) fail(errno ? errno : EIO);
    // Devices and pipes cannot be synced; that is not a failure.
    if (ySync && ::fsync(iFd) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
    // Closed before the rename because a file system may report a write error only at close.
    const int closed = pStream ? std::fclose(pStream) : ::close(iFd);
    if (closed != 0) fail(errno);
    pStream = nullptr;
    iFd = -1;
    const int folder = iFolderFd >= 0 ? iFolderFd : AT_FDCWD;
    if (iError == 0 && !yInPlace && ::renameat(folder, sTemporary.c_str(), folder, sTarget.c_str()) != 0) fail(errno);
    // Also reached when the rename itself has just failed.
    if (iError != 0 && !yInPlace) ::unlinkat(folder, sTemporary.c_str(), 0);
    sTemporary.clear();
    closeFolder();
    return iError == 0;
}

void AtomicFileWriter::abandon() {
    // Makes the call harmless after commit() or a failed open, which leave iFd at -1. The
    // destructor relies on this.
    if (iFd < 0) return;
    closeFile();
    if (!yInPlace) ::unlinkat(iFolderFd >= 0 ? iFolderFd : AT_FDCWD, sTemporary.c_str(), 0);
    sTemporary.clear();
    closeFolder();
}

std::string AtomicFileWriter::errorText() const { return iError ? std::strerror(iError) : std::string(); }

void AtomicFileWriter::fail(int error) {
    if (iError == 0) iError = error ? error : EIO;
}

void AtomicFileWriter::closeFile() {
    if (pStream)
        std::fclose(pStream);
    else if (iFd >= 0)
        ::close(iFd);
    pStream = nullptr;
    iFd = -1;
}

void AtomicFileWriter::closeFolder() {
    if (iFolderFd >= 0) ::close(iFolderFd);
    iFolderFd = -1;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, int* error, mode_t mode) {
    AtomicFileWriter writer;
    const bool ok = writer.open(path, mode) && writer.write(data, size) && writer.commit();
    // Matters when write() failed; iError survives, so error() can still be read below.
    if (!ok) writer.abandon();
    if (error) *error = ok ? 0 : writer.error();
    return ok;
}

int removeDeadWritersTemporaryFiles(const std::string& target) {
    return removeDeadWritersTemporaryFiles(target, LeftoversOf::Target);
}

int removeDeadWritersTemporaryFiles(const std::string& target, LeftoversOf which) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 0;
    const int removed = removeDeadWritersTemporaryFilesAt(
        folderFd, slash == std::string::npos ? target : target.substr(slash + 1), which);
    ::close(folderFd);
    return removed;
}

int removeDeadWritersTemporaryFilesAt(int folderFd, const std::string& name, LeftoversOf which) {
    if (folderFd < 0 || name.empty() || name.find('/') != std::string::npos) return 0;
    const size_t dot = name.rfind('.');
    const std::string extension =
        which == LeftoversOf::SameExtension && dot != std::string::npos && dot > 0 ? name.substr(dot) : "";
    // The listing gets its own descriptor: closedir() closes it, folderFd stays the caller's.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        return 0;
    }
    const pid_t self = getpid();
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        // "<target>.tmp<pid>[-<n>]": the target is what precedes the last ".tmp".
        const size_t tmp = entryName.rfind(".tmp");
        if (tmp == std::string::npos || tmp == 0) continue;
        const std::string writtenTarget = entryName.substr(0, tmp);
        const bool ours = extension.empty()
                              ? writtenTarget == name
                              : writtenTarget.size() > extension.size() &&
                                    ::strcasecmp(writtenTarget.c_str() + writtenTarget.size() - extension.size(),
                                                 extension.c_str()) == 0;
        if (!ours) continue;
        const pid_t writer = writerOfTemporaryName(entry->d_name, writtenTarget + ".tmp");
        if (writer <= 0 || writer == self) continue;
        // ESRCH: no such process. EPERM means it exists (another user's): it stays.
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace nuvos
