#include "browser/TransferFileUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "browser/LocalHttpServer.h"

using namespace httpapi;

namespace {

std::string jsonEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out;
}

std::string formatError(const char* format, unsigned long code) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, code);
    return buf;
}

// Opens (creating with mode 0700 when missing) one folder below `parent` without following a
// symbolic link; narrows the mode of an existing folder of ours to 0700. -1 with errno set.
int openPrivateFolder(int parent, const char* name) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if ((st.st_mode & 077) != 0) fchmod(fd, 0700);
    return fd;
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

TransferFileUpload::TransferFileUpload(const std::string& folder, unsigned long long maxBytes, std::atomic<bool>* slot)
    : slot_(slot), maxBytes_(maxBytes) {
    bool expected = false;
    ownsSlot_ = slot_->compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    if (!ownsSlot_) {
        error_ = "Another upload is in progress \n";
        return;
    }
    const std::string parent = folder.substr(0, folder.rfind("belvanto/temp"));
    int rootFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int belvantoFd = rootFd >= 0 ? openPrivateFolder(rootFd, "belvanto") : -1;
    folderFd_ = belvantoFd >= 0 ? openPrivateFolder(belvantoFd, "temp") : -1;
    const int folderErrno = errno;
    if (rootFd >= 0) ::close(rootFd);
    if (belvantoFd >= 0) ::close(belvantoFd);

    // A fresh, private name in the folder; renamed over the transfer file once complete.
    if (folderFd_ >= 0) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            tempName_ = "transferFile.tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
            fd_ = openat(folderFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
    }
    if (fd_ < 0) {
        const int err = folderFd_ < 0 ? folderErrno : errno;
        error_ = formatError("Cannot create temporary file. Error %lu \n", static_cast<unsigned long>(err));
        tempName_.clear();
    }
}

TransferFileUpload::~TransferFileUpload() {
    if (fd_ >= 0) ::close(fd_);
    if (!published_ && !tempName_.empty()) unlinkat(folderFd_, tempName_.c_str(), 0);
    if (folderFd_ >= 0) ::close(folderFd_);
    if (ownsSlot_) slot_->store(false, std::memory_order_release);
}

bool TransferFileUpload::onData(const char* data, std::size_t size) {
    if (fd_ < 0 || !error_.empty()) return false;
    if (!writeAll(fd_, data, size)) {
        error_ = formatError("Cannot write the transfer file. Error %lu \n", static_cast<unsigned long>(errno));
        return false;
    }
    return true;
}

void TransferFileUpload::onEnd(ULONG result, HttpResponse* response) {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && error_.empty())
            error_ = formatError("Cannot write the transfer file. Error %lu \n", static_cast<unsigned long>(errno));
        fd_ = -1;
    }
    if (result == ERROR_FILE_TOO_LARGE) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "The upload is larger than %llu bytes \n", maxBytes_);
        error_ = buf;
    } else if (error_.empty() && !tempName_.empty()) {
        if (renameat(folderFd_, tempName_.c_str(), folderFd_, "transferFile.tmp") == 0)
            published_ = true;
        else
            error_ = formatError("Cannot store the transfer file. Error %lu \n", static_cast<unsigned long>(errno));
    }
    LocalHttpServer::jsonReply(response, 200, replyText(error_).c_str());
}

std::string TransferFileUpload::replyText(const std::string& error) {
    return "{\"command\":\"response\",\"error\":\"" + jsonEscape(error) + "\"}";
}
