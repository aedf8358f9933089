// Bounded fuzzing of the ftf tables: bit flips, byte changes and truncations of FTFH, FTFG and
// loca in a font with one glyph of every record kind; every glyph is loaded and rendered at
// several sizes. Nothing may crash or read out of bounds (the suite runs under the sanitizers).

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ftf/FtfTestFace.h"

using ftftest::Bytes;
using ftftest::FontBuilder;

namespace {

FontBuilder seedFont() {
    FontBuilder b;
    b.minPpem = 10;
    b.maxPpem = 14;
    b.ppemRules = {0x40, 0x80, 0x2D, 0x36, 0xE5};
    b.firstRuleGlyph = 1;
    b.glyphRules = {0x80 | 20, 0x40 | 63, 0xC0 | 5};
    b.addOutlineGlyph(".notdef", 500, {});
    b.addOutlineGlyph("c65", 600, {ftftest::rectangle(0, 0, 320, 320), ftftest::rectangle(64, 64, 256, 256)});
    b.addRecordGlyph("c66", 600, {0xC0, 2,    0,    3,    0,    16,   0,    16,   0,    96,   0,    16,   0,    0,
                                  0,    0,    0,    32,   0,    0,    0,    64,   0,    32,   3,    3,    1,    0,
                                  1,    0,    1,    1,  // anchored part
                                  0x01, 0x01, 0xFF, 0,    64,   0,    0,    0,    0,    0,    64,   0,    1,    0,
                                  2,    0,    64,  // reference to c65
                                  0xC0, 0x00, 0x5F, 0x00, 0x50, 0x40, 0x00, 0x90, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00,
                                  0x02, 0xB1, 0x00, 0x00, 0x03, 0x82, 0x00, 0x00, 0x01, 0x00, 0x01, 0xE1, 0x00, 0x00,
                                  0x04, 0x00, 0x05, 0x01, 0x00, 0x01, 0x60, 0x00, 0x40, 0x00, 0xF2, 0x7F, 0,    64,
                                  0,    0,    0,    0,    0,    64,   0,    1,    0,    2,    0,    64,   0xC3, 0x01,
                                  0x00, 0xD0, 0x00, 0x05, 0x00, 0x06, 0x22, 0x00, 0x01, 0x00});
    b.addRecordGlyph("c67", 600, {0x02, 0x00, 0x02, 0x00});  // refers to c66
    return b;
}

}  // namespace

TEST(FtfFuzz, MutatedTablesNeverCrash) {
    FontBuilder seed = seedFont();
    std::map<std::string, std::pair<size_t, size_t>> tables;
    const Bytes original = seed.build(&tables);
    {
        TestFace face;
        ASSERT_EQ(face.open(original), 0);
        ASSERT_TRUE(face.isFtf());
        ASSERT_EQ(face.setSize(10), 0);
        GreyBitmap g;
        for (FT_UInt i = 0; i < 4; ++i) EXPECT_EQ(face.render(i, g), 0) << i;
    }
    std::mt19937 rng(12345);
    const char* targets[] = {"FTFH", "FTFG", "loca"};
    int opened = 0, rendered = 0;
    for (int iteration = 0; iteration < 5000; ++iteration) {
        Bytes font = original;
        const auto& [offset, length] = tables[targets[rng() % 3]];
        const int changes = 1 + int(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            size_t at = offset + rng() % length;
            switch (rng() % 3) {
                case 0:
                    font[at] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 1:
                    font[at] = uint8_t(rng());
                    break;
                default:
                    font[at] = (rng() % 2) ? 0xFF : 0x00;
                    break;
            }
        }
        if (rng() % 8 == 0) {
            // Truncate one table by shrinking its length in the table directory.
            const char* tag = targets[rng() % 3];
            for (size_t e = 12; e + 16 <= 12 + 16 * size_t((font[4] << 8) | font[5]); e += 16) {
                if (std::string(font.begin() + e, font.begin() + e + 4) != tag) continue;
                uint32_t len = tables[tag].second;
                len = uint32_t(rng() % (len + 1));
                font[e + 12] = uint8_t(len >> 24), font[e + 13] = uint8_t(len >> 16);
                font[e + 14] = uint8_t(len >> 8), font[e + 15] = uint8_t(len);
            }
        }
        TestFace face;
        if (face.open(font) != 0) continue;
        ++opened;
        for (int size : {3, 10, 24, 256}) {
            if (face.setSize(size) != 0) continue;
            for (FT_UInt i = 0; i < 6; ++i) {
                GreyBitmap g;
                if (face.render(i, g) == 0) ++rendered;
                FT_Glyph glyph = nullptr;
                if (ftf::FtfRasteriser::loadGlyph(face.face(), i, FT_LOAD_NO_SCALE, &glyph) == 0) FT_Done_Glyph(glyph);
            }
        }
    }
    // The mutations leave enough fonts intact that the loader paths are exercised.
    EXPECT_GT(opened, 100);
    EXPECT_GT(rendered, 100);
}
