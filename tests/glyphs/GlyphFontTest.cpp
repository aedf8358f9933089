// MusicFont and TtfFont over fonts the builder writes: character tables, packing, rectangles,
// sheets per size, single-glyph sprites and their failures.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cc/glyphs/MusicFont.h"
#include "cc/glyphs/TtfFont.h"
#include "engine/CCFileUtils.h"
#include "engine/CCRef.h"
#include "engine/CCSprite.h"
#include "support/FtfFontBuilder.h"

using namespace cocos2d;
using ftftest::FontBuilder;
using ftftest::rectangle;

namespace {

class GlyphFontTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir();
        if (dir_.back() != '/') dir_ += '/';
        FileUtils::getInstance()->setWritablePath(dir_);
    }
    void TearDown() override { PoolManager::getInstance()->clear(); }

    // Writes the font into the writable path; returns its file name.
    std::string write(const FontBuilder& b, const std::string& name) {
        ftftest::Bytes bytes = b.build();
        std::ofstream(dir_ + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return name;
    }
    // A font of 10 x 10 pixel squares at size 24: .notdef (a square too), c65, c66, c67, a glyph
    // that fails to load (it refers to itself) named c68 and an empty glyph named c69.
    FontBuilder squares(bool ftf = true) {
        FontBuilder b;
        b.ftf = ftf;
        b.addOutlineGlyph(".notdef", 512, {rectangle(0, 0, 320, 320)});
        for (int code : {65, 66, 67}) b.addOutlineGlyph("c" + std::to_string(code), 512, {rectangle(0, 0, 320, 320)});
        b.addRecordGlyph("c68", 512, {0x01, 0x04, 0x00});
        b.addOutlineGlyph("c69", 512, {});
        return b;
    }
    std::string dir_;
};

std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(GlyphFontTest, CharacterTableFromGlyphNames) {
    FontBuilder b;
    b.addOutlineGlyph(".notdef", 512, {rectangle(0, 0, 320, 320)});
    b.addOutlineGlyph("c61", 512, {});
    b.addOutlineGlyph("c3000", 512, {});
    b.addOutlineGlyph("c-5", 512, {});
    b.addOutlineGlyph("c12x", 512, {});
    b.addOutlineGlyph("A", 512, {});      // index 5: enters 5 -> 5
    b.addOutlineGlyph("comma", 512, {});  // "c" without digits: code 0
    b.addOutlineGlyph("c61", 512, {});    // a later glyph overwrites the earlier entry
    b.addOutlineGlyph("c99999999999999999999", 512, {});
    MusicFont* font = MusicFont::create(write(b, "names.ttf").c_str(), 0, 0);
    EXPECT_EQ(font->getPath(), dir_ + "names.ttf");
    EXPECT_EQ(font->glyphIndexForCode(61), 7);
    EXPECT_EQ(font->glyphIndexForCode(12), 4);
    EXPECT_EQ(font->glyphIndexForCode(5), 5);
    EXPECT_EQ(font->glyphIndexForCode(0), 6);
    EXPECT_EQ(font->glyphIndexForCode(3), 0);  // index 3 is named "c-5": nothing entered
    EXPECT_EQ(font->glyphIndexForCode(3000), 0);
}

TEST_F(GlyphFontTest, ThreeGlyphsPackIntoATwoRowSheet) {
    for (bool ftf : {true, false}) {
        MusicFont* font = MusicFont::create(write(squares(ftf), "squares.ttf").c_str(), 0, 0);
        Texture2D* sheet = nullptr;
        std::string out = captured([&] { sheet = font->createQuadsAndTextureForSizeAndGlyphs(24, {65, 66, 67}); });
        ASSERT_NE(sheet, nullptr) << ftf;
        EXPECT_NE(out.find("Packed 3 sprites into a 24 x 24 sheet, 75 per cent efficiency."), std::string::npos) << out;
        EXPECT_EQ(sheet->getPixelsWide(), 32);
        EXPECT_EQ(sheet->getPixelsHigh(), 32);
        EXPECT_EQ(font->getTextureForFontSize(24), sheet);
        const Rect want[] = {{0, 0, 11, 11}, {12, 0, 11, 11}, {0, 12, 11, 11}};
        for (int i = 0; i < 3; ++i) {
            Rect r = font->getRectForGlyph(24, i);
            EXPECT_EQ(r.origin.x, want[i].origin.x) << i;
            EXPECT_EQ(r.origin.y, want[i].origin.y) << i;
            EXPECT_EQ(r.size.width, want[i].size.width) << i;
            EXPECT_EQ(r.size.height, want[i].size.height) << i;
        }
    }
}

