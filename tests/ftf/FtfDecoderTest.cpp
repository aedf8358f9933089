// The ftf decoder and rasteriser over literal table bytes (no font file, no FreeType face).

#include <gtest/gtest.h>

#include <vector>

#include "cc/ftf/FtfFaceData.h"
#include "cc/ftf/FtfGlyphDecoder.h"
#include "cc/ftf/FtfRasteriser.h"

using namespace ftf;
using Bytes = std::vector<uint8_t>;

namespace {

// FTFH: version 1.0, numGlyphs, unitsPerEm 1024 = 1 << 10, widths, origin (0, 0), ppem 32..32
// with one rule byte, ruleCount 0.
Bytes header(uint32_t numGlyphs, uint8_t widths = 0x22, uint8_t rule = 0x00) {
    return {0x00,
            0x01,
            0x00,
            0x00,
            0,
            0,
            uint8_t(numGlyphs >> 8),
            uint8_t(numGlyphs),
            0x04,
            0x00,
            10,
            widths,
            0,
            0,
            0,
            0,
            32,
            32,
            rule,
            0,
            0,
            0,
            0};
}

// Face data over FTFH bytes and FTFG glyphs laid out one after the other (long loca).
struct Font {
    FtfFaceData data;
    int headerError = 0;
    Font(const Bytes& ftfh, const std::vector<Bytes>& glyphs) {
        headerError = data.parseHeader(ftfh.data(), ftfh.size());
        Bytes table, loca;
        auto put32 = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) loca.push_back(uint8_t(v >> s));
        };
        for (const Bytes& g : glyphs) {
            put32(uint32_t(table.size()));
            table.insert(table.end(), g.begin(), g.end());
        }
        put32(uint32_t(table.size()));
        data.setGlyphTable(table);
        data.setLocations(loca, true);
        data.setFaceMetrics(1024, 896, -128, 0x000B);
    }
    int decode(uint32_t glyph, FtfPartList& parts) {
        FtfGlyphDecoder decoder(data);
        return decoder.decode(glyph, FtfTransform(), parts);
    }
    // Decoded, scaled at 32 ppem with a 28-pixel ascender, fitted and emitted.
    int outline(uint32_t glyph, FtfOutline& out, bool fitting = true) {
        FtfPartList parts;
        int error = decode(glyph, parts);
        if (error) return error;
        FtfScaling s{32, 32, 28 * 64, false};
        FtfRasteriser::scaleParts(data, s, parts);
        if (fitting) FtfRasteriser::fitToPixels(data, glyph, s, parts);
        out = FtfOutline();
        FtfRasteriser::emitOutline(parts, out);
        return 0;
    }
};

// The triangle (0, 0), (100, 0), (0, 100), all on-curve, 16-bit coordinates.
const Bytes kTriangle = {0x80, 0, 0, 3, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 100, 1, 1, 1};

std::vector<std::pair<int, int>> points(const FtfOutline& o) {
    std::vector<std::pair<int, int>> v;
    for (auto& p : o.points) v.push_back({p.x, p.y});
    return v;
}

}  // namespace

TEST(FtfDecoder, SimplePartScalesToPixelsWithTheAscender) {
    Font font(header(1), {kTriangle});
    ASSERT_EQ(font.headerError, 0);
    FtfOutline o;
    ASSERT_EQ(font.outline(0, o), 0);
    EXPECT_EQ(points(o), (std::vector<std::pair<int, int>>{{0, 1792}, {200, 1792}, {0, 1592}}));
    EXPECT_EQ(o.contourEnds, std::vector<uint32_t>{2});
    EXPECT_EQ(o.tags, (std::vector<uint8_t>{1, 1, 1}));
}

