// Glyph faces over fonts the builder writes (ftf and TrueType) and Debian's DejaVu Sans.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cc/glyphs/GlyphFace.h"
#include "support/FtfFontBuilder.h"

using cocos2d::GlyphFace;

namespace {

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned, so a face can open it at once. A second call with the same name
// replaces the earlier font.
std::string writeFont(const ftftest::Bytes& bytes, const std::string& name) {
    std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

TEST(GlyphFace, FtfFaceRendersThroughTheFtfRasteriser) {
    ftftest::FontBuilder b;
    b.addOutlineGlyph(".notdef", 512, {});
    b.addOutlineGlyph("c65", 512, {ftftest::rectangle(0, 0, 320, 320)});
    std::string path = writeFont(b.build(), "face_ftf.ttf");
    GlyphFace face(GlyphFace::Log::Engine);
    ASSERT_TRUE(face.load(path.c_str(), 24));
    EXPECT_EQ(face.nameIndex("c65"), 1u);
    EXPECT_EQ(face.nameIndex("missing"), 0u);
    FT_BitmapGlyph g = face.renderGlyph(1);
    ASSERT_NE(g, nullptr);
    // 24 points at 96 dpi are 24 x 96 / 72 = 32 pixels per em, and 320 units of a 1024-unit em
    // then span 320 x 32 / 1024 = 10 pixels.
    EXPECT_EQ(g->bitmap.width, 10u);
    EXPECT_EQ(g->bitmap.rows, 10u);
    // The square's edges fall on pixel boundaries, so no pixel is partly covered and each one must
    // be full.
    for (unsigned y = 0; y < 10; ++y)
        for (unsigned x = 0; x < 10; ++x) ASSERT_EQ(g->bitmap.buffer[y * g->bitmap.pitch + x], 255);
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
    // Glyph indices beyond the face fail with the load message and no glyph.
    testing::internal::CaptureStdout();
    EXPECT_EQ(face.renderGlyph(7), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FT_Load_Glyph failed"), std::string::npos);
}

TEST(GlyphFace, MissingAndMalformedFontsFailWithTheirMessages) {
    ftftest::FontBuilder b;
    b.addOutlineGlyph("c65", 512, {ftftest::rectangle(0, 0, 320, 320)});
    // Only the ftf version is refused here: the file exists, yet load reports it with the same
    // message as a missing one.
    b.ftfVersion = 0x00020000;
    std::string bad = writeFont(b.build(), "face_badversion.ttf");
    for (const std::string& path : {testing::TempDir() + "no_such_font.ttf", bad}) {
        GlyphFace face(GlyphFace::Log::Standard);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(face.load(path.c_str(), 24));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("FT_New_Face failed (font file missing?). Path:" + path), std::string::npos) << out;
        EXPECT_FALSE(face.hasFace());
    }
}

TEST(GlyphFace, DejaVuGlyphsRender) {
    GlyphFace face(GlyphFace::Log::Engine);
    ASSERT_TRUE(face.load(kDejaVu, 30));
    // 30 points x 96 / 72 = 40 pixels per em.
    EXPECT_EQ(face.face()->size->metrics.y_ppem, 40);
    FT_UInt a = face.nameIndex("A");
    // Index 0 is also the answer for an unknown name, so only a non-zero index shows that the name
    // was found.
    ASSERT_NE(a, 0u);
    FT_BitmapGlyph g = face.renderGlyph(a);
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->bitmap.width, 20u);
    EXPECT_GT(g->bitmap.rows, 20u);
    EXPECT_EQ(g->bitmap.pixel_mode, FT_PIXEL_MODE_GRAY);
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
}

TEST(GlyphFace, InPlaceRenderingGivesTheGlyphCopysBitmap) {
    // Every printable ASCII glyph of DejaVu Sans at three sizes, and the builder's square in an
    // ftf face: the bitmap rendered in place has the size and the bytes of the converted copy.
    ftftest::FontBuilder b;
    b.addOutlineGlyph(".notdef", 512, {});
    b.addOutlineGlyph("c65", 512, {ftftest::rectangle(0, 0, 320, 320)});
    std::string ftf = writeFont(b.build(), "face_inplace.ttf");
    struct Case {
        std::string path;
        std::vector<int> sizes;
    };
    for (const Case& c : {Case{kDejaVu, {12, 30, 72}}, Case{ftf, {7, 24}}}) {
        GlyphFace copies(GlyphFace::Log::Engine), inPlace(GlyphFace::Log::Engine);
        for (int size : c.sizes) {
            // Each rendering route has its own face, so neither can disturb the other's glyph.
            // Both are loaded again for each size, which also covers load on an object that
            // already has a face.
            ASSERT_TRUE(copies.load(c.path.c_str(), size));
            ASSERT_TRUE(inPlace.load(c.path.c_str(), size));
            // The loop counts glyph indices, not character codes, and stops at 2 for the builder's
            // font. Its empty .notdef must still give a bitmap, with no rows, rather than null.
            const FT_Long glyphs = std::min<FT_Long>(copies.face()->num_glyphs, 128);
            for (FT_UInt index = 0; index < FT_UInt(glyphs); ++index) {
                FT_BitmapGlyph g = copies.renderGlyph(index);
                const FT_Bitmap* bm = inPlace.renderGlyphInPlace(index);
                ASSERT_NE(g, nullptr);
                ASSERT_NE(bm, nullptr);
                // The sizes must match before the bytes are compared, or memcmp could read past
                // the smaller bitmap.
                ASSERT_EQ(bm->width, g->bitmap.width) << c.path << " " << size << " " << index;
                ASSERT_EQ(bm->rows, g->bitmap.rows) << c.path << " " << size << " " << index;
                ASSERT_EQ(bm->pixel_mode, g->bitmap.pixel_mode);
                // Each bitmap is stepped by its own pitch and only width bytes count, so row
                // padding may differ. The cast keeps the offset signed; unsigned y times a
                // negative pitch would wrap.
                for (unsigned y = 0; y < bm->rows; ++y)
                    ASSERT_EQ(std::memcmp(bm->buffer + ptrdiff_t(y) * bm->pitch,
                                          g->bitmap.buffer + ptrdiff_t(y) * g->bitmap.pitch, bm->width),
                              0)
                        << c.path << " " << size << " " << index << " row " << y;
                // Only the copy is the caller's to free. The in-place bitmap is borrowed and is
                // read before the next render on its face.
                FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
            }
        }
    }
    // Failures give the same message and no bitmap.
    GlyphFace face(GlyphFace::Log::Engine);
    ASSERT_TRUE(face.load(ftf.c_str(), 24));
    testing::internal::CaptureStdout();
    EXPECT_EQ(face.renderGlyphInPlace(7), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FT_Load_Glyph failed"), std::string::npos);
}
