/*
 * Checks where the sheet packer puts glyph cells, how wide it makes the sheet and how sizes round
 * up to a power of two. pack writes x and y into the cells it is given, leaves them in input
 * order, and hands back the sheet's width, height and summed cell area. Small lists are checked
 * against positions worked out by hand; random lists are checked against a slow reference scan
 * that is given the width pack chose.
 */
#include <gtest/gtest.h>

#include <random>

#include "cc/glyphs/GlyphSheetPacker.h"

using cocos2d::GlyphSheetPacker;
using Cell = GlyphSheetPacker::Cell;

namespace {

std::vector<Cell> cells(const std::vector<std::pair<int, int>>& sizes) {
    std::vector<Cell> c;
    for (auto [w, h] : sizes) c.push_back(Cell{w, h, 0, 0});
    return c;
}

// The placement as written: candidate rows one pixel at a time, each scanned from the left by
// jumping past the first overlapping cell.
void referencePack(std::vector<Cell>& c, int width) {
    // Indices are sorted instead of the cells, so results stay at their input positions and can be
    // compared one by one.
    std::vector<size_t> order(c.size());
    for (size_t i = 0; i < c.size(); ++i) order[i] = i;
    // Taller cells go first, then wider ones: 9 x 8 has key 8 x 1024 + 9 = 8201, 5 x 4 has 4101.
    // The key orders this way while widths stay below 1024. The stable sort keeps equal cells in
    // input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return c[a].height * 1024 + c[a].width > c[b].height * 1024 + c[b].width;
    });
    std::vector<Cell*> placed;
    for (size_t i : order) {
        int x = 0, y = 0;
        for (;;) {
            Cell* hit = nullptr;
            // The comparisons are strict, so cells that only share an edge do not overlap.
            for (Cell* p : placed)
                if (x < p->x + p->width && p->x < x + c[i].width && y < p->y + p->height && p->y < y + c[i].height) {
                    hit = p;
                    break;
                }
            if (!hit) break;
            // Any x short of the hit cell's right edge would still overlap it, so the jump skips
            // no free place. The width is checked only after a jump; a cell wider than the sheet
            // would still land at x = 0.
            x = hit->x + hit->width;
            if (x + c[i].width > width) x = 0, ++y;
        }
        c[i].x = x, c[i].y = y;
        placed.push_back(&c[i]);
    }
}

}  // namespace

TEST(GlyphSheetPacker, ThreeSquaresFillTwoRows) {
    auto c = cells({{12, 12}, {12, 12}, {12, 12}});
    int w, h;
    long long area;
    GlyphSheetPacker::pack(c, w, h, area);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 24);
    // Three cells of 144 make 432, and 432 x 100 / 24 / 24 = 75 per cent.
    EXPECT_EQ(area * 100 / w / h, 75);
    EXPECT_EQ(c[0].x, 0);
    EXPECT_EQ(c[0].y, 0);
    EXPECT_EQ(c[1].x, 12);
    EXPECT_EQ(c[1].y, 0);
    EXPECT_EQ(c[2].x, 0);
    EXPECT_EQ(c[2].y, 12);
    EXPECT_EQ(GlyphSheetPacker::nextPowerOfTwo(w), 32);
}

TEST(GlyphSheetPacker, SingleCellAndEmptyList) {
    auto one = cells({{7, 13}});
    int w, h;
    long long area;
    GlyphSheetPacker::pack(one, w, h, area);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(GlyphSheetPacker::nextPowerOfTwo(w), 8);
    EXPECT_EQ(GlyphSheetPacker::nextPowerOfTwo(h), 16);
    std::vector<Cell> none;
    // w and h still hold 7 and 13 here, so the zeros show that pack sets them for an empty list
    // too.
    GlyphSheetPacker::pack(none, w, h, area);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(GlyphSheetPacker::nextPowerOfTwo(0), 1);
    EXPECT_EQ(GlyphSheetPacker::nextPowerOfTwo(1), 1);
}

TEST(GlyphSheetPacker, TallerFirstEqualKeysInInputOrder) {
    // Widths 5, 9, 5, 5: median 5 x round(sqrt 4) = 10 -> W = 10. The tall cell goes first.
    auto c = cells({{5, 4}, {9, 8}, {5, 4}, {5, 4}});
    int w, h;
    long long area;
    GlyphSheetPacker::pack(c, w, h, area);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(c[1].x, 0);
    EXPECT_EQ(c[1].y, 0);
    // The three equal cells follow in input order: below the tall one (no room beside it).
    EXPECT_EQ(c[0].x, 0);
    // Beside the 9 wide cell one column is left, so row 8 is the first with room. Two cells fill
    // it (5 + 5 = 10) and the third drops to 8 + 4 = 12, which makes the height 16.
    EXPECT_EQ(c[0].y, 8);
    EXPECT_EQ(c[2].x, 5);
    EXPECT_EQ(c[2].y, 8);
    EXPECT_EQ(c[3].x, 0);
    EXPECT_EQ(c[3].y, 12);
    EXPECT_EQ(h, 16);
}

TEST(GlyphSheetPacker, SheetWidthEstimate) {
    // sqrt(n) is rounded in single precision: n = 2 -> 1.414 + 0.5 -> 1; n = 3 -> 2; n = 7 -> 3.
    struct Case {
        std::vector<std::pair<int, int>> sizes;
        int width;
    };
    // In the second case median 6 x 2 = 12 is less than the widest cell, so the width is 30; in
    // the third 12 stands.
    for (const Case& c : std::vector<Case>{{{{10, 1}, {20, 1}}, 20},
                                           {{{4, 1}, {6, 1}, {30, 1}}, 30},
                                           {{{4, 1}, {6, 1}, {8, 1}}, 12},
                                           {{{3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}}, 9}}) {
        EXPECT_EQ(GlyphSheetPacker::estimateSheetWidth(cells(c.sizes)), c.width);
    }
}

TEST(GlyphSheetPacker, RowSkippingPlacesAsTheRowByRowScan) {
    // Random glyph-like cells: the packer's positions equal those of the plain one-row-at-a-time
    // scan, and no two cells overlap.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<Cell> c;
        int n = 1 + int(rng() % 60);
        // Braced initialisers are evaluated left to right, so the fixed seed gives the same cells
        // on each run.
        for (int i = 0; i < n; ++i) c.push_back(Cell{2 + int(rng() % 30), 2 + int(rng() % 40), 0, 0});
        std::vector<Cell> ref = c;
        int w, h;
        long long area;
        GlyphSheetPacker::pack(c, w, h, area);
        referencePack(ref, w);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(c[i].x, ref[i].x) << round << " " << i;
            ASSERT_EQ(c[i].y, ref[i].y) << round << " " << i;
            EXPECT_LE(c[i].x + c[i].width, w);
            EXPECT_LE(c[i].y + c[i].height, h);
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(c[i].x < c[j].x + c[j].width && c[j].x < c[i].x + c[i].width &&
                             c[i].y < c[j].y + c[j].height && c[j].y < c[i].y + c[i].height);
        }
    }
}
