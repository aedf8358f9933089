/*
 * Carries text messages and commands between browser pages and the program. handleIncomingRequest
 * splits a query, acts on its command and returns the reply. Messages from a page wait in one
 * queue until readMessageFromBrowserAndDelete takes them; messages for a page wait in another
 * until that window polls. Both queues are bounded and, like the browser string and the window
 * handle, are guarded by oQueueMutex, which is not recursive. Work on the engine is posted to the
 * main thread instead of being done inside the request.
 */
#include "browser/BrowserComms.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "browser/LogThrottle.h"
#include "engine/CCBase64.h"
#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "engine/CCLog.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"
#include "shell/base/AppGlobals.h"
#include "shell/base/Clocks.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"
#include "shell/base/Subsystems.h"

// The answer to any request that has nothing else to report, including one that cannot be split
// into its parts.
const char* const BrowserComms::kIdleReply = "{\"messageFromApp\":\"idle\"}";

namespace {

const char* const kKerrovanReply = "<H4>You are now a Kerrovan!</H4>";

std::once_flag instanceOnce;
BrowserComms* instance = nullptr;

// One restore request at a time is enough: polls arrive many times a second.
std::atomic<bool> restorePosted{false};

// A full queue drops a message for every new one: one line a second, the rest counted.
LogThrottle& droppedFromBrowser() {
    // Made on the heap and not deleted, so it can still be used while other static objects are
    // being destroyed at exit.
    static LogThrottle& throttle = *new LogThrottle("dropped");
    return throttle;
}
// Separate from the other direction's throttle, so a flood one way does not use up the log line of
// the other.
LogThrottle& droppedForBrowser() {
    static LogThrottle& throttle = *new LogThrottle("dropped");
    return throttle;
}

// Gives 0 to 15 for a hex digit in either case, and -1 for anything else, which urlDecode takes as
// a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtok-style scanning over an unchanged text: skips a run of the delimiter, then takes the
// characters up to the next delimiter (which is consumed). False at the end of the text.
bool nextToken(const char*& p, char delimiter, std::string* out) {
    while (*p == delimiter) ++p;
    // The output is left untouched and the position stays on the terminator, so further calls fail
    // too.
    if (*p == '\0') return false;
    const char* start = p;
    while (*p && *p != delimiter) ++p;
    out->assign(start, static_cast<size_t>(p - start));
    // Steps over the delimiter but not over the terminator; going past that would read beyond the
    // text.
    if (*p) ++p;
    return true;
}

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The size test has to come first: with a text shorter than the suffix, the unsigned
    // subtraction would wrap round.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Reads a decimal handle the way the page's number is meant: leading blanks and a sign,
// reading stops at the first other character, clamped to int.
int parseHandle(const std::string& text) {
    errno = 0;
    // Text without digits gives 0, which handleIncomingRequest ignores. Where long is 32 bits,
    // strtol itself stops at the limits; where it is wider, the tests below do it. Either way
    // 3000000000 becomes 2147483647.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

void postUserDefault(const char* key, const std::string& value) {
    // The task runs later, when the caller's strings may be gone, so it holds its own copies of
    // key and value.
    std::string k(key);
    cocos2d::MainThread::post([k, value] { cocos2d::UserDefault::getInstance()->setStringForKey(k.c_str(), value); });
}

void postRelaunch() {
    // The director is looked for when the task runs, not when it is posted, because it may have
    // gone in between.
    cocos2d::MainThread::post([] {
        if (cocos2d::Director::hasInstance()) Subsystems::get().requestRelaunch(true);
    });
}

void postRestoreWindow() {
    // exchange sets the flag and returns its old value in one step, so of several polls arriving
    // together only one posts the task.
    if (restorePosted.exchange(true)) return;
    cocos2d::MainThread::post([] {
        // Cleared before the restore, so a poll that arrives while the window is being restored
        // can post a new request.
        restorePosted.store(false);
        if (cocos2d::Director::hasInstance()) Subsystems::get().restoreMinimisedWindow();
    });
}

}  // namespace

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape needs two characters after the percent sign. One cut short at the end, or with
        // a non-hex digit, keeps its percent sign and the following characters are handled
        // normally: "%41+b" becomes "A b", while "%zz" and a final "%4" stay as they are. "%00"
        // puts a NUL byte into the result.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
            out.push_back(c);
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

BrowserComms* BrowserComms::getInstance() {
    // call_once makes threads that arrive during the first call wait until the object is ready, so
    // none sees a half-made instance.
    std::call_once(instanceOnce, [] {
        instance = new (std::nothrow) BrowserComms();
        if (!instance) nuvAssertFailed("FATAL: Not enough memory");
    });
    return instance;
}

BrowserComms::BrowserComms() = default;
BrowserComms::~BrowserComms() = default;

// The caller must hold oQueueMutex. A full queue loses its oldest message, never the new one, and
// the result says so, which lets the caller write the log line after releasing the lock.
bool BrowserComms::pushBounded(std::deque<BrowserMessage>& queue, BrowserMessage message) {
    bool dropped = false;
    if (queue.size() >= kMaxQueuedMessages) {
        queue.pop_front();
        dropped = true;
    }
    queue.push_back(std::move(message));
    return dropped;
}

// Accepts a plain file name with no way to name another folder or drive: "main.lua" passes,
// "../main.lua" and "c:main.lua" do not. Two dots in a row are refused anywhere, so "a..lua" fails
// as well. The extension is not looked at here but in setScriptTypeFromBrowserString.
bool BrowserComms::isBareScriptName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.find("..") != std::string::npos) return false;
    // The unsigned type matters: as a signed char, bytes above 0x7f would be negative, count as
    // below 0x20, and names in UTF-8 would be refused.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string BrowserComms::handleIncomingRequest(const char* query) {
    {
        std::lock_guard<std::mutex> lock(oQueueMutex);
        // Noted before the query is looked at, so even an empty or malformed request counts as a
        // sign of life from the browser.
        lastRequestFromBrowserMsTime = static_cast<double>(msClock());
    }
    std::string reply = kIdleReply;
    if (!query) return reply;

    // k1=windowId&k2=kind&k3=handle&command=argument
    std::string key1, windowId, key2, kind, key3, handle, command, argument;
    const char* p = query;
    // The names of the first three keys are read but not checked; only their order counts. The
    // fourth key is the command itself: "w=7&k=menu&h=42&poll=1" gives window 7, kind menu, handle
    // 42, command poll and argument 1. A poll without an argument gets the idle reply. Runs of
    // delimiters are skipped, so an empty value shifts the later fields.
    if (!nextToken(p, '=', &key1) || !nextToken(p, '&', &windowId) || !nextToken(p, '=', &key2) ||
        !nextToken(p, '&', &kind) || !nextToken(p, '=', &key3) || !nextToken(p, '&', &handle) ||
        !nextToken(p, '=', &command) || !nextToken(p, '&', &argument))
        return reply;

    if (kind == "menu") {
        const int h = parseHandle(handle);
        if (h > 0) {
            bool mismatch = false;
            {
                std::lock_guard<std::mutex> lock(oQueueMutex);
                // Zero means that no handle is known yet, so the first one is not a mismatch.
                // After a mismatch the newer handle is kept.
                mismatch = browserWindowHandle != 0 && browserWindowHandle != h;
                browserWindowHandle = h;
            }
            if (mismatch) cocos2d::log("Unexpected browser handle mismatch!");
        }
    }

    // Decoded only after the split, so an escaped "&" or "=" in the argument does not cut it
    // short: "a%26b" arrives as "a&b". The name check below also sees the decoded text, so "%2F"
    // counts as a slash.
    const std::string text = urlDecode(argument);

    if (command == "scriptFile") {
        if (!isBareScriptName(text)) {
            cocos2d::log("The browser asked for a script that is not a bare script name: ignored");
            return reply;
        }
        {
            std::lock_guard<std::mutex> lock(oQueueMutex);
            // Stored before the relaunch is posted, so the name is already in place when that task
            // runs.
            sBrowserString = text;
        }
        postRelaunch();
    } else if (command == "userEmail" || command == "bucketName") {
        // The command is also the settings key. The test above limits it to two names, so a page
        // cannot choose other keys.
        postUserDefault(command.c_str(), text);
        reply = kKerrovanReply;
    } else if (command == "message") {
        bool dropped;
        {
            std::lock_guard<std::mutex> lock(oQueueMutex);
            dropped = pushBounded(messagesFromBrowser, BrowserMessage{windowId, kind, text, msClock()});
        }
        if (dropped) droppedFromBrowser().note("Too many messages from the browser: the oldest was dropped");
    } else if (command == "poll") {
        postRestoreWindow();
        // Takes the lock itself, so it must not be called with oQueueMutex held. A poll fetches at
        // most one message, and a message with empty text is removed but answered as idle.
        std::string t = readMessageForBrowserAndDelete(windowId.c_str());
        if (!t.empty()) reply = std::move(t);
    } else if (command == "windowInForeground") {
        if (text != "tab" && text != "opened" && text != "link") cocos2d::log("Unrecognised browser window type!");
    }
    return reply;
}

