#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// One message of either queue between the browser page and the scripts.
struct BrowserMessage {
    std::string windowId;  // the page window it comes from or is meant for
    std::string kind;      // the page window's role as the page sent it ("" towards the page)
    std::string text;
    uint32_t msTime = 0;  // msClock() when it was queued
};

// The broker between the browser page (through the local HTTP server's listener thread) and
// the scripts (main thread). It also keeps the browser string (the script the page asked for)
// and decides, at every run start, which script language runs.
//
// Every field is guarded by one mutex, which is never held while the engine is called. What a
// request does to engine state (user defaults, relaunch, restoring the window) is handed to the
// main thread; what reaches the main thread after the director is gone does nothing there.
class BrowserComms {
public:
    // The process-wide broker (made on the first call, from any thread; never deleted).
    static BrowserComms* getInstance();

    BrowserComms();
    virtual ~BrowserComms();

    // The reply body for a GET query (the query without its leading "?").
    std::string handleIncomingRequest(const char* query);

    // The oldest message from the page, removed; "" when there is none.
    std::string readMessageFromBrowserAndDelete();
    // The oldest text queued for that window, removed; "" when there is none.
    std::string readMessageForBrowserAndDelete(const char* windowId);
    void writeMessageForBrowserWindow(const char* windowId, const char* text);
    // Queues {"messageFromApp":"response","len":"<n>","fileContentsBase64":"<text>"} for the
    // window. False (one log line, nothing queued) when the file cannot be read.
    bool writeFileBase64IntoMessageForBrowser(const char* windowId, const char* fileName);

    std::string getBrowserStringAndEmptyIt();
    void setBrowserString(const char* text);
    // Sets the script type from the browser string's ending: "lua" gives Lua; "js" is logged
    // and Lua starts too (this system has no JavaScript host). Any other ending logs
    // "Invalid script file extension!" and returns false.
    bool setScriptTypeFromBrowserString();

    int getBrowserWindowHandle();
    void setBrowserWindowHandle(int handle);
    std::string getLastGotMessageFromBrowserWindowId();
    double getLastRequestFromBrowserMsTime();

    // Each queue holds at most this many messages; a new one beyond it drops the oldest.
    static constexpr size_t kMaxQueuedMessages = 10000;
    size_t messagesForBrowserCount();
    size_t messagesFromBrowserCount();

    // Whether a name from the page may become the browser string: a bare script name, no
    // folder parts, no "..", no control characters.
    static bool isBareScriptName(const std::string& name);

    static const char* const kIdleReply;  // {"messageFromApp":"idle"}

private:
    // Appends under the lock; returns whether the oldest message had to go.
    static bool pushBounded(std::deque<BrowserMessage>& queue, BrowserMessage message);

    std::mutex oQueueMutex;
    double lastRequestFromBrowserMsTime = -1000000.0;
    int browserWindowHandle = 0;
    std::string sBrowserString;
    std::deque<BrowserMessage> messagesForBrowser;
    std::deque<BrowserMessage> messagesFromBrowser;
    std::string lastGotMessageFromBrowserWindowId;
};

// Decodes a query argument: "%" and two hexadecimal digits give that byte, "+" gives a blank;
// a "%" without two hexadecimal digits after it stays as it is.
std::string urlDecode(const std::string& text);
