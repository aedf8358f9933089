#include "cc/glyphs/GlyphSheetPacker.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cocos2d {

int GlyphSheetPacker::estimateSheetWidth(const std::vector<Cell>& cells) {
    if (cells.empty()) return 0;
    std::vector<int> widths;
    widths.reserve(cells.size());
    for (const Cell& c : cells) widths.push_back(c.width);
    std::sort(widths.begin(), widths.end());
    const size_t n = widths.size();
    const int largest = widths.back();
    const int median = widths[n / 2];
    const float root = std::sqrt(static_cast<float>(n));
    const int r = static_cast<int>(root + 0.5);
    return std::max(largest, median * r);
}

int GlyphSheetPacker::nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

void GlyphSheetPacker::pack(std::vector<Cell>& cells, int& sheetWidth, int& sheetHeight, long long& usedArea) {
    sheetWidth = estimateSheetWidth(cells);
    sheetHeight = 0;
    usedArea = 0;
    std::vector<size_t> order(cells.size());
    std::iota(order.begin(), order.end(), size_t(0));
    auto key = [&](size_t i) { return (long long)cells[i].height * 1024 + cells[i].width; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) > key(b); });

    std::vector<const Cell*> placed;
    placed.reserve(cells.size());
    for (size_t i : order) {
        Cell& cell = cells[i];
        const int w = cell.width, h = cell.height;
        int x = 0, y = 0;
        for (;;) {
            // The first placed cell (in placing order) that overlaps the candidate.
            const Cell* hit = nullptr;
            for (const Cell* p : placed) {
                if (x < p->x + p->width && p->x < x + w && y < p->y + p->height && p->y < y + h) {
                    hit = p;
                    break;
                }
            }
            if (!hit) break;
            x = hit->x + hit->width;
            if (x + w > sheetWidth) {
                // No position along this row is free (the scan jumps past every overlapping cell,
                // so it finds the leftmost free one). Rows further down can only free up where a
                // cell that overlaps this row band ends, so the scan goes on at the nearest such
                // bottom edge: the row-by-row descent would find nothing before it.
                int next = y + 1;
                bool any = false;
                for (const Cell* p : placed) {
                    if (y < p->y + p->height && p->y < y + h) {
                        int bottom = p->y + p->height;
                        next = any ? std::min(next, bottom) : bottom;
                        any = true;
                    }
                }
                x = 0;
                y = std::max(next, y + 1);
            }
        }
        cell.x = x;
        cell.y = y;
        placed.push_back(&cell);
        sheetHeight = std::max(sheetHeight, y + h);
        usedArea += (long long)w * h;
    }
}

}  // namespace cocos2d
