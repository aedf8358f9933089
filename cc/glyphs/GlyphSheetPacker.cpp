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

    // Placement: for the candidate row y the scan from the left jumps past the first overlapping
    // cell until the cell fits, which ends at the leftmost free position of the row; when that
    // runs past the sheet width the scan moves one row down. Both are computed directly here:
    // the leftmost free position by a sweep over the x ranges of the cells that overlap the row
    // band, and the descent by going straight to the nearest bottom edge of those cells (the
    // rows before it overlap a superset of them, so nothing fits there either).
    // Placed cells are kept ordered by their bottom edge: the cells that reach below a row are
    // a tail of the list, and the first of them that overlaps the band has the nearest bottom.
    std::vector<const Cell*> placed;
    placed.reserve(cells.size());
    std::vector<std::pair<int, int>> band;
    band.reserve(cells.size());
    auto bottomOf = [](const Cell* p) { return p->y + p->height; };
    // Per sheet row: the pixels still free. A cell cannot sit on a band that holds a row with
    // fewer free pixels than the cell is wide, so such rows are stepped over without looking at
    // the cells.
    std::vector<int> rowFree;
    for (size_t i : order) {
        Cell& cell = cells[i];
        const int w = cell.width, h = cell.height;
        int x = 0, y = 0;
        int roomyUntil = 0;  // rows from y up to here are known to have room
        for (;;) {
            // The first run of h rows from y on that each have room (rows below the sheet have).
            int run = std::max(0, roomyUntil - y), r = std::max(y, roomyUntil);
            for (const int rows = int(rowFree.size()); run < h && r < rows; ++r)
                run = rowFree[size_t(r)] >= w ? run + 1 : 0;
            y = r - run;
            band.clear();
            int nextRow = y + 1;
            auto first = std::upper_bound(placed.begin(), placed.end(), y,
                                          [&](int row, const Cell* p) { return row < bottomOf(p); });
            for (auto it = first; it != placed.end(); ++it) {
                const Cell* p = *it;
                if (p->y >= y + h) continue;
                if (band.empty()) nextRow = bottomOf(p);
                band.emplace_back(p->x, p->x + p->width);
            }
            std::sort(band.begin(), band.end());
            x = 0;
            for (const auto& [start, end] : band) {
                if (end <= x) continue;
                if (start >= x + w) break;
                x = end;
            }
            if (x + w <= sheetWidth || band.empty()) break;
            roomyUntil = y + h;
            y = std::max(nextRow, y + 1);
        }
        cell.x = x;
        cell.y = y;
        auto at = std::upper_bound(placed.begin(), placed.end(), y + h,
                                   [&](int bottom, const Cell* p) { return bottom < bottomOf(p); });
        placed.insert(at, &cell);
        if (int(rowFree.size()) < y + h) rowFree.resize(size_t(y + h), sheetWidth);
        for (int r = y; r < y + h; ++r) rowFree[size_t(r)] -= w;
        sheetHeight = std::max(sheetHeight, y + h);
        usedArea += (long long)w * h;
    }
}

}  // namespace cocos2d