TEST(FtfDecoder, ValueWidthsFollowTheNibbles) {
    // widths 0x21: matrix values 2 bytes, coordinates 1 byte; 0x12 the reverse; 0x00 and 0x22 both 2.
    const Bytes narrowTriangle = {0x80, 0, 0, 3, 0, 0, 100, 0, 0, 100, 1, 1, 1};
    for (uint8_t widths : {0x21, 0x11}) {
        Font font(header(1, widths), {narrowTriangle});
        FtfOutline o;
        ASSERT_EQ(font.outline(0, o), 0) << int(widths);
        EXPECT_EQ(points(o), (std::vector<std::pair<int, int>>{{0, 1792}, {200, 1792}, {0, 1592}})) << int(widths);
    }
    for (uint8_t widths : {0x12, 0x22, 0x00}) {
        Font font(header(1, widths), {kTriangle});
        FtfOutline o;
        ASSERT_EQ(font.outline(0, o), 0) << int(widths);
        EXPECT_EQ(o.points.size(), 3u) << int(widths);
        EXPECT_EQ(o.points[1].x, 200) << int(widths);
    }
    // With 1-byte matrix values a reference's xx of 0x80 is -2.0: the triangle flips in x.
    Bytes ref = {0x01, 0x00, 0x01, 0x80};  // R: reference, 1 index byte (glyph 0), mask xx, xx = -128
    Font font(header(2, 0x12), {kTriangle, ref});
    FtfOutline o;
    ASSERT_EQ(font.outline(1, o), 0);
    EXPECT_EQ(o.points[1].x, -400);
}

TEST(FtfDecoder, MirroredAndHiddenParts) {
    // Glyph 1 refers to glyph 0 with an edit block toggling the mirror of part 0; glyph 2 refers
    // to it with scale 0.
    Bytes mirrored = {0x01, 0x00, 0x80, 0x00, 0x10};  // mask bit 7; E0 part 0, E1 mirror, no edits
    Bytes hidden = {0x01, 0x00, 0x40, 0x00, 0x00};    // mask scale, scale = 0
    Font font(header(3), {kTriangle, mirrored, hidden});
    FtfOutline o;
    ASSERT_EQ(font.outline(1, o), 0);
    EXPECT_EQ(points(o), (std::vector<std::pair<int, int>>{{0, 1592}, {200, 1792}, {0, 1792}}));
    EXPECT_EQ(o.contourEnds, std::vector<uint32_t>{2});
    ASSERT_EQ(font.outline(2, o), 0);
    EXPECT_TRUE(o.points.empty());
    EXPECT_TRUE(o.contourEnds.empty());
}

TEST(FtfDecoder, MirroringSeveralContoursMovesTheEnds) {
    // Two contours of two points in one part: flags 1, 0x81, 1, 0x81 (the part's last always ends).
    Bytes part = {0x80, 0, 0, 4, 0, 0, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0, 96, 0, 0, 1, 0x81, 1, 1};
    Bytes mirrored = {0x01, 0x00, 0x80, 0x00, 0x10};
    Font font(header(2), {part, mirrored});
    FtfOutline o;
    ASSERT_EQ(font.outline(0, o), 0);
    EXPECT_EQ(o.contourEnds, (std::vector<uint32_t>{1, 3}));
    ASSERT_EQ(font.outline(1, o), 0);
    // Reversed: the flags of stored points 3, 2, 1, 0 are 1, 1, 0x81, 1 and the last is forced.
    EXPECT_EQ(o.contourEnds, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(o.points[0].x, 192);
}

TEST(FtfDecoder, ReferenceTranslatesInFontUnits) {
    Bytes ref = {0x01, 0x00, 0x10, 0x00, 0x0A};  // mask dx, dx = 10 font units
    // Edit-block kind 4 with dx 10 is the same move as a whole transform with mask 0x10.
    Bytes kind4 = {0x01, 0x00, 0x80, 0x00, 0x80, 0x00, 0x0A};
    Bytes kind7 = {0x01, 0x00, 0x80, 0x00, 0xE0, 0x10, 0x00, 0x0A};
    Font font(header(4), {kTriangle, ref, kind4, kind7});
    for (uint32_t g : {1u, 2u, 3u}) {
        FtfOutline o;
        ASSERT_EQ(font.outline(g, o), 0) << g;
        EXPECT_EQ(points(o), (std::vector<std::pair<int, int>>{{20, 1792}, {220, 1792}, {20, 1592}})) << g;
    }
}

TEST(FtfDecoder, ReferenceIndexBytesAndEditAddressing) {
    // 301 glyphs; glyph 300 is the triangle, glyph 0 refers to it with two index bytes 0x01 0x2C.
    std::vector<Bytes> glyphs(301);
    glyphs[300] = kTriangle;
    glyphs[0] = {0x02, 0x01, 0x2C, 0x00};
    Font font(header(301), glyphs);
    FtfPartList parts;
    ASSERT_EQ(font.decode(0, parts), 0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].points[1].x, 100);

    // E0 0x45 0x02 addresses part 517 (no such part: the block does nothing); E0 0x05 part 5.
    Bytes longIndex = {0x01, 0x00, 0x80, 0x45, 0x02, 0x10};
    Bytes shortIndex = {0x01, 0x00, 0x80, 0x05, 0x10};
    Font f2(header(3), {kTriangle, longIndex, shortIndex});
    for (uint32_t g : {1u, 2u}) {
        parts.clear();
        ASSERT_EQ(f2.decode(g, parts), 0);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_FALSE(parts[0].mirror) << g;
    }
}

