#include "cc/glyphs/GlyphFace.h"

#include <cstdarg>
#include <cstdio>

#include "cc/ftf/FtfFaceData.h"
#include "cc/ftf/FtfRasteriser.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"

namespace cocos2d {

GlyphFace::~GlyphFace() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

void GlyphFace::logLine(const char* format, ...) const {
    char text[1024];
    va_list args;
    va_start(args, format);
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
    if (box.xMax - box.xMin > kMaxGlyphPixels || box.yMax - box.yMin > kMaxGlyphPixels ||
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        logLine("FT_Glyph_To_Bitmap failed");
        return nullptr;
    }
    return reinterpret_cast<FT_BitmapGlyph>(glyph);
}

}  // namespace cocos2d
