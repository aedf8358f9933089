#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdint>
#include <vector>

#include "cc/ftf/FtfFaceData.h"
#include "cc/ftf/FtfTypes.h"

namespace ftf {

// A finished outline in 26.6 pixel coordinates, y up: FreeType's point tags and contour ends.
struct FtfOutline {
    std::vector<FtfPoint> points;
    std::vector<uint8_t> tags;
    std::vector<uint32_t> contourEnds;
};

// Pixel sizes and ascender for scaling. With noScale the sizes are unitsPerEm / 64 and the
// ascender is in font units.
struct FtfScaling {
    uint16_t xSize = 0;
    uint16_t ySize = 0;
    int32_t ascender = 0;
    bool noScale = false;
};

// Turns the parts of an ftf glyph into an outline FreeType renders as it renders TrueType
// glyphs: scaling to the size, fitting to the pixel grid by the font's rules, emitting the
// contours.
class FtfRasteriser {
public:
    // Scaling of the face's current size (or none with FT_LOAD_NO_SCALE in loadFlags).
    static FtfScaling scalingFor(FT_Face face, const FtfFaceData& data, FT_Int32 loadFlags);
    static void scaleParts(const FtfFaceData& data, const FtfScaling& scaling, FtfPartList& parts);
    static void fitToPixels(const FtfFaceData& data, uint32_t glyphIndex, const FtfScaling& scaling,
                            FtfPartList& parts);
    static void emitOutline(const FtfPartList& parts, FtfOutline& outline);
    // Decodes, scales, fits and emits glyph `index` of an attached face.
    static int buildOutline(FT_Face face, const FtfFaceData& data, FT_UInt index, FT_Int32 loadFlags,
                            FtfOutline& outline);

    // Loads glyph `index` of an attached face into a new outline glyph (its advance set from the
    // face's metrics). Errors are FreeType's codes; *glyph is null then.
    static int loadGlyph(FT_Face face, FT_UInt index, FT_Int32 loadFlags, FT_Glyph* glyph);
};

}  // namespace ftf
