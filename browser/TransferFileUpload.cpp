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

constexpr char kTransferFileName[] = "transferFile.tmp";

// Opens (creating with mode 0700 when missing and `create` holds) one folder below `parent`
// without following a symbolic link; narrows the mode of an existing folder of ours to 0700.
// -1 with errno set.
int openPrivateFolder(int parent, const char* name, bool create) {
    if (create && mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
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

// Opens <root>/belvanto/temp for `folder` ("<root>belvanto/temp") without following a link
// below the root; -1 with errno set.
int openTransferFolder(const std::string& folder, bool create) {
    const std::string parent = folder.substr(0, folder.rfind("belvanto/temp"));
    int rootFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int belvantoFd = rootFd >= 0 ? openPrivateFolder(rootFd, "belvanto", create) : -1;
    int folderFd = belvantoFd >= 0 ? openPrivateFolder(belvantoFd, "temp", create) : -1;
    const int err = errno;
    if (rootFd >= 0) ::close(rootFd);
    if (belvantoFd >= 0) ::close(belvantoFd);
    errno = err;
    return folderFd;
}

}  // namespace

void TransferFileUpload::removeKilledUploads(const std::string& folder) {
    const int folderFd = openTransferFolder(folder, false);
    if (folderFd < 0) return;
    nuvos::removeDeadWritersTemporaryFilesAt(folderFd, kTransferFileName);
    ::close(folderFd);
}

TransferFileUpload::TransferFileUpload(const std::string& folder, unsigned long long maxBytes, std::atomic<bool>* slot)
    : slot_(slot), maxBytes_(maxBytes) {
    bool expected = false;
    ownsSlot_ = slot_->compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    if (!ownsSlot_) {
        error_ = "Another upload is in progress \n";
        return;
    }
    const int folderFd = openTransferFolder(folder, true);
    int err = errno;
    if (folderFd >= 0) {
        // Uploads of a process killed while storing one left their temporary files (up to the
        // upload limit each); this process's own writer is not among them.
        nuvos::removeDeadWritersTemporaryFilesAt(folderFd, kTransferFileName);
        nuvos::AtomicFileWriter::Options options;
        options.mode = 0600;
        options.followLinks = false;
        options.otherFiles = nuvos::AtomicFileWriter::OtherFiles::Refuse;
        // No fsync: it runs on this server thread, which serves every other connection too, and
        // syncing a body of up to the upload limit can hold them for seconds. The rename alone
        // gives what readers rely on (the previous file or the whole new one); the transfer
        // file is scratch between the page and this process, which reads it through the page
        // cache, so losing it to a power cut right after the upload costs only a new upload.
        options.sync = false;
        if (!file_.openAt(folderFd, kTransferFileName, options)) err = file_.error();
        ::close(folderFd);
    }
    if (!file_.isOpen())
        error_ = formatError("Cannot create temporary file. Error %lu \n", static_cast<unsigned long>(err));
}

TransferFileUpload::~TransferFileUpload() {
    file_.abandon();  // before the slot is free, so the next upload finds the folder tidy
    if (ownsSlot_) slot_->store(false, std::memory_order_release);
}

bool TransferFileUpload::onData(const char* data, std::size_t size) {
    if (!file_.isOpen() || !error_.empty()) return false;
    if (!file_.write(data, size)) {
        error_ = formatError("Cannot write the transfer file. Error %lu \n", static_cast<unsigned long>(file_.error()));
        return false;
    }
    return true;
}

void TransferFileUpload::onEnd(ULONG result, HttpResponse* response) {
    if (result == ERROR_FILE_TOO_LARGE) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "The upload is larger than %llu bytes \n", maxBytes_);
        error_ = buf;
    } else if (result == NO_ERROR && error_.empty() && file_.isOpen() && !file_.commit()) {
        error_ = formatError("Cannot store the transfer file. Error %lu \n", static_cast<unsigned long>(file_.error()));
    }
    file_.abandon();
    LocalHttpServer::jsonReply(response, 200, replyText(error_).c_str());
}

std::string TransferFileUpload::replyText(const std::string& error) {
    return "{\"command\":\"response\",\"error\":\"" + jsonEscape(error) + "\"}";
}
