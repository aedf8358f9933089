#pragma once

#include <string>

namespace nuvos {

// The user's well-known folders.
class KnownFolders {
public:
    // XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), with
    // "$HOME" expanded; $HOME/Downloads when the file does not name it. "" without a home.
    static std::string downloads();
    // The folder that holds installed programs: "/usr/local".
    static std::string programFiles();
    // The user's home folder ($HOME, else the password database); "" when unknown.
    static std::string home();
};

}  // namespace nuvos
