// Glyph sheets, glyph sprites and labels drawn by the director in a real window (Xvfb in the
// test runs), pixels read back from the frame.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "cc/glyphs/GlyphFace.h"
#include "cc/glyphs/MusicFont.h"
#include "cc/glyphs/TtfFont.h"
#include "engine/CCFileUtils.h"
#include "engine/CCImage.h"
#include "engine/CCLabel.h"
#include "engine/CCSprite.h"
#include "engine/CCTexture2D.h"
#include "support/FtfFontBuilder.h"
#include "support/GlFrame.h"

using namespace cocos2d;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSize = 256;

class GlyphDraw : public nuvtest::GlFrameTest<kSize, kSize> {
protected:
    void SetUp() override {
        GlFrameTest::SetUp();
        // The orthographic projection maps texels to window pixels exactly.
        if (haveFrame()) frame->director()->setProjection(Director::Projection::_2D);
    }
    // Shows the sprite with its bottom-left corner at (x, y) of the window, unscaled.
    void place(Sprite* sprite, int x, int y) {
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition(float(x), float(y));
        frame->scene()->addChild(sprite);
    }
    // The grey level of the frame at texel (tx, ty) (from the top-left) of a sprite of height h
    // placed at (x, y).
    int greyAt(int x, int y, int h, int tx, int ty) const { return frame->at(x + tx, y + h - 1 - ty).r; }
};

}  // namespace

TEST_F(GlyphDraw, DejaVuSheetShowsEachGlyphInItsBox) {
    TtfFont* font = TtfFont::create(kDejaVu);
    ASSERT_NE(font, nullptr);
    font->retain();  // beyond the frame's pool
    std::unique_ptr<TtfFont, void (*)(TtfFont*)> hold(font, [](TtfFont* f) { f->release(); });
    ASSERT_TRUE(font->fillInCharToIndexArray());
    // DejaVu names its glyphs by character (not "c" and a code), so the table maps glyph
    // indices to themselves: the codes packed here are glyph indices.
    GlyphFace reference(GlyphFace::Log::Engine);
    ASSERT_TRUE(reference.load(kDejaVu, 30));
    std::vector<int> codes;
    for (const char* name : {"A", "g", "W", "period", "M", "j", "Q", "eight"})
        codes.push_back(int(reference.nameIndex(name)));
    Texture2D* sheet = font->createQuadsAndTextureForSizeAndGlyphs(30, codes);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->getPixelFormat(), Texture2D::PixelFormat::AI88);
    const int tw = sheet->getPixelsWide(), th = sheet->getPixelsHigh();
    ASSERT_LE(tw, kSize);
    ASSERT_LE(th, kSize);

    Sprite* whole = Sprite::createWithTexture(sheet);
    place(whole, 0, 0);
    frame->frame();

    // Inside each glyph's box the frame shows the glyph's own bitmap; everything else is dark.
    std::vector<uint8_t> covered(size_t(tw) * th, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
        Rect r = font->getRectForGlyph(30, int(i));
        ASSERT_GT(r.size.width, 0) << i;
        FT_BitmapGlyph g = reference.renderGlyph(FT_UInt(codes[i]));
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(int(r.size.width), int(g->bitmap.width) + 1) << i;
        ASSERT_EQ(int(r.size.height), int(g->bitmap.rows) + 1) << i;
        int worst = 0;
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x) {
                // Intensity and alpha are both the grey value: drawn with straight alpha over
                // black it shows as grey x grey / 255.
                const int grey = g->bitmap.buffer[y * g->bitmap.pitch + x];
                const int want = (grey * grey + 127) / 255;
                const int got = greyAt(0, 0, th, int(r.origin.x) + int(x), int(r.origin.y) + int(y));
                worst = std::max(worst, std::abs(got - want));
            }
        EXPECT_LE(worst, 2) << "glyph " << i;
        FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
        for (int y = 0; y < int(r.size.height); ++y)
            for (int x = 0; x < int(r.size.width); ++x)
                covered[size_t(r.origin.y + y) * tw + size_t(r.origin.x + x)] = 1;
    }
    int stray = 0;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            if (!covered[size_t(y) * tw + x] && greyAt(0, 0, th, x, y) > 2) ++stray;
    EXPECT_EQ(stray, 0);
}

TEST_F(GlyphDraw, GlyphSpritesFromSheetRectanglesAndMakeSprite) {
    // An ftf font of exact squares: 10 x 10 at size 24 and a 6 x 4 bar.
    ftftest::FontBuilder b;
    b.addOutlineGlyph(".notdef", 512, {});
    b.addOutlineGlyph("c65", 512, {ftftest::rectangle(0, 0, 320, 320)});
    b.addOutlineGlyph("c66", 512, {ftftest::rectangle(0, 0, 192, 128)});
    std::string dir = testing::TempDir();
    if (dir.back() != '/') dir += '/';
    ftftest::Bytes bytes = b.build();
    std::ofstream(dir + "draw_squares.ttf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    FileUtils::getInstance()->setWritablePath(dir);
    MusicFont* font = MusicFont::create("draw_squares.ttf", 0, 0);
    Texture2D* sheet = font->createQuadsAndTextureForSizeAndGlyphs(24, {66, 65});
    ASSERT_NE(sheet, nullptr);
    // The square's sprite shows its rectangle: 10 x 10 full pixels, then the empty column and row.
    Rect square = font->getRectForGlyph(24, 1);
    Rect bar = font->getRectForGlyph(24, 0);
    Sprite* s1 = Sprite::createWithTexture(sheet, square);
    Sprite* s2 = Sprite::createWithTexture(sheet, bar);
    place(s1, 20, 20);
    place(s2, 100, 20);
    // A single-glyph sprite is black; shown white here to read it against the dark frame.
    TtfFont* ttf = TtfFont::create((dir + "draw_squares.ttf").c_str());
    ASSERT_NE(ttf, nullptr);
    Sprite* single = ttf->makeSprite("c65", 24);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getColor(), Color3B(0, 0, 0));
    single->setColor(Color3B(255, 255, 255));
    place(single, 160, 20);
    frame->frame();
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const int want = (x < 10 && y < 10) ? 255 : 0;
            ASSERT_NEAR(greyAt(20, 20, 11, x, y), want, 2) << x << "," << y;
            if (x < 10 && y < 10) {
                ASSERT_NEAR(greyAt(160, 20, 10, x, y), 255, 2) << x << "," << y;
            }
        }
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_NEAR(greyAt(100, 20, 5, x, y), (x < 6 && y < 4) ? 255 : 0, 2);
    EXPECT_NEAR(frame->at(175, 25).r, 0, 2);  // right of the single glyph
}

TEST_F(GlyphDraw, LabelTextReachesTheFrame) {
    Label* label = Label::createWithSystemFont("Loading", "System", 30, Size(200, 50), TextHAlignment::CENTER,
                                               TextVAlignment::CENTER);
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(20, 100);
    frame->scene()->addChild(label);
    frame->frame();
    int inked = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool in = x >= 20 && x < 220 && y >= 100 && y < 150;
            const int v = frame->at(x, y).r;
            if (in && v > 128) ++inked;
            if (!in && v > 2) ++outside;
        }
    EXPECT_GT(inked, 150);
    EXPECT_EQ(outside, 0);
    // The pixels are the label's rendered text.
    const Image* image = label->getTextImage();
    int worst = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            worst = std::max(worst, std::abs(frame->at(20 + x, 149 - y).r - image->getData()[(y * 200 + x) * 4 + 3]));
    EXPECT_LE(worst, 2);
}
