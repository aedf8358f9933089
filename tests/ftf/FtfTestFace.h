#pragma once

// A FreeType face over a font the builder wrote, with the ftf data attached, and glyph
// rendering the way the glyph fonts do it (8-bit grey bitmaps in the normal render mode).

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <vector>

#include "cc/ftf/FtfFaceData.h"
#include "cc/ftf/FtfRasteriser.h"
#include "support/FtfFontBuilder.h"

struct GreyBitmap {
    int width = 0, rows = 0, left = 0, top = 0;
    std::vector<uint8_t> pixels;  // rows top first, width bytes each
    int at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

class TestFace {
public:
    TestFace() { FT_Init_FreeType(&library_); }
    ~TestFace() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // Opens the font (kept alive here) and attaches its ftf data; the FreeType or ftf error.
    int open(ftftest::Bytes bytes) {
        if (face_) FT_Done_Face(face_);
        face_ = nullptr;
        bytes_ = std::move(bytes);
        int error = FT_New_Memory_Face(library_, bytes_.data(), FT_Long(bytes_.size()), 0, &face_);
        if (error) {
            face_ = nullptr;
            return error;
        }
        return ftf::FtfFaceData::attach(face_);
    }
    FT_Face face() const { return face_; }
    bool isFtf() const { return ftf::FtfFaceData::of(face_) != nullptr; }
    int setSize(int points) { return FT_Set_Char_Size(face_, points * 64, points * 64, 96, 96); }

    // Glyph `index` as an 8-bit grey bitmap: an ftf face through the ftf rasteriser, any other
    // through FreeType's own loader with the monochrome load flag.
    int render(FT_UInt index, GreyBitmap& out, FT_Int32 flags = FT_LOAD_MONOCHROME) {
        FT_Glyph glyph = nullptr;
        int error;
        if (isFtf()) {
            error = ftf::FtfRasteriser::loadGlyph(face_, index, flags, &glyph);
        } else {
            error = FT_Load_Glyph(face_, index, flags);
            if (!error) error = FT_Get_Glyph(face_->glyph, &glyph);
        }
        if (error) return error;
        FT_BBox box;
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
        if (box.xMax - box.xMin > 2048 || box.yMax - box.yMin > 2048) {
            FT_Done_Glyph(glyph);
            return FT_Err_Raster_Overflow;
        }
        error = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
        if (error) {
            FT_Done_Glyph(glyph);
            return error;
        }
        auto bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        out.width = int(bg->bitmap.width);
        out.rows = int(bg->bitmap.rows);
        out.left = bg->left;
        out.top = bg->top;
        out.pixels.clear();
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.width; ++x) out.pixels.push_back(bg->bitmap.buffer[y * bg->bitmap.pitch + x]);
        FT_Done_Glyph(glyph);
        return 0;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    ftftest::Bytes bytes_;
};