std::string BrowserComms::readMessageFromBrowserAndDelete() {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    if (messagesFromBrowser.empty()) return "";
    BrowserMessage m = std::move(messagesFromBrowser.front());
    messagesFromBrowser.pop_front();
    // Remembered so that the caller can ask afterwards which window to answer. The next read
    // overwrites it, and a read from an empty queue leaves it alone.
    lastGotMessageFromBrowserWindowId = m.windowId;
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself.
    return std::move(m.text);
}

std::string BrowserComms::readMessageForBrowserAndDelete(const char* windowId) {
    const std::string id = windowId ? windowId : "";
    std::lock_guard<std::mutex> lock(oQueueMutex);
    // Searches from the oldest, so each window gets its messages in order and those for other
    // windows stay queued.
    for (auto it = messagesForBrowser.begin(); it != messagesForBrowser.end(); ++it) {
        if (it->windowId == id) {
            // Moved out before the erase, which destroys the message.
            std::string text = std::move(it->text);
            messagesForBrowser.erase(it);
            return text;
        }
    }
    return "";
}

void BrowserComms::writeMessageForBrowserWindow(const char* windowId, const char* text) {
    BrowserMessage m{windowId ? windowId : "", "", text ? text : "", msClock()};
    bool dropped;
    {
        std::lock_guard<std::mutex> lock(oQueueMutex);
        dropped = pushBounded(messagesForBrowser, std::move(m));
    }
    if (dropped) droppedForBrowser().note("Too many messages for the browser: the oldest was dropped");
}

