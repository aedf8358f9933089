#pragma once

#include <string>
#include <vector>

// Packs a script folder into the script archive: every file becomes a member named by its path
// relative to the folder (with "/"), scrambled with that name as key, optionally XXTEA-signed
// first. Writes OUT_DIR/scripts.zip and its companion OUT_DIR/scripts.zip.json.
struct ScriptPackOptions {
    bool sign = false;     // XXTEA-sign members with the key before scrambling
    std::string key;       // 6 characters, for signing
    bool scramble = true;  // false: members stored as they are (for "suppressDietAndMd5")
};

bool packScripts(const std::string& srcDir, const std::string& outDir, const ScriptPackOptions& options,
                 std::string* error);

// The relative paths of the regular files under a folder, sorted.
std::vector<std::string> listFilesRecursively(const std::string& dir);
