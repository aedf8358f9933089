#pragma once

#include <string>

#include "engine/CCFileUtils.h"

// The program's path and file helpers over the engine's file utilities. There is no separate
// instance: getInstance() views the engine's FileUtils singleton as NUV_FileUtils.
class NUV_FileUtils : public cocos2d::FileUtils {
public:
    static NUV_FileUtils* getInstance();

    std::string getDataPath();
    std::string getResourcePath();
    const std::string* psGetResourcePath();
    std::string computeDataPathAllowingAbsolute(const char* subpath);
    bool dataFileExistsAtThisSubpath(const char* subpath);
    // Marker-file test: only the resource root counts, never the search paths.
    bool resourceFileExistsAtThisSubpath(const char* subpath);
    bool yFileExistsAtThisPrecisePath(const char* path);
    bool copyResourceFileToDataFile(const char* subpath);
    // Source bytes of one script, descrambled when they come from the archive.
    cocos2d::Data loadScriptData(const char* path, const char* mode, long* size);
    // Logs where the scripts will come from, a line each: the resource root, whether it exists,
    // and which form of scripts it holds (folder scripts in src/, or the archive).
    void logScriptSources();

    // Loader state is process-wide and latched; tests that flip marker files reset it.
    static void resetLoaderStateForTests();
};
