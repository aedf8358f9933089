#pragma once

#include <string>
#include <vector>

#include "engine/CCData.h"

namespace cocos2d {

// File lookup. The default resource root is NUV_RESOURCE_ROOT, else "Resources/" beside the
// executable; the writable path is NUV_WRITABLE_PATH, else $XDG_DATA_HOME/nuvplayer/
// (~/.local/share/nuvplayer/). Both end with "/". Relative names are looked up in every search
// path (relative search paths are taken under the resource root) times every search resolution.
class FileUtils {
public:
    static FileUtils* getInstance();
    // Lets the program make the one instance as its own subclass (set before the first
    // getInstance; static initialisation is the place).
    static void setInstanceFactory(FileUtils* (*factory)());
    // Re-reads the roots from the environment and resets the search state (tests).
    static void resetForTests();

    const std::string& getDefaultResourceRootPath() const { return _resourceRoot; }
    std::string getWritablePath() const { return _writablePath; }
    void setWritablePath(const std::string& path);
    void setDefaultResourceRootPath(const std::string& path);

    bool isAbsolutePath(const std::string& path) const;

    void addSearchPath(const std::string& path, bool front = false);
    void setSearchPaths(const std::vector<std::string>& paths);
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }
    // Appends (or, with front, prepends) a resolution entry, ignoring duplicates.
    void addSearchResolutionsOrder(const std::string& order, bool front = false);
    void setSearchResolutionsOrder(const std::vector<std::string>& orders);
    const std::vector<std::string>& getSearchResolutionsOrder() const { return _resolutions; }

    // The first existing path for a name, "" when none.
    std::string fullPathForFilename(const std::string& filename) const;
    bool isFileExist(const std::string& filename) const;
    bool isDirectoryExist(const std::string& dirPath) const;

    Data getDataFromFile(const std::string& filename) const;
    std::string getStringFromFile(const std::string& filename) const;
    // A malloc'd copy of a whole file found through the lookup; null (size 0) when not found.
    unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size) const;
    // A malloc'd copy of one zip member; null (size 0) when the archive or member is missing.
    unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename, ssize_t* size) const;

    // Creates a folder and its parents. True when it exists afterwards.
    bool createDirectory(const std::string& path) const;
    bool removeFile(const std::string& path) const;
    // Writes through a temporary file and rename; false on any failure.
    bool writeDataToFile(const Data& data, const std::string& fullPath) const;
    long getFileSize(const std::string& filepath) const;

    virtual ~FileUtils() = default;

protected:
    FileUtils();

private:
    void initRoots();

    std::string _resourceRoot;
    std::string _writablePath;
    std::vector<std::string> _searchPaths;
    std::vector<std::string> _resolutions;
};

}  // namespace cocos2d
