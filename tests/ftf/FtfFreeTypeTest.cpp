// ftf fonts written by the builder, opened by stock FreeType and rendered to grey bitmaps.

#include <gtest/gtest.h>

#include <string>

#include "ftf/FtfTestFace.h"

using ftftest::Contour;
using ftftest::FontBuilder;
using ftftest::rectangle;

namespace {

// Pixel boxes (x0, y0, x1, y1) in whole pixels above the baseline, at 32 pixels per em
// (32 font units per pixel), drawn as full-coverage cells.
struct Box {
    int x0, y0, x1, y1;
};

std::vector<Contour> contoursOf(const std::vector<Box>& boxes) {
    std::vector<Contour> c;
    for (const Box& b : boxes) c.push_back(rectangle(b.x0 * 32, b.y0 * 32, b.x1 * 32, b.y1 * 32));
    return c;
}

// The bitmap the boxes imply: the bounding box of all, 255 inside any box, 0 elsewhere.
GreyBitmap implied(const std::vector<Box>& boxes) {
    GreyBitmap g;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    for (const Box& b : boxes) {
        x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
    g.width = x1 - x0;
    g.rows = y1 - y0;
    g.left = x0;
    g.top = y1;
    g.pixels.assign(size_t(g.width) * g.rows, 0);
    for (const Box& b : boxes)
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) g.pixels[size_t(y1 - 1 - y) * g.width + (x - x0)] = 255;
    return g;
}

void expectSame(const GreyBitmap& got, const GreyBitmap& want, const std::string& what) {
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.rows, want.rows) << what;
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.pixels, want.pixels) << what;
}

}  // namespace

TEST(FtfFreeType, BuilderGlyphsRenderToTheBitmapsTheyImply) {
    const std::vector<std::vector<Box>> shapes = {
        {{0, 0, 10, 10}},                           // the square of the glyph-sheet tests
        {{1, -2, 3, 12}, {3, -2, 9, 0}},            // an L below the baseline
        {{0, 0, 2, 2}, {4, 4, 6, 6}, {8, 0, 9, 9}}  // three separate contours
    };
    FontBuilder b;
    b.addOutlineGlyph(".notdef", 512, {});
    for (size_t i = 0; i < shapes.size(); ++i)
        b.addOutlineGlyph("c" + std::to_string(65 + i), 512, contoursOf(shapes[i]));
    TestFace face;
    ASSERT_EQ(face.open(b.build()), 0);
    ASSERT_TRUE(face.isFtf());
    ASSERT_EQ(face.setSize(24), 0);
    ASSERT_EQ(face.face()->size->metrics.y_ppem, 32);
    for (size_t i = 0; i < shapes.size(); ++i) {
        GreyBitmap g;
        ASSERT_EQ(face.render(FT_UInt(i + 1), g), 0);
        expectSame(g, implied(shapes[i]), "shape " + std::to_string(i));
    }
    // The empty glyph renders to an empty bitmap without error.
    GreyBitmap empty;
    ASSERT_EQ(face.render(0, empty), 0);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.rows, 0);
}

