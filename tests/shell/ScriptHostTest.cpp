#include <gtest/gtest.h>

#include <string>

#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "engine/CCScriptSupport.h"
#include "engine/CCUserDefault.h"
#include "engine/lua/LuaEngine.h"
#include "engine/lua/xxtea.h"
#include "shell/LuaStart.h"
#include "shell/base/NUV_FileUtils.h"
#include "support/TestSupport.h"
#include "tools/ScriptPacker.h"

namespace {

using nuvtest::readFile;
using nuvtest::writeFile;

// A resource root and a writable path of their own, and one Lua start through the real path.
class ScriptHost : public ::testing::Test {
public:
    // Public because the case lambdas below reach the fixture through a plain ScriptHost
    // reference, which protected access would refuse. The folders come before the environment
    // members that read their paths.
    nuvtest::TempDir res, wr;
    nuvtest::ScopedEnv resEnv{"NUV_RESOURCE_ROOT", res.path()};
    nuvtest::ScopedEnv wrEnv{"NUV_WRITABLE_PATH", wr.path()};
    nuvtest::LogCapture log;

    // Runs before each test and again by hand between the cases of BrokenInputEndsInTheErrorPath,
    // so it must be repeatable.
    void SetUp() override {
        cocos2d::FileUtils::resetForTests();
        cocos2d::UserDefault::destroyInstance();
        NUV_FileUtils::resetLoaderStateForTests();
    }
    void TearDown() override {
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
        // Asking first avoids creating a Director just to finish it.
        if (cocos2d::Director::hasInstance()) cocos2d::Director::getInstance()->finish(true);
        cocos2d::UserDefault::destroyInstance();
    }

    void script(const std::string& rel, const std::string& text) { writeFile(res / ("src/" + rel), text); }
    // Packs everything under src with the key the loader uses. The assertion returns only from
    // this helper: after a packing error the test is marked failed but its body goes on.
    void pack(bool scramble = true, bool sign = false) {
        ScriptPackOptions o;
        o.scramble = scramble;
        o.sign = sign;
        o.key = scriptKey();
        std::string error;
        ASSERT_TRUE(packScripts(res / "src", res / "nuv_rerarivuvo", o, &error)) << error;
    }
    // Marker files count by their presence; the content stays empty.
    void marker(const char* name) { writeFile(res / name, ""); }

