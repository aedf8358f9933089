#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cc/glyphs/GlyphFace.h"
#include "engine/CCGeometry.h"
#include "engine/CCTexture2D.h"

namespace cocos2d {

// What MusicFont and TtfFont share: one font-engine face, a glyph sheet and its glyph
// rectangles for each size 0 to 256, the font file's path and the table from character codes
// to glyph indices. A font is a texture only to be a reference-counted engine object; it is
// never drawn itself. A new font autoreleases itself.
class GlyphFontBase : public Texture2D {
public:
    static constexpr int kSizeCount = 257;
    static constexpr int kCodeCount = 2048;

    // Makes the face at the first successful call (from `path`), then sets the size.
    bool loadTtfFontFace(const char* path, int size);
    // Fills the character table from the glyph names ("c" and a decimal code); false when the
    // face cannot be loaded.
    bool fillInCharToIndexArray();
    // Renders the glyphs of the codes at `size` and packs them into a new sheet, which replaces
    // any earlier sheet of that size; null when the face cannot be loaded at that size, the size
    // is outside 0 to 256, the list holds more than 2048 codes or the sheet would need a texture
    // side above 4096 pixels.
    Texture2D* createQuadsAndTextureForSizeAndGlyphs(int size, std::vector<int> charCodes);
    // The rectangle of the index-th glyph packed at `size` (the bitmap plus one pixel right and
    // below); an empty rectangle for a size or index with none.
    Rect getRectForGlyph(int size, int index);
    // The sheet of `size`; null before the first packing at that size.
    Texture2D* getTextureForFontSize(int size);

    int glyphIndexForCode(int code) const { return code >= 0 && code < kCodeCount ? charToIndex_[code] : 0; }
    const std::string& getPath() const { return path_; }

protected:
    explicit GlyphFontBase(GlyphFace::Log log);
    ~GlyphFontBase() override;

    GlyphFace face_;
    Texture2D* sheets_[kSizeCount] = {};
    std::vector<Rect> rects_[kSizeCount];
    std::string path_;
    int16_t charToIndex_[kCodeCount] = {};
};

}  // namespace cocos2d