TEST_F(GlyphFontTest, FailingGlyphsAreLeftOutAndShiftTheRectangles) {
    MusicFont* font = MusicFont::create(write(squares(), "squares.ttf").c_str(), 0, 0);
    std::string out;
    out = captured([&] { font->createQuadsAndTextureForSizeAndGlyphs(24, {65, 68, 69, 5000, -1, 66}); });
    EXPECT_NE(out.find("FT_Load_Glyph failed"), std::string::npos);
    EXPECT_NE(out.find("Packed 3 sprites"), std::string::npos) << out;
    // 65, then the empty glyph 69 (a 2 x 2 cell), then 66: 68 failed, 5000 and -1 are skipped.
    EXPECT_EQ(font->getRectForGlyph(24, 1).size.width, 1);
    EXPECT_EQ(font->getRectForGlyph(24, 2).size.width, 11);
    EXPECT_EQ(font->getRectForGlyph(24, 3).size.width, 0);  // no fourth glyph
}

TEST_F(GlyphFontTest, SheetsPerSizeAndTheirLimits) {
    MusicFont* font = MusicFont::create(write(squares(), "squares.ttf").c_str(), 0, 0);
    EXPECT_EQ(font->getTextureForFontSize(40), nullptr);
    Texture2D* first = font->createQuadsAndTextureForSizeAndGlyphs(24, {65});
    first->retain();
    Texture2D* second = font->createQuadsAndTextureForSizeAndGlyphs(24, {65, 66});
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getReferenceCount(), 1u);  // the font let go of the first sheet
    first->release();
    EXPECT_EQ(font->getTextureForFontSize(24), second);
    // Two cells: the width estimate is one cell (round(sqrt 2) = 1), so the second goes below.
    EXPECT_EQ(font->getRectForGlyph(24, 1).origin.x, 0);
    EXPECT_EQ(font->getRectForGlyph(24, 1).origin.y, 12);
    for (int size : {-1, 257, 100000}) {
        std::string out =
            captured([&] { EXPECT_EQ(font->createQuadsAndTextureForSizeAndGlyphs(size, {65}), nullptr); });
        EXPECT_NE(out.find("outside 0 to 256"), std::string::npos);
        EXPECT_EQ(font->getTextureForFontSize(size), nullptr);
        EXPECT_EQ(font->getRectForGlyph(size, 0).size.width, 0);
    }
    EXPECT_EQ(font->getRectForGlyph(24, -1).size.width, 0);
    // The extreme sizes that are allowed.
    EXPECT_NE(font->createQuadsAndTextureForSizeAndGlyphs(0, {65}), nullptr);
    EXPECT_NE(font->createQuadsAndTextureForSizeAndGlyphs(256, {65}), nullptr);
    // 341 pixels per em: the square spans 106.6 pixels, a bitmap of 107.
    EXPECT_EQ(font->getRectForGlyph(256, 0).size.width, 108);
}

TEST_F(GlyphFontTest, OversizedListsAndSheetsAreRefused) {
    MusicFont* font = MusicFont::create(write(squares(), "squares.ttf").c_str(), 0, 0);
    std::string out = captured(
        [&] { EXPECT_EQ(font->createQuadsAndTextureForSizeAndGlyphs(24, std::vector<int>(2049, 65)), nullptr); });
    EXPECT_NE(out.find("at most 2048 glyphs, not 2049"), std::string::npos) << out;
    // 2048 squares of 109 x 110 cells at size 256 need a sheet far wider than a texture can be.
    out = captured(
        [&] { EXPECT_EQ(font->createQuadsAndTextureForSizeAndGlyphs(256, std::vector<int>(2048, 65)), nullptr); });
    EXPECT_NE(out.find("larger than a texture can be"), std::string::npos) << out;
    EXPECT_EQ(font->getTextureForFontSize(256), nullptr);
}

