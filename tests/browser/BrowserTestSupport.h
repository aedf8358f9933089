#pragma once

// Shared pieces of the browser-link tests: a private writable path, the process-wide broker
// emptied between cases, a main-thread drain that stands in for the frame loop.

#include <chrono>
#include <string>
#include <thread>

#include "browser/BrowserComms.h"
#include "engine/CCFileUtils.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"
#include "support/TestSupport.h"

namespace browsertest {

// One writable folder for the whole test program (the user defaults keep their path).
inline const std::string& writableRoot() {
    static nuvtest::TempDir dir;
    static bool set = [] {
        setenv("NUV_WRITABLE_PATH", (dir.path() + "/").c_str(), 1);
        cocos2d::FileUtils::resetForTests();
        cocos2d::MainThread::init();
        cocos2d::UserDefault::getInstance();
        return true;
    }();
    (void)set;
    static const std::string root = dir.path() + "/";
    return root;
}

// Empties the process-wide broker's queue from the page.
inline void emptyBroker() {
    BrowserComms* c = BrowserComms::getInstance();
    while (!c->readMessageFromBrowserAndDelete().empty()) {
    }
    c->getBrowserStringAndEmptyIt();
}

// Runs main-thread tasks until `done` holds or the time is up.
template <class Pred>
bool drainUntil(Pred done, double seconds = 10.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        cocos2d::MainThread::drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace browsertest
