/*
 * Turns file names into paths on disk and reads, writes and creates files. Relative names go
 * through fullPathForFilename, and the loaders build on it: getStringFromFile calls
 * getDataFromFile, which calls getFileData. The roots, search paths and resolutions live in the
 * one instance; initRoots fills them when it is constructed, and the setters change them later.
 * Non-empty folder strings are kept with a trailing slash, because lookup joins them by plain
 * concatenation.
 */
#include "engine/CCFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/CCLog.h"
#include "platform/os/AtomicFileWriter.h"

namespace cocos2d {
namespace {

// An empty string stays empty; turning it into "/" would make it name the file system root.
std::string withSlash(std::string p) {
    if (!p.empty() && p.back() != '/') p.push_back('/');
    return p;
}

std::string executableFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero and returns the length, so one byte is held back for the
    // zero stored below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    buf[n] = 0;
    std::string s(buf);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "./" : s.substr(0, slash + 1);
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or a device does
// not.
bool regularFileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileUtils* instance = nullptr;
FileUtils* (*instanceFactory)() = nullptr;

}  // namespace

// The engine's one FileUtils object (its subclass views, such as NUV_FileUtils, add no state).
class FileUtilsImpl : public FileUtils {
public:
    FileUtilsImpl() = default;
};

void FileUtils::setInstanceFactory(FileUtils* (*factory)()) { instanceFactory = factory; }

// The factory is consulted only while no instance exists; one set after that has no effect.
FileUtils* FileUtils::getInstance() {
    if (!instance) instance = instanceFactory ? instanceFactory() : new FileUtilsImpl();
    return instance;
}

void FileUtils::resetForTests() {
    FileUtils* f = getInstance();
    f->initRoots();
}

FileUtils::FileUtils() { initRoots(); }

// A variable that is set but empty counts as unset. With only HOME=/home/u set, the writable path
// becomes /home/u/.local/share/nuvplayer/.
void FileUtils::initRoots() {
    const char* res = getenv("NUV_RESOURCE_ROOT");
    _resourceRoot = withSlash(res && *res ? std::string(res) : executableFolder() + "Resources/");
    const char* wr = getenv("NUV_WRITABLE_PATH");
    if (wr && *wr) {
        _writablePath = withSlash(wr);
    } else {
        const char* xdg = getenv("XDG_DATA_HOME");
        std::string base;
        // A relative value is passed over, since it would make the writable path depend on the
        // current directory.
        if (xdg && *xdg && xdg[0] == '/') {
            base = withSlash(xdg);
        } else {
            const char* home = getenv("HOME");
            base = withSlash(home && *home ? home : "/tmp") + ".local/share/";
        }
        _writablePath = base + "nuvplayer/";
    }
    createDirectory(_writablePath);
    _searchPaths = {_resourceRoot};
    // The empty resolution makes lookup try a name directly under each search path.
    _resolutions = {""};
}

void FileUtils::setWritablePath(const std::string& path) {
    _writablePath = withSlash(path);
    createDirectory(_writablePath);
}

// This drops every search path added before, so call it ahead of addSearchPath. The resolutions
// stay as they are.
void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    _resourceRoot = withSlash(path);
    _searchPaths = {_resourceRoot};
}

bool FileUtils::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

// With the root /r/, "ui" is stored as /r/ui/. A path already in the list keeps its place, even
// when front is set.
void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::string p = withSlash(isAbsolutePath(path) ? path : _resourceRoot + path);
    for (auto& e : _searchPaths)
        if (e == p) return;
    if (front)
        _searchPaths.insert(_searchPaths.begin(), p);
    else
        _searchPaths.push_back(p);
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    _searchPaths.clear();
    for (auto& p : paths) addSearchPath(p);
    // Without any search path no relative name could be found, so an empty list falls back to the
    // resource root. A non-empty list does not get the root added.
    if (_searchPaths.empty()) _searchPaths.push_back(_resourceRoot);
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front) {
    std::string o = order;
    if (!o.empty() && o.back() != '/') o.push_back('/');
    for (auto& e : _resolutions)
        if (e == o) return;
    if (front)
        _resolutions.insert(_resolutions.begin(), o);
    else
        _resolutions.push_back(o);
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& orders) {
    _resolutions.clear();
    for (auto& o : orders) addSearchResolutionsOrder(o);
    // Files outside the resolution folders must stay reachable, so an empty entry is added if the
    // caller gave none. It goes last, which lets the named folders win.
    bool hasEmpty = false;
    for (auto& o : _resolutions) hasEmpty = hasEmpty || o.empty();
    if (!hasEmpty) _resolutions.push_back("");
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return "";
    if (isAbsolutePath(filename)) return regularFileExists(filename) ? filename : "";
    // Search paths take precedence over resolutions. With paths A/ and B/ and resolutions hd/ and
    // "", the name x is tried as A/hd/x, A/x, B/hd/x, B/x.
    for (const auto& sp : _searchPaths) {
        for (const auto& res : _resolutions) {
            std::string p = sp + res + filename;
            if (regularFileExists(p)) return p;
        }
    }
    return "";
}