TEST(FtfDecoder, PointEdits) {
    // Each glyph refers to the triangle (points 0..2, no anchors) with one edit block on part 0.
    struct Case {
        const char* what;
        Bytes edits;  // E1 then the point edits
        std::vector<std::pair<int, int>> design;
        std::vector<uint8_t> flags;
    };
    const std::vector<Case> cases = {
        {"move by one value (0xB3-style, Wc 2)", {0x01, 0xB1, 0xFF, 0xFE}, {{0, 0}, {98, -2}, {0, 100}}, {1, 1, 1}},
        {"move dx, dy", {0x01, 0x82, 0x00, 0x05, 0x00, 0x07}, {{0, 0}, {100, 0}, {5, 107}}, {1, 1, 1}},
        {"move dx only", {0x01, 0x90, 0x00, 0x05}, {{5, 0}, {100, 0}, {0, 100}}, {1, 1, 1}},
        {"move dy only", {0x01, 0xA0, 0x00, 0x05}, {{0, 5}, {100, 0}, {0, 100}}, {1, 1, 1}},
        {"set flag 0", {0x01, 0x41}, {{0, 0}, {100, 0}, {0, 100}}, {1, 0, 1}},
        {"collapse first takes its successor", {0x01, 0x00}, {{100, 0}, {100, 0}, {0, 100}}, {1, 1, 1}},
        {"collapse middle takes its predecessor", {0x01, 0x01}, {{0, 0}, {0, 0}, {0, 100}}, {1, 1, 1}},
        {"insert after the last",
         {0x01, 0xD2, 0x00, 0x32, 0x00, 0x33},
         {{0, 0}, {100, 0}, {0, 100}, {50, 51}},
         {1, 1, 1, 1}},
        {"insert off-curve after the first",
         {0x01, 0xC0, 0x00, 0x0A, 0x00, 0x0B},
         {{0, 0}, {10, 11}, {100, 0}, {0, 100}},
         {1, 0, 1, 1}},
        {"index out of range does nothing",
         {0x02, 0x89, 0x00, 0x05, 0x00, 0x05, 0x0F},
         {{0, 0}, {100, 0}, {0, 100}},
         {1, 1, 1}},
        {"long point index", {0x09, 0x82, 0x00, 0x00, 0x01, 0x00, 0x01}, {{0, 0}, {100, 0}, {1, 101}}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Bytes ref = {0x01, 0x00, 0x80, 0x00};
        ref.insert(ref.end(), c.edits.begin(), c.edits.end());
        Font font(header(2), {kTriangle, ref});
        FtfPartList parts;
        ASSERT_EQ(font.decode(1, parts), 0) << c.what;
        ASSERT_EQ(parts.size(), 1u) << c.what;
        std::vector<std::pair<int, int>> got;
        for (auto& p : parts[0].points) got.push_back({p.x, p.y});
        EXPECT_EQ(got, c.design) << c.what;
        EXPECT_EQ(parts[0].flags, c.flags) << c.what;
        EXPECT_EQ(parts[0].pointCount, c.design.size()) << c.what;
    }
}

TEST(FtfDecoder, ByteDeltaOfOneValueMovesBoth) {
    // Wc = 1: point edit 0xB3 with delta 0xFE moves point 3 by (-2, -2).
    const Bytes quad = {0x80, 0, 0, 4, 0, 0, 10, 0, 10, 10, 0, 10, 1, 1, 1, 1};
    Bytes ref = {0x01, 0x00, 0x80, 0x00, 0x01, 0xB3, 0xFE};
    Font font(header(2, 0x21), {quad, ref});
    FtfPartList parts;
    ASSERT_EQ(font.decode(1, parts), 0);
    EXPECT_EQ(parts[0].points[3].x, -2);
    EXPECT_EQ(parts[0].points[3].y, 8);
}

TEST(FtfDecoder, AnchorsInsertAndFitting) {
    // One anchor at (10, 10) flagged for x and y, two outline points hung on it at offsets
    // (0, 0) and (32, 0), and a point (0, 32) inserted after the last, hung on the same anchor.
    const Bytes anchored = {0x80, 1, 0, 2, 0, 10, 0, 10, 0, 0, 0, 0, 0, 32, 0, 0, 3, 1, 1, 0, 0};
    Bytes ref = {0x01, 0x00, 0x80, 0x00, 0x01, 0xF2, 0x00, 0x00, 0x00, 0x20};
    // Scaled at 32 ppem: the anchor at (20, 1772), offsets x 0 and 64, the inserted one y -64.
    // Centre: (v & ~63) + 32; grid: (v + 32) & ~63.
    struct Case {
        uint8_t rule;
        int anchorX, anchorY, offsetX, insertedY;
    };
    const std::vector<Case> cases = {
        {0x00, 20, 1772, 64, -64},  // nothing
        {0x40, 32, 1760, 64, -64},  // every anchor centred in x and y, anchored points left alone
        {0x80, 32, 1760, 96, -32},  // anchored points centred too
        {0x28, 32, 1772, 96, -64},  // x: flagged anchors and their points centred
        {0x30, 0, 1772, 64, -64},   // x: grid
        {0x05, 20, 1760, 64, -32},  // y: centred
        {0x06, 20, 1792, 64, -64},  // y: grid
    };
    for (const Case& c : cases) {
        Font font(header(2, 0x22, c.rule), {anchored, ref});
        FtfPartList parts;
        ASSERT_EQ(font.decode(1, parts), 0);
        ASSERT_EQ(parts[0].pointCount, 3u);
        EXPECT_EQ(parts[0].anchorIndex, (std::vector<uint8_t>{0, 0, 0}));
        FtfScaling s{32, 32, 28 * 64, false};
        FtfRasteriser::scaleParts(font.data, s, parts);
        FtfRasteriser::fitToPixels(font.data, 1, s, parts);
        EXPECT_EQ(parts[0].points[0].x, c.anchorX) << int(c.rule);
        EXPECT_EQ(parts[0].points[0].y, c.anchorY) << int(c.rule);
        EXPECT_EQ(parts[0].points[2].x, c.offsetX) << int(c.rule);
        EXPECT_EQ(parts[0].points[3].y, c.insertedY) << int(c.rule);
        FtfOutline o;
        FtfRasteriser::emitOutline(parts, o);
        ASSERT_EQ(o.points.size(), 3u);
        EXPECT_EQ(o.points[1].x, c.anchorX + c.offsetX) << int(c.rule);
        EXPECT_EQ(o.points[2].y, c.anchorY + c.insertedY) << int(c.rule);
    }
}

TEST(FtfDecoder, GlyphRulesOverrideSizeRules) {
    // Rule bytes of glyphs 0..1: glyph 1 has 0x80 | 40 (vertical size <= 40: x 0x00, y 0x05).
    Bytes ftfh = {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 2, 0x04, 0x00, 10, 0x22, 0,    0,        0,
                  0,    32,   32,   0x40, 0, 0, 0, 2, 0,    0,    0,  0,    0x00, 0x80 | 40};
    const Bytes anchored = {0x80, 1, 0, 1, 0, 16, 0, 16, 0, 0, 0, 0, 3, 1, 0};
    Font font(ftfh, {anchored, anchored});
    ASSERT_EQ(font.headerError, 0);
    uint8_t x, y;
    font.data.fittingRules(0, 32, 32, x, y);
    EXPECT_EQ(x, 0x40);
    EXPECT_EQ(y, 0x40);
    font.data.fittingRules(1, 32, 32, x, y);
    EXPECT_EQ(x, 0x00);
    EXPECT_EQ(y, 0x05);
    font.data.fittingRules(1, 32, 41, x, y);
    EXPECT_EQ(x, 0x40);
}

TEST(FtfDecoder, HeaderRulesAndErrors) {
    // minPpem 10, maxPpem 12: three rule bytes; size 9 takes the first, 40 the third.
    Bytes ftfh = {0x00, 0x01, 0x00, 0x00, 0,  0,    0,    1,    0x04, 0x00, 10, 0x22, 0,
                  0,    0,    0,    10,   12, 0xA1, 0xA2, 0xA3, 0,    0,    0,  0};
    FtfFaceData data;
    ASSERT_EQ(data.parseHeader(ftfh.data(), ftfh.size()), 0);
    uint8_t x, y;
    data.fittingRules(0, 9, 11, x, y);
    EXPECT_EQ(x, 0xA1);
    EXPECT_EQ(y, 0xA2);
    data.fittingRules(0, 40, 12, x, y);
    EXPECT_EQ(x, 0xA3);
    EXPECT_EQ(y, 0xA3);

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        int error;
    };
    for (const Case& c : std::vector<Case>{{"version 2", 1, 0x02, kInvalidVersion},
                                           {"unitsPerEm not 1 << shift", 10, 9, kInvalidPpem},
                                           {"shift of 32", 10, 32, kInvalidPpem},
                                           {"shift of 200", 10, 200, kInvalidPpem},
                                           {"reversed ppem range", 16, 13, kInvalidTable}}) {
        Bytes bad = ftfh;
        bad[c.at] = c.value;
        FtfFaceData d;
        EXPECT_EQ(d.parseHeader(bad.data(), bad.size()), c.error) << c.what;
    }
    // Both checks fail: the unitsPerEm error comes first.
    Bytes both = ftfh;
    both[1] = 2;
    both[10] = 9;
    EXPECT_EQ(FtfFaceData().parseHeader(both.data(), both.size()), kInvalidPpem);
    for (size_t cut = 0; cut < ftfh.size(); ++cut) {
        FtfFaceData d;
        EXPECT_EQ(d.parseHeader(ftfh.data(), cut), kInvalidStreamOperation) << cut;
    }
}

