// A script draws music and text glyphs from a TrueType font (DejaVu Sans) and an ftf font in a
// real window; the frame the director drew is read back.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "bindings/BindingsLuaState.h"
#include "engine/CCDirector.h"
#include "engine/CCFileUtils.h"
#include "support/FtfFontBuilder.h"
#include "support/GlFrame.h"

TEST(GlyphScriptDraw, MusicAndTextGlyphsFromTrueTypeAndFtfFonts) {
    auto frame = std::make_unique<nuvtest::GlFrame>(256, 128);
    if (!frame->ok()) NUV_SKIP_WITHOUT_DISPLAY("no GL window on this display");
    frame->director()->setProjection(cocos2d::Director::Projection::_2D);
    frame->frame();  // the scene starts running
    std::string dir = testing::TempDir();
    if (dir.back() != '/') dir += '/';
    cocos2d::FileUtils::getInstance()->setWritablePath(dir);
    ftftest::FontBuilder b;
    b.addOutlineGlyph(".notdef", 512, {});
    b.addOutlineGlyph("c65", 512, {ftftest::rectangle(0, 0, 320, 320)});
    ftftest::Bytes bytes = b.build();
    std::ofstream(dir + "script_squares.ttf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    {
        bindingstest::NuvLuaState lua;
        std::string out;
        ASSERT_TRUE(lua.run(R"(
            local scene = cc.Director:getInstance():getRunningScene()
            local function show(sprite, x, y)
                sprite:setAnchorPoint({x = 0, y = 0})
                sprite:setPosition(x, y)
                scene:addChild(sprite)
            end
            -- A music glyph and a letter from DejaVu Sans, white.
            local ttf = nuv.TtfFont:create("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
            for i, name in ipairs({"musicalnote", "A"}) do
                local s = ttf:makeSprite(name, 40)
                s:setColor({r = 255, g = 255, b = 255})
                show(s, 10 + (i - 1) * 60, 10)
            end
            -- A glyph of the ftf font from its sheet.
            local ftf = nuv.MusicFont:create("script_squares.ttf", 0, 0)
            local sheet = ftf:createQuadsAndTextureForSizeAndGlyphs(24, {65})
            show(cc.Sprite:createWithTexture(sheet, ftf:getRectForGlyph(24, 0)), 200, 10)
            return "ok"
        )",
                            &out))
            << out;
        frame->frame();
    }
    // Ink in the music glyph's and the letter's areas.
    auto inkIn = [&](int x0, int x1) {
        int n = 0;
        for (int y = 10; y < 70; ++y)
            for (int x = x0; x < x1; ++x) n += frame->at(x, y).r > 128;
        return n;
    };
    EXPECT_GT(inkIn(10, 60), 100);
    EXPECT_GT(inkIn(70, 120), 100);
    // The ftf square: 10 x 10 full pixels, the rectangle's extra column and row empty.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            ASSERT_NEAR(frame->at(200 + x, 10 + y).r, (x < 10 && y >= 1) ? 255 : 0, 2) << x << "," << y;
    EXPECT_NEAR(frame->at(150, 100).r, 0, 2);
}
