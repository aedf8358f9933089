/*
 * Keeps settings as strings in a map and rewrites the whole XML file when one changes. The typed
 * getters and setters convert to and from text and go through getStringForKey and setStringForKey,
 * which take the mutex. load and save do not lock: save relies on its caller holding the mutex,
 * and load runs in the constructor. A failed save sets _unwritten, which forces the next set or
 * delete to write even if it changes nothing.
 */
#include "engine/CCUserDefault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/CCData.h"
#include "engine/CCFileUtils.h"
#include "engine/CCLog.h"
#include "platform/os/AtomicFileWriter.h"

namespace cocos2d {
namespace {

UserDefault* instance = nullptr;

// load finds entries by plain text search, so this escaping also protects the file's structure: an
// escaped '>' keeps "/>" inside a value from ending the entry, and an escaped quote keeps the
// attribute from closing early.
std::string escapeXml(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // Read as unsigned, the bytes of a multi-byte UTF-8 character are 0x80 or above and are copied
    // as they are. As negative chars they would fall under the control-character test.
    for (unsigned char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "&#%u;", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out;
}

// Works in one pass, so "&amp;lt;" becomes "&lt;" and is not decoded again. An unclosed or unknown
// entity stays as literal text.
std::string unescapeXml(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        size_t semi = s.find(';', i);
        if (semi == std::string::npos) {
            out.push_back(s[i]);
            continue;
        }
        std::string ent = s.substr(i + 1, semi - i - 1);
        if (ent == "amp")
            out.push_back('&');
        else if (ent == "lt")
            out.push_back('<');
        else if (ent == "gt")
            out.push_back('>');
        else if (ent == "quot")
            out.push_back('"');
        else if (ent == "apos")
            out.push_back('\'');
        else if (!ent.empty() && ent[0] == '#')
            out.push_back(static_cast<char>(strtol(ent.c_str() + 1, nullptr, 10)));
        else {
            // Emits just the ampersand and resumes at the next character, so the rest of the
            // unknown entity is copied too.
            out.push_back('&');
            continue;
        }
        // Continues at the semicolon, which the loop's increment then steps over.
        i = semi;
    }
    return out;
}

// Reads attribute name="..." from a tag text.
bool readAttribute(const std::string& tag, const char* name, std::string& value) {
    // The leading space stops the search from matching the tail of a longer attribute name, as
    // "key" would in "mykey".
    std::string key = std::string(" ") + name + "=\"";
    size_t p = tag.find(key);
    if (p == std::string::npos) return false;
    p += key.size();
    size_t e = tag.find('"', p);
    if (e == std::string::npos) return false;
    value = unescapeXml(tag.substr(p, e - p));
    return true;
}

}  // namespace

UserDefault* UserDefault::getInstance() {
    if (!instance) instance = new UserDefault();
    return instance;
}

void UserDefault::destroyInstance() {
    // The destructor makes a last attempt at an unwritten save. A later getInstance builds a new
    // object from the file.
    delete instance;
    instance = nullptr;
}

UserDefault::UserDefault() {
    _path = FileUtils::getInstance()->getWritablePath() + "UserDefault.xml";
    nuvos::removeDeadWritersTemporaryFiles(_path);
    load();
}

UserDefault::~UserDefault() { writeUnwritten(); }

void UserDefault::load() {
    FILE* f = fopen(_path.c_str(), "rb");
    // With no file to open, the settings start empty.
    if (!f) return;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    size_t pos = 0;
    while ((pos = text.find("<entry", pos)) != std::string::npos) {
        size_t end = text.find("/>", pos);
        if (end == std::string::npos) break;
        std::string tag = text.substr(pos, end - pos);
        std::string k, v;
        // An entry that lacks either attribute is skipped; when a key repeats, the last one wins.
        if (readAttribute(tag, "key", k) && readAttribute(tag, "value", v)) _values[k] = v;
        pos = end + 2;
    }
}

bool UserDefault::save() {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>\n";
    for (auto& kv : _values)
        text += "  <entry key=\"" + escapeXml(kv.first) + "\" value=\"" + escapeXml(kv.second) + "\"/>\n";
    text += "</userDefaultRoot>\n";
    int error = 0;
    if (!nuvos::writeFileAtomically(_path, text.data(), text.size(), &error)) {
        _unwritten = true;
        log("UserDefault: cannot write %s: %s", _path.c_str(), std::strerror(error));
        return false;
    }
    _unwritten = false;
    return true;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _values.find(key ? key : "");
    return it == _values.end() ? defaultValue : it->second;
}

void UserDefault::setStringForKey(const char* key, const std::string& value) {
    if (!key) return;
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _values.find(key);
    // Setting the same value again costs no disk write, unless an earlier write failed and is
    // still owed.
    if (it != _values.end() && it->second == value && !_unwritten) return;
    _values[key] = value;
    save();
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
    std::string s = getStringForKey(key, "");
    // An empty stored value counts as absent and gives the default. Text that does not start with
    // a number gives 0, not the default.
    if (s.empty()) return defaultValue;
    return static_cast<int>(strtol(s.c_str(), nullptr, 10));
}

void UserDefault::setIntegerForKey(const char* key, int value) { setStringForKey(key, std::to_string(value)); }

bool UserDefault::getBoolForKey(const char* key, bool defaultValue) {
    std::string s = getStringForKey(key, "");
    if (s.empty()) return defaultValue;
    // Just the exact text "true" is true; a stored "1" reads as false, whatever the default.
    return s == "true";
}

void UserDefault::setBoolForKey(const char* key, bool value) { setStringForKey(key, value ? "true" : "false"); }

double UserDefault::getDoubleForKey(const char* key, double defaultValue) {
    std::string s = getStringForKey(key, "");
    if (s.empty()) return defaultValue;
    return strtod(s.c_str(), nullptr);
}

void UserDefault::setDoubleForKey(const char* key, double value) {
    char buf[64];
    // Seventeen significant digits bring any finite double back exactly: 0.1 is stored as
    // 0.10000000000000001.
    snprintf(buf, sizeof buf, "%.17g", value);
    setStringForKey(key, buf);
}

void UserDefault::deleteValueForKey(const char* key) {
    if (!key) return;
    std::lock_guard<std::mutex> lock(_mutex);
    if (_values.erase(key) || _unwritten) save();
}

bool UserDefault::hasKey(const char* key) {
    std::lock_guard<std::mutex> lock(_mutex);
    return key && _values.count(key) != 0;
}

void UserDefault::flush() {
    std::lock_guard<std::mutex> lock(_mutex);
    save();
}

bool UserDefault::writeUnwritten() {
    std::lock_guard<std::mutex> lock(_mutex);
    // Touches the disk only when a write is owed; otherwise it reports success at once.
    return !_unwritten || save();
}

}  // namespace cocos2d
