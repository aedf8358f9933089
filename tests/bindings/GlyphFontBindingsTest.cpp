// The glyph fonts' Lua API on a real Lua state, over a font the builder writes into the
// writable path.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "BindingsLuaState.h"
#include "engine/CCFileUtils.h"
#include "support/FtfFontBuilder.h"

using bindingstest::NuvLuaState;

namespace {

// Writes a fresh font file before each test, so no test depends on what another left behind.
class GlyphFontBindings : public testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir();
        // File names are appended to dir_ directly, so it must end in a slash.
        if (dir_.back() != '/') dir_ += '/';
        // Lets scripts open the font by its bare name, 'glyphs.ttf'.
        cocos2d::FileUtils::getInstance()->setWritablePath(dir_);
        ftftest::FontBuilder b;
        b.addOutlineGlyph(".notdef", 512, {ftftest::rectangle(0, 0, 320, 320)});
        // The glyph names matter: makeSprite later asks for 'c66' by name, while the packing test
        // asks for codes 65 and 66.
        for (int code : {65, 66, 67})
            b.addOutlineGlyph("c" + std::to_string(code), 512, {ftftest::rectangle(0, 0, 320, 320)});
        ftftest::Bytes bytes = b.build();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test opens the file.
        std::ofstream(dir_ + "glyphs.ttf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string dir_;
};

}  // namespace

// Rectangles are looked up by position among the packed glyphs, counted from 0. Of {65, true,
// 66.7} two remain, so index 1 is code 66 and index 2 gives an empty rectangle of width 0; had
// `true` kept a slot, index 2 would hold a glyph.
TEST_F(GlyphFontBindings, PacksTheNumbersOfTheCodeList) {
    // The font is stored in the global `f` so that the later chunks can reach it, and it stays
    // alive between them because the pool is not drained until this state is destroyed.
    NuvLuaState lua;
    // true is skipped and 66.7 truncates to 66: two glyphs of 17 x 18 pixels at 53 pixels per em,
    // one above the other.
    EXPECT_EQ(lua.eval("f = nuv.MusicFont:create('glyphs.ttf', 0, 0) "
                       "local s = f:createQuadsAndTextureForSizeAndGlyphs(40, {65, true, 66.7}) "
                       "local r = f:getRectForGlyph(40, 1) local none = f:getRectForGlyph(40, 2) "
                       "return table.concat({tolua.type(s), r.x, r.y, r.width, r.height, none.width}, ' ')"),
              "cc.Texture2D 0 20 18 19 0");
    // Two lookups must give the same texture; if they differed, the `and` would yield false
    // instead of the type name.
    EXPECT_EQ(lua.eval("return f:getTextureForFontSize(40) == f:getTextureForFontSize(40) and "
                       "tolua.type(f:getTextureForFontSize(40))"),
              "cc.Texture2D");
    // Only size 40 was packed, and a neighbouring size is not substituted for 41.
    EXPECT_EQ(lua.eval("return tostring(f:getTextureForFontSize(41))"), "nil");
}

TEST_F(GlyphFontBindings, ArgumentErrors) {
    NuvLuaState lua;
    struct Case {
        const char* script;
        // The expected texts keep each message's own ending: create closes with a newline then a
        // space, the others that report a count with a space then a newline.
        const char* error;
    };
    const Case cases[] = {
        {"nuv.MusicFont:create('glyphs.ttf', 0, 0):createQuadsAndTextureForSizeAndGlyphs(40, 65)",
         "invalid arguments in function 'lua_cocos2dx_nuv_MusicFont_createQuadsAndTextureForSizeAndGlyphs'"},
        {"nuv.MusicFont:create('glyphs.ttf')",
         "cc.MusicFont:create has wrong number of arguments: 1, was expecting 3\n "},
        {"nuv.MusicFont:new(1)", "cc.MusicFont:MusicFont has wrong number of arguments: 1, was expecting 0 \n"},
        {"nuv.TtfFont:new():getRectForGlyph(1)",
         "cc.TtfFont:getRectForGlyph has wrong number of arguments: 1, was expecting 2 \n"},
        {"nuv.TtfFont:new():makeSprite({}, 3)", "invalid arguments in function 'lua_cocos2dx_nuv_TtfFont_makeSprite'"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_FALSE(lua.run(c.script, &out)) << c.script;
        EXPECT_EQ(out, c.error) << c.script;
    }
}

// The globals t, m and dropped carry the fonts from one chunk to the next.
TEST_F(GlyphFontBindings, FontsAndSprites) {
    NuvLuaState lua;
    const std::string path = dir_ + "glyphs.ttf";
    EXPECT_EQ(lua.eval("t = nuv.TtfFont:create('" + path + "') return tolua.type(t)"), "cc.TtfFont");
    EXPECT_EQ(lua.eval("return tolua.type(t:makeSprite('c66', 24))"), "cc.Sprite");
    // The same glyph at size 999 yields nil, not a Lua error.
    EXPECT_EQ(lua.eval("return tostring(t:makeSprite('c66', 999))"), "nil");
    EXPECT_EQ(lua.eval("return tostring(nuv.TtfFont:create('" + dir_ + "missing.ttf'))"), "nil");
    // A font from new has no face until a script loads one (the size as an unsigned number).
    EXPECT_EQ(lua.eval("m = nuv.MusicFont:new() return tostring(m:fillInCharToIndexArray())"), "false");
    // The size is passed as the string '24', which is accepted like a number. The same
    // fillInCharToIndexArray call that answered false before this load answers true after it.
    EXPECT_EQ(lua.eval("return tostring(m:loadTtfFontFace('" + path + "', '24'))"), "true");
    EXPECT_EQ(lua.eval("return tostring(m:fillInCharToIndexArray())"), "true");
    EXPECT_EQ(lua.eval("return tolua.type(m)"), "cc.MusicFont");
    // A font the script drops goes with the frame's pool, once.
    EXPECT_EQ(lua.eval("dropped = nuv.MusicFont:new() return dropped:getReferenceCount()"), "1");
    // The script never retained the font, so draining the pool takes its count from 1 to 0 and
    // frees it, while the global `dropped` still holds the Lua handle.
    cocos2d::PoolManager::getInstance()->clear();
    std::string out;
    // The stale handle must raise an error before the freed font is touched; run() is used here
    // because eval() would hide whether the call failed.
    EXPECT_FALSE(lua.run("return dropped:getTextureForFontSize(1)", &out));
    EXPECT_EQ(out, "invalid 'cobj' in function 'lua_cocos2dx_nuv_MusicFont_getTextureForFontSize'");
}