TEST(FtfDecoder, GlyphErrorsAndEmptyRanges) {
    Bytes self = {0x01, 0x00, 0x00};                                        // refers to glyph 0, itself
    Bytes mutualA = {0x01, 0x02, 0x00};                                     // glyph 1 -> 2
    Bytes mutualB = {0x01, 0x01, 0x00};                                     // glyph 2 -> 1
    Bytes beyond = {0x01, 0x09, 0x00};                                      // glyph 9 of 5
    Bytes badAnchor = {0x80, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1};  // anchor index 1 of 1
    Font font(header(5), {self, mutualA, mutualB, beyond, badAnchor});
    FtfPartList parts;
    EXPECT_EQ(font.decode(0, parts), kInvalidComposite);
    EXPECT_EQ(font.decode(1, parts), kInvalidComposite);
    EXPECT_EQ(font.decode(3, parts), kInvalidGlyphIndex);
    EXPECT_EQ(font.decode(4, parts), kInvalidComposite);
    EXPECT_EQ(font.decode(5, parts), kInvalidGlyphIndex);
    EXPECT_TRUE(parts.empty());

    // An empty range is a glyph without outline; a chain ends at a record without bit 6.
    Bytes trailing = kTriangle;
    trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF});
    Font f2(header(2), {{}, trailing});
    EXPECT_EQ(f2.decode(0, parts), 0);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(f2.decode(1, parts), 0);
    EXPECT_EQ(parts.size(), 1u);
}