TEST(FtfFreeType, ReferencesRenderTransformed) {
    FontBuilder b;
    b.addOutlineGlyph("square", 512, contoursOf({{0, 0, 10, 10}}));
    // Glyph 1: the square scaled by 2 (xx = yy = 128, 1-byte matrix values would not hold it)
    // and moved 32 font units (one pixel) right and 64 up (design y points down).
    ftftest::Bytes ref = {0x01, 0x00, 0x39, 0x00, 0x80, 0x00, 0x80, 0x00, 0x20, 0xFF, 0xC0};
    b.addRecordGlyph("big", 512, ref);
    // Glyph 2: the square with its third point moved right by 5 pixels (a trapezoid top edge
    // stays, the right side becomes x 10..15 at the top).
    ftftest::Bytes moved = {0x01, 0x00, 0x80, 0x00, 0x01, 0x82, 0x00, 0xA0, 0x00, 0x00};
    b.addRecordGlyph("moved", 512, moved);
    TestFace face;
    ASSERT_EQ(face.open(b.build()), 0);
    ASSERT_EQ(face.setSize(24), 0);
    GreyBitmap g;
    ASSERT_EQ(face.render(1, g), 0);
    expectSame(g, implied({{1, 2, 21, 22}}), "scaled reference");
    ASSERT_EQ(face.render(2, g), 0);
    EXPECT_EQ(g.width, 15);
    EXPECT_EQ(g.rows, 10);
    EXPECT_GT(g.at(14, 0), 0);  // the slanted edge covers part of the top right pixel
    EXPECT_LT(g.at(14, 0), 255);
    EXPECT_EQ(g.at(0, 5), 255);
    EXPECT_EQ(g.at(14, 9), 0);
}

TEST(FtfFreeType, SameOutlineRendersAlikeAsTrueTypeAndFtf) {
    // A triangle, a diamond of quadratic curves and a ring (outer clockwise, inner counter-clockwise).
    std::vector<std::vector<Contour>> shapes = {
        {{{40, 0}, {300, 520}, {610, 10}}},
        {{{300, -100}, {20, 200, false}, {300, 500}, {580, 200, false}}},
        {{{50, 50}, {50, 650}, {650, 650}, {650, 50}}, {{200, 200}, {500, 200}, {500, 500}, {200, 500}}},
    };
    auto font = [&](bool ftf) {
        FontBuilder b;
        b.ftf = ftf;
        b.addOutlineGlyph(".notdef", 512, {});
        for (size_t i = 0; i < shapes.size(); ++i) b.addOutlineGlyph("g" + std::to_string(i), 700, shapes[i]);
        return b.build();
    };
    TestFace tt, ff;
    ASSERT_EQ(tt.open(font(false)), 0);
    ASSERT_EQ(ff.open(font(true)), 0);
    ASSERT_FALSE(tt.isFtf());
    ASSERT_TRUE(ff.isFtf());
    // Sizes whose ascender (7/8 em) is a whole pixel: 16, 32 and 64 pixels per em.
    for (int size : {12, 24, 48}) {
        ASSERT_EQ(tt.setSize(size), 0);
        ASSERT_EQ(ff.setSize(size), 0);
        for (size_t i = 0; i < shapes.size(); ++i) {
            GreyBitmap a, b;
            ASSERT_EQ(tt.render(FT_UInt(i + 1), a), 0);
            ASSERT_EQ(ff.render(FT_UInt(i + 1), b), 0);
            std::string what = "size " + std::to_string(size) + " shape " + std::to_string(i);
            ASSERT_EQ(a.width, b.width) << what;
            ASSERT_EQ(a.rows, b.rows) << what;
            EXPECT_EQ(a.left, b.left) << what;
            EXPECT_EQ(a.top, b.top) << what;
            int worst = 0, inked = 0;
            for (size_t k = 0; k < a.pixels.size(); ++k) {
                worst = std::max(worst, std::abs(int(a.pixels[k]) - int(b.pixels[k])));
                inked += a.pixels[k] > 0;
            }
            EXPECT_LE(worst, 1) << what;
            EXPECT_GT(inked, 0) << what;
        }
    }
}

TEST(FtfFreeType, NoScaleLoadKeepsFontUnits) {
    FontBuilder b;
    b.addOutlineGlyph("square", 512, contoursOf({{0, 0, 10, 10}}));
    TestFace face;
    ASSERT_EQ(face.open(b.build()), 0);
    ASSERT_EQ(face.setSize(24), 0);
    FT_Glyph glyph = nullptr;
    ASSERT_EQ(ftf::FtfRasteriser::loadGlyph(face.face(), 0, FT_LOAD_NO_SCALE, &glyph), 0);
    FT_BBox box;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_UNSCALED, &box);
    // Sizes of 1024 >> 6 = 16 with the ascender in font units: coordinates stay font units, y up.
    EXPECT_EQ(box.xMin, 0);
    EXPECT_EQ(box.xMax, 320);
    EXPECT_EQ(box.yMax - box.yMin, 320);
    FT_Done_Glyph(glyph);
}

