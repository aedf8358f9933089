#pragma once

#include <cstdint>
#include <vector>

#include "cc/glyphs/GlyphFace.h"
#include "cc/glyphs/GlyphSheetPacker.h"

namespace cocos2d {

// The pixels of one glyph sheet: the glyphs rendered at the face's current size, packed, and
// copied into a power-of-two AI88 buffer (intensity and alpha both the grey value; each cell is
// the bitmap plus one empty column and row on its right and bottom sides, and one more of each
// as spacing).
struct GlyphSheet {
    std::vector<GlyphSheetPacker::Cell> cells;  // the glyphs that rendered, in input order
    int width = 0, height = 0;                  // packed size
    int textureWidth = 1, textureHeight = 1;    // powers of two
    long long usedArea = 0;
    // textureWidth x textureHeight AI88 pixels, rows top first; both bytes of a pixel are equal,
    // so each is one 16-bit value whatever the byte order.
    std::vector<uint16_t> pixels;

    // Largest texture side; a sheet that needs more gets no pixels (tooLarge).
    static constexpr int kMaxTextureSide = 4096;
    bool tooLarge = false;

    // Renders every glyph index in turn; one that fails is left out (its message logged by the
    // face). Returns the number of glyphs that rendered.
    size_t render(GlyphFace& face, const std::vector<unsigned>& glyphIndices);

private:
    std::vector<uint8_t> greyRows_;  // the rendered bitmaps' rows while a sheet is made
};

}  // namespace cocos2d
