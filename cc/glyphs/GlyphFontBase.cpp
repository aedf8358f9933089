/*
 * Maps character codes to glyph indices and packs requested glyphs into one texture per size. For
 * codes to reach their own glyphs, fillInCharToIndexArray must run before packing, since an
 * unfilled table entry selects glyph 0. Packing sets the size of the shared face, renders through
 * a temporary GlyphSheet, then stores the texture and its rectangles under that size for the
 * getters.
 */
#include "cc/glyphs/GlyphFontBase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cc/glyphs/GlyphSheet.h"

namespace cocos2d {

namespace {

bool validSize(int size) { return size >= 0 && size < GlyphFontBase::kSizeCount; }

// The decimal number after the leading "c" of a glyph name (an optional sign, then digits up to
// the first other character; no digits give 0), clamped to the int range.
long codeOfName(const char* name) {
    // strtol does not clear errno, so a leftover ERANGE would turn a valid code into LONG_MAX.
    errno = 0;
    long v = std::strtol(name + 1, nullptr, 10);
    if (errno == ERANGE) v = v < 0 ? LONG_MIN : LONG_MAX;
    return v;
}

// A texture of AI88 pixels (both bytes of a pixel the grey value).
Texture2D* newAi88Texture(const std::vector<uint16_t>& ai88, int width, int height) {
    auto* texture = new Texture2D();
    texture->initWithData(ai88.data(), ssize_t(ai88.size() * 2), Texture2D::PixelFormat::AI88, width, height,
                          Size(float(width), float(height)));
    return texture;
}

}  // namespace

// The autorelease pool takes over the first reference, so a creator can return or drop the new
// font without releasing it.
GlyphFontBase::GlyphFontBase(GlyphFace::Log log) : face_(log) { autorelease(); }

GlyphFontBase::~GlyphFontBase() {
    for (Texture2D*& sheet : sheets_) safeRelease(sheet);
}

bool GlyphFontBase::loadTtfFontFace(const char* path, int size) { return face_.load(path, size); }

bool GlyphFontBase::fillInCharToIndexArray() {
    if (!loadTtfFontFace(path_.c_str(), 3)) {
        face_.logLine("Could not load %s!", path_.c_str());
        return false;
    }
    FT_Face face = face_.face();
    char name[100];
    for (FT_Long i = 0; i < face->num_glyphs; ++i) {
        name[0] = 0;
        if (FT_Get_Glyph_Name(face, FT_UInt(i), name, sizeof name) != 0) name[0] = 0;
        const int16_t index = int16_t(i > INT16_MAX ? INT16_MAX : i);
        // Glyph 12 named c65 sets entry 65 to 12. A glyph whose name starts otherwise, or cannot
        // be read, is entered under its own index. When two glyphs claim one code, the later one
        // wins.
        if (name[0] == 'c') {
            long code = codeOfName(name);
            if (code >= 0 && code < kCodeCount) charToIndex_[code] = index;
        } else if (i < kCodeCount) {
            charToIndex_[i] = index;
        }
    }
    return true;
}

Texture2D* GlyphFontBase::createQuadsAndTextureForSizeAndGlyphs(int size, std::vector<int> charCodes) {
    if (!validSize(size)) {
        face_.logLine("Glyph sheet size %d is outside 0 to 256", size);
        return nullptr;
    }
    if (!loadTtfFontFace(path_.c_str(), size)) {
        face_.logLine("Could not load %s!", path_.c_str());
        return nullptr;
    }
    if (charCodes.size() > size_t(kCodeCount)) {
        face_.logLine("A glyph sheet holds at most %d glyphs, not %zu", kCodeCount, charCodes.size());
        return nullptr;
    }
    std::vector<unsigned> glyphs;
    glyphs.reserve(charCodes.size());
    // Codes outside the table are skipped here and glyphs that fail to render drop out later, so
    // rectangles are numbered by packed glyph: for codes 65, 5000 and 66, the rectangle of 66 has
    // index 1 if both glyphs render.
    for (int code : charCodes)
        if (code >= 0 && code < kCodeCount) glyphs.push_back(unsigned(charToIndex_[code]));
    GlyphSheet sheet;
    const size_t count = sheet.render(face_, glyphs);
    const long long efficiency =
        sheet.width > 0 && sheet.height > 0 ? sheet.usedArea * 100 / sheet.width / sheet.height : 0;
    face_.logLine("Packed %i sprites into a %i x %i sheet, %i per cent efficiency.", int(count), sheet.width,
                  sheet.height, int(efficiency));
    if (sheet.tooLarge) {
        face_.logLine("A glyph sheet of %i x %i pixels is larger than a texture can be", sheet.width, sheet.height);
        return nullptr;
    }
    Texture2D* texture = newAi88Texture(sheet.pixels, sheet.textureWidth, sheet.textureHeight);
    // The early returns above leave the previous sheet and rectangles of this size in place. The
    // font keeps the new texture's reference, so the returned pointer is borrowed and the next
    // packing at this size releases it.
    safeRelease(sheets_[size]);
    sheets_[size] = texture;
    rects_[size].clear();
    rects_[size].reserve(sheet.cells.size());
    // A bitmap 10 pixels wide has a cell of 12 and a rectangle of 11; the column left out is
    // spacing.
    for (const auto& cell : sheet.cells)
        rects_[size].emplace_back(float(cell.x), float(cell.y), float(cell.width - 1), float(cell.height - 1));
    return texture;
}

Rect GlyphFontBase::getRectForGlyph(int size, int index) {
    if (!validSize(size) || index < 0 || size_t(index) >= rects_[size].size()) return Rect();
    return rects_[size][size_t(index)];
}

Texture2D* GlyphFontBase::getTextureForFontSize(int size) { return validSize(size) ? sheets_[size] : nullptr; }

}  // namespace cocos2d
