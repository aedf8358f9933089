#include "cc/glyphs/GlyphSheet.h"

#include <cstring>

#include "shell/base/NuvAssert.h"

namespace cocos2d {

size_t GlyphSheet::render(GlyphFace& face, const std::vector<unsigned>& glyphIndices) {
    std::vector<FT_BitmapGlyph> glyphs;
    glyphs.reserve(glyphIndices.size());
    cells.clear();
    cells.reserve(glyphIndices.size());
    for (unsigned index : glyphIndices) {
        FT_BitmapGlyph g = face.renderGlyph(index);
        // A glyph that cannot be rendered is left out; the assertion convention logs nothing.
        NUV_ASSERT(g != nullptr, "");
        if (!g) continue;
        glyphs.push_back(g);
        GlyphSheetPacker::Cell cell;
        cell.width = int(g->bitmap.width) + 2;
        cell.height = int(g->bitmap.rows) + 2;
        cells.push_back(cell);
    }
    GlyphSheetPacker::pack(cells, width, height, usedArea);
    textureWidth = GlyphSheetPacker::nextPowerOfTwo(width);
    textureHeight = GlyphSheetPacker::nextPowerOfTwo(height);
    tooLarge = textureWidth > kMaxTextureSide || textureHeight > kMaxTextureSide;
    if (tooLarge) {
        for (FT_BitmapGlyph g : glyphs) FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
        pixels.clear();
        return glyphs.size();
    }
    pixels.resize(size_t(textureWidth) * size_t(textureHeight));
    std::memset(pixels.data(), 0, pixels.size() * sizeof(uint16_t));
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const FT_Bitmap& bm = glyphs[i]->bitmap;
        const GlyphSheetPacker::Cell& cell = cells[i];
        for (unsigned row = 0; row < bm.rows; ++row) {
            const uint8_t* src = bm.buffer + ptrdiff_t(row) * bm.pitch;
            uint16_t* dst = pixels.data() + size_t(cell.y + int(row)) * textureWidth + size_t(cell.x);
            for (unsigned x = 0; x < bm.width; ++x) dst[x] = uint16_t(src[x] * 0x0101u);
        }
        FT_Done_Glyph(reinterpret_cast<FT_Glyph>(glyphs[i]));
    }
    return glyphs.size();
}

}  // namespace cocos2d
