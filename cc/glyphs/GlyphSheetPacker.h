#pragma once

#include <cstdint>
#include <vector>

namespace cocos2d {

// Packs padded glyph cells into one sheet: cells sorted by height then width (largest first,
// equal keys in input order), a sheet width estimated from the median width and the square
// root of the count, then first-fit placement scanning right along each pixel row and down.
class GlyphSheetPacker {
public:
    struct Cell {
        int width = 0;   // padded width
        int height = 0;  // padded height
        int x = 0, y = 0;
    };

    // max(largest width, median width x round(sqrt(count))); 0 for no cells.
    static int estimateSheetWidth(const std::vector<Cell>& cells);
    // Places every cell (positions written into the cells, which stay in input order); returns
    // the sheet width and height (0 x 0 for no cells) and the area the cells cover.
    static void pack(std::vector<Cell>& cells, int& sheetWidth, int& sheetHeight, long long& usedArea);
    // The smallest power of two >= v (1 for v <= 1).
    static int nextPowerOfTwo(int v);
};

}  // namespace cocos2d
