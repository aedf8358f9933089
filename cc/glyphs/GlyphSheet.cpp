#include "cc/glyphs/GlyphSheet.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "shell/base/NuvAssert.h"

namespace cocos2d {

namespace {

// Each grey byte becomes an AI88 pixel of two equal bytes. Interleaving a vector of bytes with
// itself gives exactly those pixels, 16 at a time.
void copyGreyRow(const uint8_t* src, uint16_t* dst, unsigned width) {
    unsigned x = 0;
#ifdef __SSE2__
    for (; x + 16 <= width; x += 16) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi8(grey, grey));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 8), _mm_unpackhi_epi8(grey, grey));
    }
#endif
    for (; x < width; ++x) dst[x] = uint16_t(src[x] * 0x0101u);
}

}  // namespace

size_t GlyphSheet::render(GlyphFace& face, const std::vector<unsigned>& glyphIndices) {
    // Each bitmap is rendered in place and its rows copied, tightly, into one buffer kept
    // between sheets; the cells need every size before any position is known.
    struct Stored {
        size_t offset;
        unsigned width, rows;
    };
    std::vector<Stored> stored;
    stored.reserve(glyphIndices.size());
    greyRows_.clear();
    cells.clear();
    cells.reserve(glyphIndices.size());
    for (unsigned index : glyphIndices) {
        const FT_Bitmap* bm = face.renderGlyphInPlace(index);
        // A glyph that cannot be rendered is left out; the assertion convention logs nothing.
        NUV_ASSERT(bm != nullptr, "");
        if (!bm) continue;
        const size_t offset = greyRows_.size();
        for (unsigned row = 0; row < bm->rows; ++row) {
            const uint8_t* src = bm->buffer + ptrdiff_t(row) * bm->pitch;
            greyRows_.insert(greyRows_.end(), src, src + bm->width);
        }
        stored.push_back({offset, bm->width, bm->rows});
        GlyphSheetPacker::Cell cell;
        cell.width = int(bm->width) + 2;
        cell.height = int(bm->rows) + 2;
        cells.push_back(cell);
    }
    GlyphSheetPacker::pack(cells, width, height, usedArea);
    textureWidth = GlyphSheetPacker::nextPowerOfTwo(width);
    textureHeight = GlyphSheetPacker::nextPowerOfTwo(height);
    tooLarge = textureWidth > kMaxTextureSide || textureHeight > kMaxTextureSide;
    if (tooLarge) {
        pixels.clear();
        return stored.size();
    }
    // Zeroed once: a new buffer comes zeroed, a reused one of the same size is cleared.
    const size_t texturePixels = size_t(textureWidth) * size_t(textureHeight);
    if (pixels.size() == texturePixels)
        std::memset(pixels.data(), 0, pixels.size() * sizeof(uint16_t));
    else
        pixels = std::vector<uint16_t>(texturePixels);
    for (size_t i = 0; i < stored.size(); ++i) {
        const Stored& g = stored[i];
        const GlyphSheetPacker::Cell& cell = cells[i];
        for (unsigned row = 0; row < g.rows; ++row) {
            const uint8_t* src = greyRows_.data() + g.offset + size_t(row) * g.width;
            uint16_t* dst = pixels.data() + size_t(cell.y + int(row)) * textureWidth + size_t(cell.x);
            copyGreyRow(src, dst, g.width);
        }
    }
    return stored.size();
}

}  // namespace cocos2d
