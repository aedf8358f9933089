// Labels render their text with the system font (DejaVu Sans) into their own texture.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/CCImage.h"
#include "engine/CCLabel.h"
#include "engine/CCRef.h"
#include "engine/CCTexture2D.h"

using namespace cocos2d;

namespace {

// Columns and rows of the image that hold any pixel with alpha above half.
struct Ink {
    // The minimums start above any coordinate and the maximums below, so the first inked pixel
    // sets all four. Without ink, count stays 0 and x1 is less than x0.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
};
Ink inkOf(const Image* image) {
    Ink ink;
    const unsigned char* p = image->getData();
    for (int y = 0; y < image->getHeight(); ++y)
        for (int x = 0; x < image->getWidth(); ++x) {
            // Four bytes a pixel, row by row: in an image 200 wide, column 3 of row 2 starts at
            // byte (2 * 200 + 3) * 4 = 1612.
            const unsigned char* px = p + (size_t(y) * image->getWidth() + x) * 4;
            // The colour is white even where nothing is drawn; the shape of the text is held by
            // alpha alone.
            EXPECT_EQ(px[0], 255);
            if (px[3] <= 128) continue;
            ++ink.count;
            ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
            ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
        }
    return ink;
}

}  // namespace

TEST(Label, RendersTextIntoItsTexture) {
    Label* label = Label::createWithSystemFont("Hello", "System", 40);
    ASSERT_NE(label->getTextImage(), nullptr);
    const Image* image = label->getTextImage();
    EXPECT_EQ(label->getTexture()->getPixelsWide(), image->getWidth());
    EXPECT_EQ(label->getContentSize().width, float(image->getWidth()));
    EXPECT_GT(image->getWidth(), 80);
    EXPECT_GE(image->getHeight(), 40);
    Ink ink = inkOf(image);
    EXPECT_GT(ink.count, 300);
    EXPECT_LT(ink.x0, 6);  // "H" starts at the left edge
    // The labels belong to the autorelease pool, which no frame loop drains here, so each test
    // empties it itself.
    PoolManager::getInstance()->clear();
}

TEST(Label, AlignsInsideItsBox) {
    // The table below pairs each alignment with the address of one of these, so the loop fills
    // them by name.
    Ink left, centre, right, top, bottom;
    for (auto [h, v, out] : std::vector<std::tuple<TextHAlignment, TextVAlignment, Ink*>>{
             {TextHAlignment::LEFT, TextVAlignment::CENTER, &left},
             {TextHAlignment::CENTER, TextVAlignment::CENTER, &centre},
             {TextHAlignment::RIGHT, TextVAlignment::CENTER, &right},
             {TextHAlignment::CENTER, TextVAlignment::TOP, &top},
             {TextHAlignment::CENTER, TextVAlignment::BOTTOM, &bottom}}) {
        Label* label = Label::createWithSystemFont("ab", "System", 20, Size(200, 100), h, v);
        ASSERT_EQ(label->getTextImage()->getWidth(), 200);
        ASSERT_EQ(label->getTextImage()->getHeight(), 100);
        *out = inkOf(label->getTextImage());
    }
    EXPECT_LT(left.x0, centre.x0);
    EXPECT_LT(centre.x0, right.x0);
    EXPECT_GT(right.x1, 190);
    // The middle of the inked columns should fall on the middle of the 200 wide box, give or take
    // 4 pixels.
    EXPECT_NEAR((centre.x0 + centre.x1) / 2.0, 100, 4);
    // Allows the top line to overlap the centred one by under 10 rows, as the check below does for
    // the bottom line.
    EXPECT_LT(top.y1, centre.y0 + 10);
    EXPECT_GT(bottom.y0, centre.y1 - 10);
    EXPECT_LT(top.y0, 10);
    EXPECT_GT(bottom.y1, 90);
    PoolManager::getInstance()->clear();
}

TEST(Label, OddInputStaysSafe) {
    // Malformed UTF-8, characters the font lacks, empty text, absurd sizes and a missing font.
    for (const char* text : {"\xff\xfe\xc3", "\xe2\x82", "", "\xf0\x9f\x98\x80 \xe4\xb8\xad"}) {
        Label* label = Label::createWithSystemFont(text, "System", 20);
        ASSERT_NE(label->getTextImage(), nullptr) << text;
        EXPECT_GE(label->getTextImage()->getWidth(), 1);
    }
    for (float size : {-5.0f, 0.0f, 1e9f}) {
        Label* label = Label::createWithSystemFont("x", "/no/such/font.ttf", size);
        ASSERT_NE(label->getTextImage(), nullptr) << size;
        // Even a font size of a billion must end in an image of bounded width.
        EXPECT_LE(label->getTextImage()->getWidth(), 4096);
    }
    testing::internal::CaptureStdout();
    Label::createWithSystemFont("a\xf4\x8f\xbf\xbd", "System", 20);
    // The four bytes after the "a" decode to 0x100000 + 0xF000 + 0xFC0 + 0x3D, which is U+10FFFD:
    // valid UTF-8, so the complaint must be about the glyph and not the encoding.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("has no glyph for U+10FFFD"), std::string::npos);
    Label* label = Label::createWithSystemFont("a\nbb\nccc", "System", 20);
    // Three lines at size 20 need at least 3 * 20 rows, so the line breaks really did split the
    // text.
    EXPECT_GE(label->getTextImage()->getHeight(), 60);
    label->setString("changed");
    EXPECT_EQ(label->getString(), "changed");
    PoolManager::getInstance()->clear();
}