    // Starts the scripts; returns the global `result` as text ("" when unset).
    std::string start() {
        // Removing the old engine first gives the scripts a new Lua state, so globals of an
        // earlier start are gone.
        cocos2d::ScriptEngineManager::getInstance()->removeScriptEngine();
        startLuaEngine();
        return global("result");
    }
    // Numbers count as strings for lua_isstring, so they come back as text; nil, booleans and
    // tables give "". The text is copied before the value is popped, which leaves the stack as it
    // was.
    std::string global(const char* name) {
        auto* engine = cocos2d::LuaEngine::peekInstance();
        if (!engine) return "";
        lua_State* L = engine->getLuaStack()->getLuaState();
        lua_getglobal(L, name);
        std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return v;
    }
    std::string scriptError() { return cocos2d::UserDefault::getInstance()->getStringForKey("scriptError"); }
    static void clearFolder(const std::string& dir) {
        int r = ::system(("rm -rf '" + dir + "'/* '" + dir + "'/.[!.]*").c_str());
        (void)r;
    }
    // The copy in the writable path, not the archive that pack() writes under the resource root.
    std::string zipPath() { return wr.path() + "/nuv_rerarivuvo/scripts.zip"; }
};

TEST_F(ScriptHost, ArchiveAndFolderModesFindTheSameScripts) {
    // The three names test suffix handling: lib.util.lua loses its .lua and finds lib/util.lua,
    // while lib.utilluac.luac is cut at the dot, so the luac inside utilluac stays.
    script("premain.lua",
           "local u = require 'lib.util'\nresult = u.name .. ':' .. require('lib.util.lua').name .. ':' .. "
           "require('lib.utilluac.luac').name");
    script("lib/util.lua", "return { name = 'util' }");
    script("lib/utilluac.lua", "return { name = 'cut at .luac' }");
    pack();
    EXPECT_EQ(start(), "util:util:cut at .luac");
    EXPECT_TRUE(log.contains("Loading premain.lua from scripts.zip"));
    EXPECT_TRUE(log.contains("Loading lib/util.lua from scripts.zip"));
    EXPECT_TRUE(nuvtest::fileExists(zipPath()));
    EXPECT_TRUE(nuvtest::fileExists(zipPath() + ".json"));

    // The archive copy from the first start is still in place; the marker has to win over it.
    marker("_useFolderScripts");
    log.clear();
    EXPECT_EQ(start(), "util:util:cut at .luac");
    EXPECT_TRUE(log.contains("_useFolderScripts override"));
    EXPECT_TRUE(log.contains("Loading premain.lua from local scripts folder."));
    EXPECT_EQ(scriptError(), "");
}

TEST_F(ScriptHost, CompiledChunkComesFirst) {
    script("premain.lua", "result = 'archive'");
    pack();
    // This file sits in the resource root, not under src, and holds plain source text; it is still
    // loaded ahead of the archive member.
    writeFile(res / "premain.luac", "result = 'compiled'");
    EXPECT_EQ(start(), "compiled");
}

TEST_F(ScriptHost, SuppressedDescramblingReadsMembersAsStored) {
    script("premain.lua", "result = 'plain member'");
    pack(/*scramble=*/false);
    // Without this marker the loader would try to descramble members that were packed unscrambled.
    marker("suppressDietAndMd5");
    EXPECT_EQ(start(), "plain member");
}

TEST_F(ScriptHost, SignedChunksAndByteOrderMarks) {
    script("premain.lua", "\xEF\xBB\xBFresult = require('signed')");
    script("signed.lua", "return 'decrypted'");
    pack(true, /*sign=*/true);
    EXPECT_EQ(start(), "decrypted");

    // A folder script with a byte-order mark compiles as if the mark were absent.
    marker("_useFolderScripts");
    // Folder mode reads the same sources directly, unsigned and with the mark still in
    // premain.lua.
    EXPECT_EQ(start(), "decrypted") << scriptError();
}

TEST_F(ScriptHost, ArchiveIsCopiedOnlyWhenMissing) {
    script("premain.lua", "result = 'first'");
    pack();
    EXPECT_EQ(start(), "first");
    script("premain.lua", "result = 'second'");
    // Replaces only the resource archive; the copy made by the first start is untouched.
    pack();
    EXPECT_EQ(start(), "first") << "an archive in the writable path wins";
    // Removing scripts.zip alone is enough to trigger a new copy, even with the .json file left
    // beside it.
    ASSERT_EQ(::unlink(zipPath().c_str()), 0);
    EXPECT_EQ(start(), "second");
}

TEST_F(ScriptHost, MissingResourceArchiveMakesNoEmptyCopy) {
    script("premain.lua", "result = 'x'");  // no archive packed
    start();
    EXPECT_FALSE(nuvtest::fileExists(zipPath()));
    EXPECT_EQ(scriptError(), "ASSERT FAILED ON LUA EXECUTE: file: premain.lua not found in " + zipPath());
}

TEST_F(ScriptHost, BrokenInputEndsInTheErrorPath) {
    struct Case {
        const char* name;
        std::function<void(ScriptHost&)> prepare;
        std::string expectedError;  // a part of the stored text
    } cases[] = {
        {"missing member",
         [](ScriptHost& t) {
             t.script("premain.lua", "require 'absent'");
             t.pack();
         },
         "ASSERT FAILED ON LUA EXECUTE: file: absent.lua not found in "},
        {"syntax error",
         [](ScriptHost& t) {
             t.script("premain.lua", "result = = 1");
             t.pack();
         },
         "no field package.preload['premain']\n\tpremain.lua:1: unexpected symbol near '='"},
        {"runtime error",
         [](ScriptHost& t) {
             t.script("premain.lua", "local x = nil; x.y = 1");
             t.pack();
         },
         "attempt to index"},
        {"table error value",
         [](ScriptHost& t) {
             t.script("premain.lua", "error({})");
             t.pack();
         },
         "table: "},
        {"error value with __tostring",
         [](ScriptHost& t) {
             t.script("premain.lua", "error(setmetatable({}, {__tostring = function() return 'custom' end}))");
             t.pack();
         },
         "custom"},
        {"corrupt archive",
         [](ScriptHost& t) { writeFile(t.res / "nuv_rerarivuvo/scripts.zip", std::string(300, 'Z')); },
         "ASSERT FAILED ON LUA EXECUTE: file: premain.lua not found in "},
        {"truncated archive",
         [](ScriptHost& t) {
             t.script("premain.lua", std::string(5000, ' ') + "result = 1");
             t.pack();
             std::string zip = readFile(t.res / "nuv_rerarivuvo/scripts.zip");
             writeFile(t.res / "nuv_rerarivuvo/scripts.zip", zip.substr(0, zip.size() / 2));
         },
         "ASSERT FAILED ON LUA EXECUTE: file: premain.lua not found in "},
        {"zero-length script",
         [](ScriptHost& t) {
             t.marker("_useFolderScripts");
             t.script("premain.lua", "");
         },
         "module 'premain' not found"},
        {"missing entry module", [](ScriptHost& t) { t.marker("_useFolderScripts"); }, "module 'premain' not found"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        clearFolder(res.path());
        clearFolder(wr.path());
        SetUp();
        c.prepare(*this);
        cocos2d::UserDefault::getInstance()->setStringForKey("scriptError", "");
        start();
        EXPECT_NE(scriptError().find(c.expectedError), std::string::npos) << scriptError();
        EXPECT_TRUE(cocos2d::Director::getInstance()->isEndRequested()) << "a failed start relaunches";
        EXPECT_TRUE(log.contains(scriptError()));
    }
}

// The error text contains % signs and must reach both the store and the log unchanged, which fails
// if it is ever used as a format string.
TEST_F(ScriptHost, TracebackHandlerTextIsStoredAndPercentSignsSurvive) {
    script("premain.lua", "function __G__TRACKBACK__(msg) return 'TB<' .. tostring(msg) .. '>' end\n");
    pack();
    start();
    EXPECT_EQ(scriptError(), "");
    // The handler is looked up when a call starts: later calls use it.
    cocos2d::LuaEngine::peekInstance()->executeString("error('100% sure %s %d', 0)");
    EXPECT_EQ(scriptError(), "TB<100% sure %s %d>");
    EXPECT_TRUE(log.contains("TB<100% sure %s %d>"));
}

// The script reads leftover before setting it, so a state kept from the first start would give
// 'set' the second time.
TEST_F(ScriptHost, EveryStartGetsAFreshState) {
    script("premain.lua", "result = tostring(leftover); leftover = 'set'");
    pack();
    EXPECT_EQ(start(), "nil");
    EXPECT_EQ(start(), "nil");
}

TEST_F(ScriptHost, UserLuaPathCannotRedirectTheLoader) {
    nuvtest::TempDir other;
    writeFile(other / "premain.lua", "result = 'hijacked'");
    // Set before start(), because Lua reads LUA_PATH when its package library opens.
    nuvtest::ScopedEnv path("LUA_PATH", other.path() + "/?.lua");
    script("premain.lua", "result = 'own'");
    pack();
    EXPECT_EQ(start(), "own");
}

TEST(Xxtea, RoundTripAndRejectsDamage) {
    const unsigned char key[] = "abcdef";
    // The lengths lie below, on and just above the 4-byte word XXTEA works with, plus longer ones.
    // The pattern starts with a zero byte, so the length has to survive without relying on a
    // terminator.
    for (size_t len : {1, 3, 4, 5, 8, 100, 1001}) {
        std::string text(len, 'q');
        for (size_t i = 0; i < len; ++i) text[i] = static_cast<char>(i * 7);
        std::string enc = xxtea::encrypt(reinterpret_cast<const unsigned char*>(text.data()), len, key, 6);
        std::string dec;
        ASSERT_TRUE(xxtea::decrypt(reinterpret_cast<const unsigned char*>(enc.data()), enc.size(), key, 6, dec));
        EXPECT_EQ(dec, text);
        std::string bad = enc.substr(0, enc.size() - 1);
        // With its last byte missing, the text must be refused, not decrypted to something else.
        EXPECT_FALSE(xxtea::decrypt(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), key, 6, dec));
    }
}

}  // namespace

namespace {
// None of the required modules is in the archive, so they must be found before the archive is
// searched. The middle part is the Base64 of one byte: 'x' is 0x78, whose bits split into 30 and
// 0, giving "eA" plus padding.
TEST_F(ScriptHost, LuaSocketModulesArePreloadedInArchiveMode) {
    script("premain.lua",
           "local socket = require 'socket'\n"
           "local mime = require 'mime'\n"
           "local url = require 'socket.url'\n"
           "result = tostring(socket.gettime() > 0) .. ' ' .. mime.b64('x') .. ' ' .. url.parse('http://h/p').host");
    pack();
    EXPECT_EQ(start(), "true eA== h") << scriptError();
}
}  // namespace