TEST_F(GlyphFontTest, AnEmptyGlyphListMakesAnEmptySheet) {
    MusicFont* font = MusicFont::create(write(squares(), "squares.ttf").c_str(), 0, 0);
    Texture2D* sheet = nullptr;
    std::string out = captured([&] { sheet = font->createQuadsAndTextureForSizeAndGlyphs(24, {}); });
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(out.find("Packed 0 sprites into a 0 x 0 sheet, 0 per cent efficiency."), std::string::npos) << out;
    EXPECT_EQ(sheet->getPixelsWide(), 1);
    EXPECT_EQ(font->getRectForGlyph(24, 0).size.width, 0);
    captured([&] { EXPECT_NE(font->createQuadsAndTextureForSizeAndGlyphs(24, {68}), nullptr); });
}

TEST_F(GlyphFontTest, MissingFontFiles) {
    MusicFont* music = nullptr;
    std::string out = captured([&] { music = MusicFont::create("no_such.ttf", 0, 0); });
    ASSERT_NE(music, nullptr);  // the font is returned even without a face
    EXPECT_NE(out.find("FT_New_Face failed (font file missing?). Path:" + dir_ + "no_such.ttf"), std::string::npos);
    EXPECT_NE(out.find("Could not load " + dir_ + "no_such.ttf!"), std::string::npos);
    out = captured([&] { EXPECT_EQ(music->createQuadsAndTextureForSizeAndGlyphs(24, {65}), nullptr); });
    EXPECT_NE(out.find("Could not load"), std::string::npos);

    out = captured([&] { EXPECT_EQ(TtfFont::create((dir_ + "no_such.ttf").c_str()), nullptr); });
    EXPECT_NE(out.find("Could not load " + dir_ + "no_such.ttf!"), std::string::npos);

    // A font made bare has no face and no path: every call fails cleanly.
    auto* bare = new TtfFont();
    EXPECT_FALSE(bare->fillInCharToIndexArray());
    EXPECT_EQ(bare->createQuadsAndTextureForSizeAndGlyphs(24, {65}), nullptr);
    EXPECT_EQ(bare->makeSprite("c65", 24), nullptr);
    // ...until a face is loaded from a path.
    EXPECT_TRUE(bare->loadTtfFontFace((dir_ + write(squares(), "squares.ttf")).c_str(), 24));
    EXPECT_TRUE(bare->fillInCharToIndexArray());
    EXPECT_EQ(bare->glyphIndexForCode(66), 2);
}

TEST_F(GlyphFontTest, TtfFontPacksWithoutACharacterTable) {
    TtfFont* font = TtfFont::create((dir_ + write(squares(), "squares.ttf")).c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphIndexForCode(65), 0);  // create leaves the table empty: every code packs glyph 0
    ASSERT_NE(font->createQuadsAndTextureForSizeAndGlyphs(24, {65, 66}), nullptr);
    EXPECT_EQ(font->getRectForGlyph(24, 1).size.width, 11);
}

TEST_F(GlyphFontTest, MakeSprite) {
    TtfFont* font = TtfFont::create((dir_ + write(squares(), "squares.ttf")).c_str());
    ASSERT_NE(font, nullptr);
    Sprite* sprite = font->makeSprite("c66", 24);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 10);
    EXPECT_EQ(sprite->getTexture()->getPixelsHigh(), 10);
    EXPECT_EQ(sprite->getTexture()->getReferenceCount(), 1u);  // held by the sprite only
    // A name the font lacks renders glyph 0 (.notdef, a square here).
    Sprite* fallback = nullptr;
    std::string missing = captured([&] { fallback = font->makeSprite("nothing", 48); });
    EXPECT_NE(missing.find("makeSprite: no glyph named nothing, glyph 0 is drawn"), std::string::npos);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getTexture()->getPixelsWide(), 20);
    std::string out = captured([&] { EXPECT_EQ(font->makeSprite("c69", 24), nullptr); });
    EXPECT_NE(out.find("Zero dimensions in makeSprite"), std::string::npos);
    out = captured([&] { EXPECT_EQ(font->makeSprite("c68", 24), nullptr); });
    EXPECT_NE(out.find("FT_Load_Glyph failed"), std::string::npos);
    for (int size : {-3, 257}) {
        out = captured([&] { EXPECT_EQ(font->makeSprite("c65", size), nullptr); });
        EXPECT_NE(out.find("FT_Set_Char_Size failed"), std::string::npos);
    }
}