bool FileUtils::isFileExist(const std::string& filename) const { return !fullPathForFilename(filename).empty(); }

// A relative folder is looked for under the resource root only, not in the search paths.
bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
    std::string p = isAbsolutePath(dirPath) ? dirPath : _resourceRoot + dirPath;
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The caller releases the result with free. An empty file gives a non-null buffer with size 0, so
// null alone tells a failure.
unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size) const {
    (void)mode;  // always read as binary
    if (size) *size = 0;
    std::string path = fullPathForFilename(filename);
    if (path.empty()) return nullptr;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    unsigned char* buf = nullptr;
    size_t used = 0, cap = 0;
    for (;;) {
        // The buffer doubles from 64 KiB as data arrives, so the file size need not be known. A
        // file of 150000 bytes takes 65536, 131072 and then 262144.
        if (used == cap) {
            size_t ncap = cap ? cap * 2 : 65536;
            auto* nb = static_cast<unsigned char*>(realloc(buf, ncap));
            // A failed realloc leaves the old block allocated, so it has to be freed here.
            if (!nb) {
                free(buf);
                fclose(f);
                return nullptr;
            }
            buf = nb;
            cap = ncap;
        }
        size_t n = fread(buf + used, 1, cap - used, f);
        used += n;
        // Zero bytes mean either end of file or an error; ferror below tells them apart.
        if (n == 0) break;
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        free(buf);
        return nullptr;
    }
    if (size) *size = static_cast<ssize_t>(used);
    return buf;
}

Data FileUtils::getDataFromFile(const std::string& filename) const {
    Data d;
    ssize_t size = 0;
    unsigned char* bytes = getFileData(filename, "rb", &size);
    // Here the buffer is handed to d and not freed. An empty file takes the other branch, so
    // callers see the same empty Data as for a missing file.
    if (bytes && size > 0)
        d.fastSet(bytes, static_cast<size_t>(size));
    else
        free(bytes);
    return d;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
    Data d = getDataFromFile(filename);
    if (d.isNull()) return "";
    // The explicit length keeps zero bytes inside the file.
    return std::string(reinterpret_cast<const char*>(d.getBytes()), static_cast<size_t>(d.getSize()));
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size) const {
    if (size) *size = 0;
    if (zipFilePath.empty() || filename.empty()) return nullptr;
    unzFile zip = unzOpen(zipFilePath.c_str());
    if (!zip) return nullptr;
    unsigned char* buf = nullptr;
    // The loop body runs once; break serves as the jump to unzClose on each failure.
    do {
        // The 1 asks minizip for a case-sensitive name match.
        if (unzLocateFile(zip, filename.c_str(), 1) != UNZ_OK) break;
        unz_file_info info;
        char name[512];
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (info.uncompressed_size > 0x40000000UL) break;  // 1 GiB: not a script
        if (unzOpenCurrentFile(zip) != UNZ_OK) break;
        size_t want = info.uncompressed_size;
        // The extra byte holds a terminating zero, so text can be used as a C string. It is not
        // counted in size.
        buf = static_cast<unsigned char*>(malloc(want + 1));
        if (!buf) {
            unzCloseCurrentFile(zip);
            break;
        }
        size_t got = 0;
        while (got < want) {
            // One call may deliver less than asked, so reading goes on until want is reached. Zero
            // or a negative result ends it early, and the length check below then rejects the
            // member.
            int n = unzReadCurrentFile(zip, buf + got, static_cast<unsigned>(want - got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // A member whose data or checksum does not hold is not returned.
        int closeResult = unzCloseCurrentFile(zip);
        if (got != want || closeResult != UNZ_OK) {
            free(buf);
            buf = nullptr;
            break;
        }
        buf[want] = 0;
        if (size) *size = static_cast<ssize_t>(want);
    } while (false);
    unzClose(zip);
    return buf;
}

bool FileUtils::createDirectory(const std::string& path) const {
    if (path.empty()) return false;
    std::string p;
    size_t pos = 0;
    // Each pass takes a longer prefix: "/a/b" gives "", "/a" and "/a/b". The empty one, from the
    // leading slash, is skipped.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        p = path.substr(0, next);
        if (!p.empty()) {
            struct stat st;
            if (::stat(p.c_str(), &st) != 0) {
                // Another process may create the folder between stat and mkdir, so EEXIST is not a
                // failure.
                if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
            } else if (!S_ISDIR(st.st_mode)) {
                return false;
            }
        }
        pos = next + 1;
    }
    return true;
}

bool FileUtils::removeFile(const std::string& path) const { return ::unlink(path.c_str()) == 0; }

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) const {
    return nuvos::writeFileAtomically(fullPath, data.getBytes(), static_cast<size_t>(data.getSize()));
}

// Relative names go through the lookup, absolute ones straight to stat. The result is -1 when
// nothing is found.
long FileUtils::getFileSize(const std::string& filepath) const {
    std::string p = isAbsolutePath(filepath) ? filepath : fullPathForFilename(filepath);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

}  // namespace cocos2d
