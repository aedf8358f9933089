// Engine assertions raised while a script runs inside a coroutine, through the script engine the
// program runs (its Lua state with module nuv) and a frame callback of the engine's scheduler:
// the error reaches the coroutine that made the call, never the state that resumed it.

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "bindings/NuvModule.h"
#include "engine/CCRef.h"
#include "engine/CCScheduler.h"
#include "engine/CCScriptSupport.h"
#include "engine/MainThread.h"
#include "engine/lua/LuaEngine.h"
#include "engine/lua/tolua_fix.h"

namespace {

std::vector<std::string> reported;  // the texts of failed script calls
void recordError(const char* text) { reported.emplace_back(text ? text : "(null)"); }

// The text a script receives: the position of the call in chunk "mask", then the assertion's.
const char* const kAssert = "mask:1: ASSERT FAILED ON LUA EXECUTE: initWithRawData failed!";

class CoroutineAssert : public ::testing::Test {
protected:
    void SetUp() override {
        cocos2d::MainThread::init();
        reported.clear();
        cocos2d::LuaStack::setErrorHandler(&recordError);
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        ASSERT_NE(engine->getLuaStack(), nullptr);
        registerNuvScriptModules(L());
        // A mask of a sprite with no size: the image cannot be made and the engine asserts.
        ASSERT_TRUE(run("failing = loadstring('return nuv.NUV_Sprite:new():createEllipticalMaskImage()', '=mask')"));
    }
    void TearDown() override {
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
        cocos2d::LuaStack::setErrorHandler(nullptr);
        cocos2d::PoolManager::getInstance()->clear();
    }

    lua_State* L() const { return engine->getLuaStack()->getLuaState(); }
    bool run(const std::string& code) {
        const size_t before = reported.size();
        engine->executeString(code.c_str());
        return reported.size() == before;
    }
    std::string global(const char* name) {
        lua_getglobal(L(), name);
        const char* s = lua_tostring(L(), -1);
        std::string v = s ? s : "(not a string)";
        lua_pop(L(), 1);
        return v;
    }
    // Runs the global function `name` as the frame callback of `frames` frames.
    void runFrames(const char* name, int frames) {
        lua_getglobal(L(), name);
        const int handler = toluafix_ref_function(L(), lua_gettop(L()));
        lua_pop(L(), 1);
        auto* scheduler = new cocos2d::Scheduler();
        scheduler->scheduleScriptFunc(handler, 0, false);
        for (int i = 0; i < frames; ++i) scheduler->update(1.0f / 60);
        scheduler->release();
    }

    cocos2d::LuaEngine* engine = nullptr;
};

TEST_F(CoroutineAssert, TheCoroutineThatCalledReceivesTheAssertion) {
    ASSERT_TRUE(run(R"(
        frames = 0
        caught = coroutine.create(function()
            local ok, e = pcall(failing)
            caughtText = tostring(ok) .. ' ' .. tostring(e)
            coroutine.yield()
            local ok2, e2 = pcall(failing)
            secondText = tostring(ok2) .. ' ' .. tostring(e2)
        end)
        uncaught = coroutine.create(function() failing() reached = 'past the assertion' end)
        wrapped = coroutine.wrap(function() failing() end)
        outer = coroutine.create(function()
            local inner = coroutine.create(function() return pcall(failing) end)
            local _, ok, e = coroutine.resume(inner)
            local ok3, e3 = pcall(failing)
            nestedText = tostring(ok) .. ' ' .. tostring(e) .. ' / ' .. tostring(ok3) .. ' ' .. tostring(e3)
        end)
        function frame()
            frames = frames + 1
            if frames == 1 then
                assert(coroutine.resume(caught))
                local ok, e = coroutine.resume(uncaught)
                uncaughtText = tostring(ok) .. ' ' .. tostring(e) .. ' ' .. coroutine.status(uncaught)
                local okw, ew = pcall(wrapped)
                wrappedText = tostring(okw) .. ' ' .. tostring(ew)
                assert(coroutine.resume(outer))
            else
                assert(coroutine.resume(caught))
            end
            local okm, em = pcall(failing)
            mainText = tostring(okm) .. ' ' .. tostring(em)
        end
    )"));
    runFrames("frame", 2);
    EXPECT_EQ(reported, std::vector<std::string>{}) << "no frame callback failed";
    const std::string failed = std::string("false ") + kAssert;
    EXPECT_EQ(global("frames"), "2");
    EXPECT_EQ(global("caughtText"), failed);
    EXPECT_EQ(global("secondText"), failed) << "the coroutine goes on after a caught assertion";
    EXPECT_EQ(global("uncaughtText"), failed + " dead");
    EXPECT_EQ(global("reached"), "(not a string)");
    EXPECT_EQ(global("wrappedText"), failed);
    EXPECT_EQ(global("nestedText"), failed + " / " + failed);
    EXPECT_EQ(global("mainText"), failed);
}

TEST_F(CoroutineAssert, AnAssertionOutsideAnyCoroutineFailsTheCall) {
    // A frame callback that does not catch it fails with the assertion's text.
    ASSERT_TRUE(run("function frame() failing() end"));
    runFrames("frame", 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind(kAssert, 0), 0u) << reported[0];
    // The state goes on: a later call inside a coroutine still gets its own error.
    EXPECT_TRUE(run("local ok, e = coroutine.resume(coroutine.create(failing)) later = e"));
    EXPECT_EQ(global("later"), kAssert);
    // Resumes keep the library's answers.
    EXPECT_TRUE(
        run("local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2 end) "
            "local r = {} r[1] = select(2, coroutine.resume(co, 1, 2)) r[2] = select(2, coroutine.resume(co, 5)) "
            "r[3] = select(2, coroutine.resume(co)) r[4] = select(2, pcall(coroutine.resume, 1)) "
            "local w = coroutine.wrap(function(x) coroutine.yield(x) error('wrapped', 0) end) "
            "r[5] = w(7) r[6] = select(2, pcall(w)) answers = table.concat(r, ' | ')"));
    EXPECT_EQ(global("answers"),
              "3 | 10 | cannot resume dead coroutine | bad argument #1 to '?' (coroutine expected) | 7 | wrapped");
}

}  // namespace
