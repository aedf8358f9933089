#include "cc/glyphs/GlyphSheetPacker.h"

#include <algorithm>
#include <climits>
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
    // the leftmost free position by one sweep, left to right, over the placed cells that overlap
    // the row band, and the descent by going straight to the nearest bottom edge of those cells
    // (the rows before it overlap a superset of them, so nothing fits there either).
    // Each cell's search keeps the placed cells that overlap the current band, ordered by their
    // left edge, so the sweep needs no sorting and stops at the first cell that starts beyond the
    // position found. The bands of one search only go down: cells enter the list, in order of
    // their top edge, once the band reaches them, and leave it for good once it has passed them.
    // A sweep that ends past the sheet width has seen every overlapping cell (each lies inside
    // the width), so its nearest bottom edge is exact.
    struct Placed {
        int left, right, top, bottom;
    };
    std::vector<Placed> byTop, band;
    byTop.reserve(cells.size());
    band.reserve(cells.size());
    // Per sheet row: the pixels still free. A cell cannot sit on a band that holds a row with
    // fewer free pixels than the cell is wide, so such rows are stepped over without looking at
    // the cells.
    std::vector<int> rowFree;
    for (size_t i : order) {
        Cell& cell = cells[i];
        const int w = cell.width, h = cell.height;
        int x = 0, y = 0;
        int roomyUntil = 0;  // rows from y up to here are known to have room
        size_t entered = 0;  // cells of byTop that have been considered for the band
        band.clear();
        for (;;) {
            // The first run of h rows from y on that each have room (rows below the sheet have).
            int run = std::max(0, roomyUntil - y), r = std::max(y, roomyUntil);
            for (const int rows = int(rowFree.size()); run < h && r < rows; ++r)
                run = rowFree[size_t(r)] >= w ? run + 1 : 0;
            y = r - run;
            const int bandEnd = y + h;
            for (; entered < byTop.size() && byTop[entered].top < bandEnd; ++entered) {
                const Placed& p = byTop[entered];
                if (p.bottom <= y) continue;
                auto at = std::upper_bound(band.begin(), band.end(), p.left,
                                           [](int left, const Placed& q) { return left < q.left; });
                band.insert(at, p);
            }
            int nextRow = INT_MAX;
            x = 0;
            size_t kept = 0;
            bool fits = false;
            for (size_t k = 0; k < band.size(); ++k) {
                const Placed p = band[k];
                if (p.bottom <= y) continue;
                band[kept++] = p;
                nextRow = std::min(nextRow, p.bottom);
                if (p.right <= x) continue;
                if (p.left >= x + w) {
                    fits = true;
                    break;
                }
                x = p.right;
            }
            if (fits || kept == 0 || x + w <= sheetWidth) break;
            band.resize(kept);
            roomyUntil = y + h;
            y = std::max(nextRow, y + 1);
        }
        cell.x = x;
        cell.y = y;
        auto at = std::upper_bound(byTop.begin(), byTop.end(), y, [](int top, const Placed& p) { return top < p.top; });
        byTop.insert(at, Placed{x, x + w, y, y + h});
        if (int(rowFree.size()) < y + h) rowFree.resize(size_t(y + h), sheetWidth);
        for (int r = y; r < y + h; ++r) rowFree[size_t(r)] -= w;
        sheetHeight = std::max(sheetHeight, y + h);
        usedArea += (long long)w * h;
    }
}

}  // namespace cocos2d
