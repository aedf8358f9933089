/*
 * Finds, copies and loads the program's files, above all its scripts. loadScriptData makes sure
 * the script archive has a copy in the writable path, then reads either a folder script as it
 * stands or an archive member, which it descrambles unless a marker file turns that off. Marker
 * files in the resource root choose between these forms, and the choices are latched in
 * process-wide flags. Resource files are looked up in the resource root or through the engine,
 * while copies are written below the writable path.
 */
#include "shell/base/NUV_FileUtils.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/CCLog.h"
#include "engine/CCScriptSupport.h"
#include "platform/os/AtomicFileWriter.h"
#include "shell/base/base128.h"

namespace {

// Loader state, process-wide.
bool yLoaderInitialised = false;
// Read from its marker file at the first load only. When true, archive members are returned as
// stored, without descrambling.
bool ySuppressDietAndMd5 = false;
// Set once the marker file is seen and kept even if the marker later disappears.
bool yUseFolderScripts = false;

const char* const kScriptsZip = "nuv_rerarivuvo/scripts.zip";
const char* const kScriptsZipJson = "nuv_rerarivuvo/scripts.zip.json";

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The engine's one FileUtils object is made as an NUV_FileUtils, so that the view below is a
// real object of this class.
namespace {
cocos2d::FileUtils* makeInstance() { return new NUV_FileUtils(); }
// The comma expression installs the factory during static initialisation. That has to happen
// before the engine makes its FileUtils object, because getInstance casts that object to
// NUV_FileUtils without a check.
const bool factoryInstalled = (cocos2d::FileUtils::setInstanceFactory(&makeInstance), true);
}  // namespace

NUV_FileUtils* NUV_FileUtils::getInstance() {
    (void)factoryInstalled;
    return static_cast<NUV_FileUtils*>(cocos2d::FileUtils::getInstance());
}

void NUV_FileUtils::resetLoaderStateForTests() {
    yLoaderInitialised = false;
    ySuppressDietAndMd5 = false;
    yUseFolderScripts = false;
}

std::string NUV_FileUtils::getDataPath() { return getWritablePath(); }

std::string NUV_FileUtils::getResourcePath() { return getDefaultResourceRootPath(); }

// Points at the engine's own string, not a copy, so the caller must not delete it.
const std::string* NUV_FileUtils::psGetResourcePath() { return &getDefaultResourceRootPath(); }

// The result is a prefix for subpath: empty for an absolute path, so that joining the two leaves
// the path unchanged. Null counts as an empty subpath.
std::string NUV_FileUtils::computeDataPathAllowingAbsolute(const char* subpath) {
    return isAbsolutePath(subpath ? subpath : "") ? std::string() : getWritablePath();
}

bool NUV_FileUtils::dataFileExistsAtThisSubpath(const char* subpath) {
    return yFileExistsAtThisPrecisePath((getWritablePath() + (subpath ? subpath : "")).c_str());
}

// Only a regular file counts, so a folder with a marker's name does not switch anything on. An
// absolute path is tested as given.
bool NUV_FileUtils::resourceFileExistsAtThisSubpath(const char* subpath) {
    if (!subpath || !*subpath) return false;
    std::string path = isAbsolutePath(subpath) ? std::string(subpath) : getDefaultResourceRootPath() + subpath;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool NUV_FileUtils::yFileExistsAtThisPrecisePath(const char* path) {
    if (!path || !*path) return false;
    FILE* f = fopen(path, "r");
    if (!f) return false;
    fclose(f);
    return true;
}

bool NUV_FileUtils::copyResourceFileToDataFile(const char* subpath) {
    if (!subpath || !*subpath) return false;
    // A missing or unreadable resource is a failure: no empty copy is made.
    if (fullPathForFilename(subpath).empty()) {
        cocos2d::log("copyResourceFileToDataFile: resource %s not found", subpath);
        return false;
    }
    ssize_t size = 0;
    unsigned char* bytes = getFileData(subpath, "rb", &size);
    if (!bytes) {
        cocos2d::log("copyResourceFileToDataFile: resource %s cannot be read", subpath);
        return false;
    }
    // Backslashes become slashes for the target only; the resource was looked up under the name as
    // given. For "a\b.txt" the folder "a" is created and the copy is written to "a/b.txt" below
    // the writable path.
    std::string rel(subpath);
    for (char& c : rel)
        if (c == '\\') c = '/';
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos && slash > 0) createDirectory(getWritablePath() + rel.substr(0, slash));
    std::string target = getWritablePath() + rel;
    // A copy killed part way left only its temporary file: it goes before the new copy.
    nuvos::removeDeadWritersTemporaryFiles(target);
    cocos2d::Data data;
    // fastSet hands the buffer to data, which frees it on every return below.
    data.fastSet(bytes, static_cast<size_t>(size));
    if (!writeDataToFile(data, target)) {
        cocos2d::log("copyResourceFileToDataFile: cannot write %s", target.c_str());
        return false;
    }
    return true;
}

// Tests the sources in the order loadScriptData prefers them, but copies nothing and sets no flag,
// so it can run before the first load without affecting it.
void NUV_FileUtils::logScriptSources() {
    const std::string& root = getDefaultResourceRootPath();
    cocos2d::log("Resource root: %s", root.c_str());
    struct stat st;
    const bool exists = ::stat(root.c_str(), &st) == 0;
    cocos2d::log("Resource root exists: %s", !exists ? "no" : S_ISDIR(st.st_mode) ? "yes" : "no, a file has its name");

    const std::string src = root + "src/";
    const std::string resourceZip = root + kScriptsZip;
    const std::string copiedZip = getWritablePath() + kScriptsZip;
    const bool copyExists = yFileExistsAtThisPrecisePath(copiedZip.c_str());
    const bool resourceZipExists = yFileExistsAtThisPrecisePath(resourceZip.c_str());
    if (yUseFolderScripts || resourceFileExistsAtThisSubpath("_useFolderScripts")) {
        if (isFolder(src))
            cocos2d::log("Scripts found: folder scripts in %s (the _useFolderScripts marker)", src.c_str());
        else
            cocos2d::log("Scripts found: the _useFolderScripts marker, but no folder %s", src.c_str());
    } else if (copyExists) {
        cocos2d::log("Scripts found: the archive, read from its copy %s (%s)", copiedZip.c_str(),
                     resourceZipExists ? "the resource root's is copied only when the copy is missing"
                                       : "the resource root holds none");
    } else if (resourceZipExists) {
        cocos2d::log("Scripts found: the archive %s, copied to %s at the first load", resourceZip.c_str(),
                     copiedZip.c_str());
    } else {
        cocos2d::log(
            "Scripts found: neither folder scripts (the _useFolderScripts marker with src/) nor the archive %s",
            kScriptsZip);
    }
}

// A null path, a missing archive member or a failed decoding gives empty data and a size of 0. The
// size may be null when the caller does not need it.
cocos2d::Data NUV_FileUtils::loadScriptData(const char* path, const char* mode, long* size) {
    (void)mode;  // files are always read as binary
    if (size) *size = 0;
    cocos2d::Data result;
    if (!path) return result;
    if (!yLoaderInitialised) {
        yLoaderInitialised = true;
        ySuppressDietAndMd5 = resourceFileExistsAtThisSubpath("suppressDietAndMd5");
    }
    // Tested at every load until it takes effect, so a marker added while the program runs
    // switches the next load to folder scripts.
    if (resourceFileExistsAtThisSubpath("_useFolderScripts")) {
        yUseFolderScripts = true;
        cocos2d::log("_useFolderScripts override");
    }
    const int loadState = yUseFolderScripts ? 0 : 3;
    const std::string sScriptsZipPath = getWritablePath() + kScriptsZip;
    // Runs in folder mode too. An existing copy is never replaced here, even when the resource
    // root holds a different archive. The JSON file is copied only after the archive was, and its
    // failure does not stop the load.
    if (!yFileExistsAtThisPrecisePath(sScriptsZipPath.c_str())) {
        if (copyResourceFileToDataFile(kScriptsZip)) copyResourceFileToDataFile(kScriptsZipJson);
    }
    cocos2d::log("sScriptsZipPath = %s", sScriptsZipPath.c_str());

    if (loadState == 0) {
        cocos2d::log("Loading %s from local scripts folder.", path);
        result = getDataFromFile(path);
    } else if (loadState == 3) {
        std::string member(path);
        // Turns the path into a member name: "src/main.lua" and "./main.lua" both become
        // "main.lua". The "src/" test looks at the original path, so "./src/main.lua" loses only
        // its "./" and is looked up as "src/main.lua".
        if (member.compare(0, 2, ".\\") == 0 || member.compare(0, 2, "./") == 0) member.erase(0, 2);
        if (std::string(path).compare(0, 4, "src/") == 0 && member.size() >= 4) member.erase(0, 4);
        cocos2d::log("Loading %s from scripts.zip", member.c_str());
        ssize_t memberSize = 0;
        unsigned char* bytes = getFileDataFromZip(sScriptsZipPath, member, &memberSize);
        if (!bytes) {
            std::string text = "file: " + member + " not found in " + sScriptsZipPath;
            // Inside a script call this raises a Lua error; every local above is gone by then
            // or unwinds with it.
            cocos2d::assertFailed(text.c_str());
            // Reached when the assertion returns instead of raising an error; the caller then gets
            // empty data.
            return result;
        }
        if (!ySuppressDietAndMd5) {
            base128 descrambler;
            // The decoder is given the stripped member name, not the caller's path, so a change to
            // the stripping above also changes what it receives.
            descrambler.setFilePath(member.c_str());
            const char* decoded =
                descrambler.decodeBytes(reinterpret_cast<const char*>(bytes), static_cast<size_t>(memberSize));
            if (decoded && descrambler.decodedLength > 0)
                result.copy(reinterpret_cast<const unsigned char*>(decoded),
                            static_cast<size_t>(descrambler.decodedLength));
            // result holds its own copy of the decoded text, so the archive buffer is still this
            // function's to free, and only after the copy. In the other branch fastSet gives the
            // buffer to result, and freeing it there would free it twice.
            free(bytes);
        } else {
            result.fastSet(bytes, static_cast<size_t>(memberSize));
        }
    } else {
        cocos2d::log("Illegal load state!");
    }
    // Taken from the result, so it is the decoded length, not the size of the member in the
    // archive.
    if (size) *size = static_cast<long>(result.getSize());
    return result;
}
