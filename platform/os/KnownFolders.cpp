/*
 * Finds the user's folders from the environment, the password database and the user-dirs.dirs
 * file. downloads() takes home() as its base, passes each line of the file to parseDirLine(), and
 * falls back to a folder under home when no line yields a usable path.
 */
#include "platform/os/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace nuvos {
namespace {

// One line of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads" (shell quoting, only
// "$HOME/" or an absolute path as the start, backslash escapes).
bool parseDirLine(const std::string& line, const std::string& key, const std::string& homeDir, std::string& out) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0) return false;
    i += key.size();
    // The '=' must follow the key directly, so a longer name that starts with the key does not
    // match.
    if (i >= line.size() || line[i] != '=') return false;
    ++i;
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    std::string value;
    bool closed = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            // The escaped character is taken as it is, so \" does not end the value.
            value += line[++i];
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            value += c;
        }
    }
    if (!closed) return false;
    // With home "/home/u", "$HOME/Files" becomes "/home/u/Files"; "$HOMEX/a" is not expanded and
    // fails the absolute path test below.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
        if (homeDir.empty()) return false;
        value = homeDir + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
        return false;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // "$HOME/" alone means the folder is switched off; the default applies.
    if (value == homeDir) return false;
    out = value;
    return true;
}

}  // namespace

std::string KnownFolders::home() {
    const char* h = getenv("HOME");
    if (h && h[0] == '/') {
        std::string s(h);
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when the system names no size.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* result = nullptr;
    // pw_dir points into buf; the returned string is a copy made before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return result->pw_dir;
    return "";
}

std::string KnownFolders::downloads() {
    const std::string homeDir = home();
    std::string config;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        config = xdg;
    else if (!homeDir.empty())
        config = homeDir + "/.config";
    if (!config.empty()) {
        // If the file cannot be opened, the loop reads nothing and the default below applies.
        std::ifstream f(config + "/user-dirs.dirs");
        std::string line, found;
        while (std::getline(f, line)) {
            std::string v;
            if (parseDirLine(line, "XDG_DOWNLOAD_DIR", homeDir, v)) found = v;  // the last one wins
        }
        if (!found.empty()) return found;
    }
    return homeDir.empty() ? "" : homeDir + "/Downloads";
}

std::string KnownFolders::programFiles() { return "/usr/local"; }

}  // namespace nuvos
