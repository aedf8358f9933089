#pragma once

#include <map>
#include <mutex>
#include <string>

namespace cocos2d {

// Persistent string settings in "UserDefault.xml" in the writable path. Every set writes the
// whole file through a temporary file and rename, so a value survives a crash right after it.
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

    const std::string& getFilePath() const { return _path; }

private:
    UserDefault();
    void load();
    bool save();

    std::mutex _mutex;
    std::string _path;
    std::map<std::string, std::string> _values;
};

}  // namespace cocos2d
