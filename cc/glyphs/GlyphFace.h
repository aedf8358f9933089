#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdint>
#include <string>

namespace cocos2d {

// One font-engine face of a glyph font: the FreeType library and face, made at the first
// successful load and kept for good, and glyph rendering to 8-bit grey bitmaps. ftf faces are
// recognised when the face opens and their glyphs are loaded by the ftf rasteriser; any other
// face goes through FreeType's own loader. Messages go to the standard log (logMessage, level 2)
// or to the engine's log.
class GlyphFace {
public:
    enum class Log { Standard, Engine };

    explicit GlyphFace(Log log) : log_(log) {}
    ~GlyphFace();
    GlyphFace(const GlyphFace&) = delete;
    GlyphFace& operator=(const GlyphFace&) = delete;

    // Creates the library and the face if they do not exist yet (the path matters only then),
    // then sets the character size to `size` points at 96 dpi. False after a log line when the
    // library or the face cannot be made.
    bool load(const char* path, int size);
    // Sets the character size; false when FreeType refuses it.
    bool setSize(int size);
    bool hasFace() const { return face_ != nullptr; }
    FT_Face face() const { return face_; }

    // Glyph `index` with the monochrome load flag, converted to a normal-mode bitmap. Null after
    // logging "FT_Load_Glyph failed", "FT_Get_Glyph failed" or "FT_Glyph_To_Bitmap failed".
    // The caller releases the glyph (FT_Done_Glyph).
    FT_BitmapGlyph renderGlyph(FT_UInt index);
    // The same bitmap, rendered in place (in the face's glyph slot, or for an ftf face in a glyph
    // the face keeps), without copying the outline or the bitmap: valid until the next render or
    // the destruction of the face. Null after the same log lines.
    const FT_Bitmap* renderGlyphInPlace(FT_UInt index);
    // FreeType's index for a glyph name (0 for a name the face lacks).
    FT_UInt nameIndex(const char* name) const;

    void logLine(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // A glyph's pixel box is limited to this many pixels each way (larger outlines come only
    // from broken fonts and would make huge bitmaps).
    static constexpr int kMaxGlyphPixels = 4096;

private:
    Log log_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    FT_Glyph kept_ = nullptr;  // the last ftf glyph renderGlyphInPlace rendered
};

}  // namespace cocos2d
