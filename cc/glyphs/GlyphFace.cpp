/*
 * Opens a font through FreeType and turns glyph indices into grey bitmaps. load creates the
 * library, then the face, and tries to attach ftf data; each render asks FtfFaceData::of whether
 * that data is there and picks the loader by it. Both render methods check the pixel box before
 * rasterising. renderGlyph hands out a glyph the caller owns, while renderGlyphInPlace lends a
 * bitmap that its next call overwrites or frees.
 */
#include "cc/glyphs/GlyphFace.h"

#include <cstdarg>
#include <cstdio>

#include FT_OUTLINE_H

#include "cc/ftf/FtfFaceData.h"
#include "cc/ftf/FtfRasteriser.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"

namespace cocos2d {

GlyphFace::~GlyphFace() {
    // The order matters: a glyph needs its library to free itself, and FT_Done_FreeType destroys
    // the faces still open, so the face must go before it.
    if (kept_) FT_Done_Glyph(kept_);
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

void GlyphFace::logLine(const char* format, ...) const {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off. The result is passed on as a "%s" argument, so a
    // percent sign in a font path is not read as a format again.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (log_ == Log::Standard)
        logMessage(2, "%s", text);
    else
        log("%s", text);
}

bool GlyphFace::load(const char* path, int size) {
    if (!library_ && FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        logLine("FT_Init_FreeType failed");
        return false;
    }
    if (!face_) {
        FT_Face face = nullptr;
        if (!path || FT_New_Face(library_, path, 0, &face) != 0) {
            logLine("FT_New_Face failed (font file missing?). Path:%s", path ? path : "");
            return false;
        }
        // An ftf face whose tables do not read is no usable face.
        if (ftf::FtfFaceData::attach(face) != 0) {
            // face_ is still null here, so a later load tries again with its own path, reusing the
            // library.
            FT_Done_Face(face);
            logLine("FT_New_Face failed (font file missing?). Path:%s", path);
            return false;
        }
        face_ = face;
    }
    setSize(size);
    return true;
}

bool GlyphFace::setSize(int size) {
    if (!face_) return false;
    // FreeType takes 26.6 points, so size 30 is passed as 1920; at 96 dpi that gives 30 * 96 / 72
    // = 40 pixels per em.
    return FT_Set_Char_Size(face_, FT_F26Dot6(size) * 64, FT_F26Dot6(size) * 64, 96, 96) == 0;
}

FT_UInt GlyphFace::nameIndex(const char* name) const {
    if (!face_ || !name) return 0;
    return FT_Get_Name_Index(face_, name);
}

FT_BitmapGlyph GlyphFace::renderGlyph(FT_UInt index) {
    if (!face_) {
        logLine("FT_Load_Glyph failed");
        return nullptr;
    }
    FT_Glyph glyph = nullptr;
    if (ftf::FtfFaceData::of(face_)) {
        if (ftf::FtfRasteriser::loadGlyph(face_, index, FT_LOAD_MONOCHROME, &glyph) != 0) {
            logLine("FT_Load_Glyph failed");
            return nullptr;
        }
    } else {
        if (FT_Load_Glyph(face_, index, FT_LOAD_MONOCHROME) != 0) {
            logLine("FT_Load_Glyph failed");
            return nullptr;
        }
        if (FT_Get_Glyph(face_->glyph, &glyph) != 0) {
            logLine("FT_Get_Glyph failed");
            return nullptr;
        }
    }
    FT_BBox box;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    // The size test comes first so that an oversized outline is not rasterised. The final 1 makes
    // a successful conversion free the source glyph; on failure glyph still points to the source,
    // which is released here.
    if (box.xMax - box.xMin > kMaxGlyphPixels || box.yMax - box.yMin > kMaxGlyphPixels ||
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        logLine("FT_Glyph_To_Bitmap failed");
        return nullptr;
    }
    return reinterpret_cast<FT_BitmapGlyph>(glyph);
}

const FT_Bitmap* GlyphFace::renderGlyphInPlace(FT_UInt index) {
    if (kept_) {
        FT_Done_Glyph(kept_);
        kept_ = nullptr;
    }
    if (!face_) {
        logLine("FT_Load_Glyph failed");
        return nullptr;
    }
    if (ftf::FtfFaceData::of(face_)) {
        kept_ = reinterpret_cast<FT_Glyph>(renderGlyph(index));
        return kept_ ? &reinterpret_cast<FT_BitmapGlyph>(kept_)->bitmap : nullptr;
    }
    if (FT_Load_Glyph(face_, index, FT_LOAD_MONOCHROME) != 0) {
        logLine("FT_Load_Glyph failed");
        return nullptr;
    }
    // The pixel box as FT_Glyph_Get_CBox gives it for a copy of the slot's glyph.
    FT_GlyphSlot slot = face_->glyph;
    FT_Pos boxWidth = 0, boxHeight = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Rounds down to a whole pixel, also below zero; adding 63 first rounds up. An outline
        // from -10 to 70 spans -64 to 128, which is 3 pixels.
        auto floorPixel = [](FT_Pos v) { return v & ~FT_Pos(63); };
        boxWidth = (floorPixel(box.xMax + 63) - floorPixel(box.xMin)) / 64;
        boxHeight = (floorPixel(box.yMax + 63) - floorPixel(box.yMin)) / 64;
    } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
        boxWidth = FT_Pos(slot->bitmap.width);
        boxHeight = FT_Pos(slot->bitmap.rows);
    }
    if (boxWidth > kMaxGlyphPixels || boxHeight > kMaxGlyphPixels ||
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        logLine("FT_Glyph_To_Bitmap failed");
        return nullptr;
    }
    return &slot->bitmap;
}

}  // namespace cocos2d
