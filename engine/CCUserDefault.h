#pragma once

#include <map>
#include <mutex>
#include <string>

namespace cocos2d {

// Persistent string settings in "UserDefault.xml" in the writable path. Every set writes the
// whole file through a temporary file and rename, so a value survives a crash right after it
// and the file is never seen half written. A write that fails (a full disk) is logged
// ("UserDefault: cannot write <path>: <reason>") and leaves the settings marked unwritten: the
// next set, delete or flush writes them, even when it changes nothing, and so does the end of
// every run (writeUnwritten) and the instance's destruction. Temporary files that killed
// writers left beside the file are removed when the settings are loaded.
class UserDefault {
public:
    static UserDefault* getInstance();
    static void destroyInstance();

    std::string getStringForKey(const char* key, const std::string& defaultValue = "");
    void setStringForKey(const char* key, const std::string& value);
    int getIntegerForKey(const char* key, int defaultValue = 0);
    void setIntegerForKey(const char* key, int value);
    bool getBoolForKey(const char* key, bool defaultValue = false);
    void setBoolForKey(const char* key, bool value);
    double getDoubleForKey(const char* key, double defaultValue = 0.0);
    void setDoubleForKey(const char* key, double value);
    void deleteValueForKey(const char* key);
    bool hasKey(const char* key);
    void flush();
    // Writes the settings when a failed write left them unwritten; true when they are on disk.
    bool writeUnwritten();

    const std::string& getFilePath() const { return _path; }

private:
    UserDefault();
    ~UserDefault();
    void load();
    bool save();

    std::mutex _mutex;
    std::string _path;
    std::map<std::string, std::string> _values;
    bool _unwritten = false;
};

}  // namespace cocos2d