bool BrowserComms::writeFileBase64IntoMessageForBrowser(const char* windowId, const char* fileName) {
    const std::string name = fileName ? fileName : "";
    cocos2d::FileUtils* fu = cocos2d::FileUtils::getInstance();
    ssize_t size = 0;
    unsigned char* bytes = name.empty() ? nullptr : fu->getFileData(name, "rb", &size);
    // A null result can also come from a file that exists but has no bytes. The path and size
    // lookup tells the two apart, and an empty file is sent as a response of length 0.
    const bool emptyFile = !bytes && !name.empty() && !fu->fullPathForFilename(name).empty() &&
                           fu->getFileSize(fu->fullPathForFilename(name)) == 0;
    if (!bytes && !emptyFile) {
        cocos2d::log("Failed to get file %s", name.c_str());
        return false;
    }
    char* encoded = nullptr;
    int length = 0;
    if (bytes && size > 0) {
        // Base64 turns 3 bytes into 4 characters, and the length must fit an int. The limit is
        // 536870911 * 3 = 1610612733 bytes, which encode to 2147483644 characters.
        if (static_cast<unsigned long long>(size) > 0x7fffffffull / 4 * 3) {
            free(bytes);
            cocos2d::log("Failed to encode %s", name.c_str());
            return false;
        }
        length = cocos2d::base64Encode(bytes, static_cast<unsigned int>(size), &encoded);
        free(bytes);
        if (length <= 0 || !encoded) {
            free(encoded);
            cocos2d::log("Failed to encode %s", name.c_str());
            return false;
        }
    } else {
        free(bytes);
    }
    // The len field counts the encoded characters, not the bytes of the file: a file holding "abc"
    // is sent as "YWJj" with len 4. Base64 text contains no quotes or backslashes, so it needs no
    // escaping.
    std::string text =
        "{\"messageFromApp\":\"response\",\"len\":\"" + std::to_string(length) + "\",\"fileContentsBase64\":\"";
    if (encoded) text.append(encoded, static_cast<size_t>(length));
    text += "\"}";
    free(encoded);
    writeMessageForBrowserWindow(windowId, text.c_str());
    return true;
}

std::string BrowserComms::getBrowserStringAndEmptyIt() {
    std::string copy;
    {
        std::lock_guard<std::mutex> lock(oQueueMutex);
        // Reads and empties in one step under the lock, so a string set by another thread is
        // either taken whole or left for the next call.
        copy.swap(sBrowserString);
    }
    if (copy.size() > 9999) cocos2d::log("sBrowserString overflow!");
    // The text is cut at the first NUL and then held to 9999 characters. The overflow line above
    // goes by the full length, so 12000 characters with a NUL at position 50 are logged yet return
    // 50.
    const size_t nul = copy.find('\0');
    if (nul != std::string::npos) copy.resize(nul);
    if (copy.size() > 9999) copy.resize(9999);
    return copy;
}

void BrowserComms::setBrowserString(const char* text) {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    sBrowserString = text ? text : "";
}

bool BrowserComms::setScriptTypeFromBrowserString() {
    std::string s;
    {
        std::lock_guard<std::mutex> lock(oQueueMutex);
        // Only a copy is taken, so the string is still there for getBrowserStringAndEmptyIt. Call
        // this one first; once the string has been emptied it returns false.
        s = sBrowserString;
    }
    // Compares the last letters only, without a dot and with case: "main.lua" matches, "MAIN.LUA"
    // does not.
    if (endsWith(s, "lua")) {
        scriptType = 1;
        return true;
    }
    if (endsWith(s, "js")) {
        cocos2d::log("The browser asked for the JavaScript file %s; this program runs Lua scripts only", s.c_str());
        scriptType = 1;
        return true;
    }
    logMessage(2, "Invalid script file extension!");
    return false;
}

int BrowserComms::getBrowserWindowHandle() {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    return browserWindowHandle;
}

// Setting 0 forgets the window, so the next menu request can bring any handle without a mismatch
// line.
void BrowserComms::setBrowserWindowHandle(int handle) {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    browserWindowHandle = handle;
}

std::string BrowserComms::getLastGotMessageFromBrowserWindowId() {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    return lastGotMessageFromBrowserWindowId;
}

double BrowserComms::getLastRequestFromBrowserMsTime() {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    return lastRequestFromBrowserMsTime;
}

// Counts the messages for all windows together. The number may be out of date as soon as the lock
// is released.
size_t BrowserComms::messagesForBrowserCount() {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    return messagesForBrowser.size();
}

size_t BrowserComms::messagesFromBrowserCount() {
    std::lock_guard<std::mutex> lock(oQueueMutex);
    return messagesFromBrowser.size();
}