TEST(FtfFreeType, AdvanceComesFromTheMetrics) {
    FontBuilder b;
    b.addOutlineGlyph("square", 512, contoursOf({{0, 0, 10, 10}}));
    TestFace face;
    ASSERT_EQ(face.open(b.build()), 0);
    ASSERT_EQ(face.setSize(24), 0);
    FT_Glyph glyph = nullptr;
    ASSERT_EQ(ftf::FtfRasteriser::loadGlyph(face.face(), 0, 0, &glyph), 0);
    EXPECT_EQ(glyph->advance.x, 16 << 16);  // 512 units of 1024 at 32 pixels per em
    FT_Done_Glyph(glyph);
}

TEST(FtfFreeType, MalformedTablesKeepTheFaceFromOpening) {
    struct Case {
        const char* what;
        void (*change)(FontBuilder&);
        int error;
    };
    const std::vector<Case> cases = {
        {"version 2", [](FontBuilder& b) { b.ftfVersion = 0x00020000; }, ftf::kInvalidVersion},
        {"unitsPerEm not 1 << shift", [](FontBuilder& b) { b.ftfShift = 9; }, ftf::kInvalidPpem},
        {"shift of 40", [](FontBuilder& b) { b.ftfShift = 40; }, ftf::kInvalidPpem},
        {"reversed ppem range", [](FontBuilder& b) { b.minPpem = 40; }, ftf::kInvalidTable},
        {"missing FTFG", [](FontBuilder& b) { b.withFtfg = false; }, ftf::kTableMissing},
        {"missing FTFH", [](FontBuilder& b) { b.withFtfh = false; }, ftf::kTableMissing},
        {"rule bytes past the table", [](FontBuilder& b) { b.maxPpem = 60; }, ftf::kInvalidStreamOperation},
        {"glyph rules past the table",
         [](FontBuilder& b) {
             b.glyphRules = {1};
             b.ppemRules.clear();
             b.maxPpem = 31;
             b.minPpem = 31;
         },
         ftf::kInvalidStreamOperation},
    };
    for (const Case& c : cases) {
        FontBuilder b;
        b.addOutlineGlyph("square", 512, contoursOf({{0, 0, 10, 10}}));
        c.change(b);
        TestFace face;
        EXPECT_EQ(face.open(b.build()), c.error) << c.what;
        EXPECT_FALSE(face.isFtf()) << c.what;
    }
}

TEST(FtfFreeType, GlyphErrorsReachTheCaller) {
    FontBuilder b;
    b.addOutlineGlyph("square", 512, contoursOf({{0, 0, 10, 10}}));
    b.addRecordGlyph("self", 512, {0x01, 0x01, 0x00});
    b.addRecordGlyph("truncated", 512, {0x80, 0x00, 0x00, 0x05, 0x00});
    b.addRecordGlyph("bad curve", 512, {0x80, 0, 0, 2, 0, 0, 0, 0, 0, 10, 0, 10, 2, 2});
    TestFace face;
    ASSERT_EQ(face.open(b.build()), 0);
    ASSERT_EQ(face.setSize(24), 0);
    GreyBitmap g;
    EXPECT_EQ(face.render(1, g), ftf::kInvalidComposite);
    EXPECT_EQ(face.render(2, g), ftf::kInvalidComposite);
    EXPECT_NE(face.render(3, g), 0);  // a lone cubic control point: FreeType refuses the outline
    EXPECT_EQ(face.render(4, g), FT_Err_Invalid_Argument);
}
