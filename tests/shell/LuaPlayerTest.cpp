#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/CCApplication.h"
#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "engine/CCScriptSupport.h"
#include "engine/CCUserDefault.h"
#include "engine/MainThread.h"
#include "shell/AppDelegate.h"
#include "shell/LuaPlayer.h"
#include "shell/base/AppGlobals.h"
#include "shell/base/NUV_FileUtils.h"
#include "shell/base/Subsystems.h"
#include "support/TestSupport.h"

namespace {

// Global because the recorder appends to it from whatever path the shell takes; SetUp empties it.
std::vector<std::string> calls;

// Records which subsystem entries the shell reaches, in order.
struct RecordingSubsystems : Subsystems {
    void createHttpObject() override { calls.push_back("createHttpObject"); }
    void destroyHttpObject() override { calls.push_back("destroyHttpObject"); }
    void setScriptTypeFromBrowserString() override { calls.push_back("scriptType"); }
    void registerScriptModules(lua_State*) override { calls.push_back("modules"); }
    void soundCleanUpForRelaunch() override { calls.push_back("soundCleanUp"); }
    void soundDestroyInstance() override { calls.push_back("soundDestroy"); }
    void webViewDestroyInstance() override { calls.push_back("webViewDestroy"); }
    void stopHttpServer() override { calls.push_back("stopHttpServer"); }
};

class Hooks : public ::testing::Test {
protected:
    nuvtest::TempDir res, wr;
    // Declared after the folders because the initialisers read their paths; the variables are
    // therefore set before SetUp runs.
    nuvtest::ScopedEnv a{"NUV_RESOURCE_ROOT", res.path()};
    nuvtest::ScopedEnv b{"NUV_WRITABLE_PATH", wr.path()};
    RecordingSubsystems subsystems;
    void SetUp() override {
        calls.clear();
        cocos2d::FileUtils::resetForTests();
        cocos2d::UserDefault::destroyInstance();
        NUV_FileUtils::resetLoaderStateForTests();
        Subsystems::install(&subsystems);
    }
    void TearDown() override {
        // The recorder is uninstalled first, so the clean-up below adds no calls and no pointer to
        // it outlives the fixture.
        Subsystems::install(nullptr);
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
        if (cocos2d::Director::hasInstance()) cocos2d::Director::getInstance()->finish(true);
        cocos2d::UserDefault::destroyInstance();
        // One test switches this global to 0.
        scriptType = 1;
    }
};

TEST_F(Hooks, FinishLaunchingStartsTheRunInOrder) {
    nuvtest::writeFile(res / "_useFolderScripts", "");
    nuvtest::writeFile(res / "src/premain.lua", "started = true");
    {
        AppDelegate delegate;
        EXPECT_EQ(cocos2d::Application::getInstance(), &delegate);
        EXPECT_TRUE(delegate.applicationDidFinishLaunching());
    }
    // The inner scope has ended the delegate, and with it the registration as the current
    // application.
    EXPECT_EQ(cocos2d::Application::getInstance(), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"createHttpObject", "scriptType", "modules"}));

    // With the JavaScript script type no script engine starts.
    calls.clear();
    scriptType = 0;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(calls, (std::vector<std::string>{"createHttpObject", "scriptType"}));
}

TEST_F(Hooks, RelaunchAndCleanUpReachTheSubsystems) {
    LuaPlayer::relaunch(true);
    EXPECT_FALSE(LuaPlayer::getInstance()->yQuitWhenRunEnds);
    EXPECT_TRUE(cocos2d::Application::yDestroyGlViewOnRelaunch);
    EXPECT_TRUE(cocos2d::Director::getInstance()->isEndRequested());
    LuaPlayer::relaunch(true);  // a second request in the same run changes nothing more
    LuaPlayer::purgeRelaunchCaches();
    EXPECT_EQ(calls, (std::vector<std::string>{"destroyHttpObject", "destroyHttpObject", "soundCleanUp"}));
    // TearDown does not touch this static flag, so it is cleared here.
    cocos2d::Application::yDestroyGlViewOnRelaunch = false;
}

// Called off the main thread, relaunch only queues the request: nothing is recorded and no end is
// requested until drain() runs on this thread. The Director is created first so that there is a
// run to end.
TEST_F(Hooks, RelaunchFromAnotherThreadIsCarriedOutOnTheMainThread) {
    cocos2d::MainThread::init();
    cocos2d::Director::getInstance();
    std::thread([] { LuaPlayer::relaunch(true); }).join();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(cocos2d::Director::getInstance()->isEndRequested());
    cocos2d::MainThread::drain();
    EXPECT_TRUE(cocos2d::Director::getInstance()->isEndRequested());

    // A request that arrives when the run is gone is dropped.
    cocos2d::Director::getInstance()->finish(true);
    // The Director is gone now; draining the late request must neither create a new one nor reach
    // a subsystem.
    calls.clear();
    std::thread([] { LuaPlayer::relaunch(true); }).join();
    cocos2d::MainThread::drain();
    EXPECT_FALSE(cocos2d::Director::hasInstance());
    EXPECT_TRUE(calls.empty());
}

TEST_F(Hooks, ExitOrder) {
    // Creates the player, so that there is an instance to destroy.
    LuaPlayer::getInstance();
    LuaPlayer::destroyInstance();
    EXPECT_EQ(calls, (std::vector<std::string>{"webViewDestroy", "soundDestroy", "stopHttpServer"}));
}

}  // namespace