TEST(FtfDecoder, LocationRulesClampToTheGlyphTable) {
    FtfFaceData data;
    data.setGlyphTable(Bytes(100, 0));
    // Short offsets (x 2): 10, 20, 300, 150, 80, 40, 40.
    Bytes loca = {0, 5, 0, 10, 0, 150, 0, 75, 0, 40, 0, 20, 0, 20};
    data.setLocations(loca, false);
    uint32_t off, size;
    EXPECT_TRUE(data.location(0, off, size));
    EXPECT_EQ(off, 10u);
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(data.location(1, off, size));
    EXPECT_EQ(off, 20u);
    EXPECT_EQ(size, 80u);
    EXPECT_FALSE(data.location(2, off, size));  // starts past the end
    EXPECT_FALSE(data.location(3, off, size));
    EXPECT_TRUE(data.location(4, off, size));  // 80 -> 40: reversed, to the end
    EXPECT_EQ(off, 80u);
    EXPECT_EQ(size, 20u);
    EXPECT_FALSE(data.location(5, off, size));  // 40 -> 40: empty
    EXPECT_FALSE(data.location(6, off, size));  // no entry after the last
}

TEST(FtfDecoder, TruncationAtEveryLengthIsAnError) {
    // A glyph with one of everything: a simple part with an anchor, then a reference with a
    // whole transform, and edit blocks with long indices, transform kinds and every point edit.
    const Bytes anchored = {0x80, 1, 0, 2, 0, 16, 0, 16, 0, 0, 0, 0, 0, 32, 0, 0, 3, 1, 1, 0, 0};
    Bytes full = {
        0xC0, 1,    0,    1,    0,    1,    0, 2, 0, 3, 0,  4, 3, 1, 0,         // simple part, another record follows
        0x01, 0x00, 0xFF, 0,    64,   0,    0, 0, 0, 0, 64, 0, 1, 0, 2, 0, 64,  // reference, every field
        0xC0, 0x00, 0x5F, 0x00, 0x10,        // block: long part index, kind 2, mirror, long point indices
        0x40, 0x00,                          // set flag of point 0
        0x90, 0x00, 0x00, 0x01,              // dx
        0xA1, 0x00, 0x00, 0x02,              // dy
        0xB1, 0x00, 0x00, 0x03,              // one value as dx and dy
        0x82, 0x00, 0x00, 0x01, 0x00, 0x01,  // dx, dy
        0xE1, 0x00, 0x00, 0x04, 0x00, 0x05,  // insert, same anchor
        0x01, 0x00,                          // collapse
        0x80, 0x60, 0x00, 0x40,              // kind 3 (yy)
        0x80, 0x80, 0x00, 0x01,              // kind 4 (dx)
        0x80, 0xA0, 0x00, 0x01,              // kind 5 (dy)
        0x80, 0xC0, 0x00, 0x40,              // kind 6 (scale)
        0x00, 0xF0, 0x7F, 0,    64,   0,    0, 0, 0, 0, 64, 0, 1, 0, 2, 0, 64};  // kind 7, last block
    Font font(header(2), {anchored, full});
    FtfPartList parts;
    ASSERT_EQ(font.decode(1, parts), 0);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].pointCount, 3u);
    for (size_t cut = 1; cut < full.size(); ++cut) {
        Bytes t(full.begin(), full.begin() + cut);
        Font f(header(2), {anchored, t});
        FtfPartList p;
        EXPECT_EQ(f.decode(1, p), kInvalidComposite) << cut;
        EXPECT_TRUE(p.empty());
    }
}
