#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cc/ftf/FtfTypes.h"

namespace ftf {

// What an ftf face carries besides its ordinary TrueType tables: the FTFH header and fitting
// rules, the FTFG glyph records and the glyph locations from loca. It lives in the face's
// generic slot from attach() until the face is done.
class FtfFaceData {
public:
    // Reads the ftf tables of a face whose head glyphDataFormat is 0x4654 and keeps them with
    // the face. A face of another format is left alone and gives kOk; a face whose tables are
    // missing or malformed gives the error (the face is unchanged then).
    static int attach(FT_Face face);
    // The data of an attached face, null for any other face.
    static const FtfFaceData* of(FT_Face face);

    // Parses the bytes of an FTFH table. Header checks in order: the rule bytes present,
    // unitsPerEm == 1 << shift (kInvalidPpem), version (kInvalidVersion).
    int parseHeader(const uint8_t* data, size_t size);
    void setGlyphTable(std::vector<uint8_t> bytes) { glyphTable_ = std::move(bytes); }
    void setLocations(std::vector<uint8_t> loca, bool longOffsets);
    void setFaceMetrics(uint16_t headUnitsPerEm, int16_t ascender, int16_t descender, uint16_t headFlags);

    // Byte range of glyph `index` within FTFG; false for a glyph without records. Ranges are
    // clamped to FTFG: a start past its end is empty, an end past it is cut, an end before the
    // start runs to the end.
    bool location(uint32_t index, uint32_t& offset, uint32_t& size) const;
    // Rule bytes for x and y at the given pixel sizes, the glyph's own rule byte applied.
    void fittingRules(uint32_t glyphIndex, unsigned xSize, unsigned ySize, uint8_t& xRule, uint8_t& yRule) const;

    const FtfHeader& header() const { return header_; }
    const std::vector<uint8_t>& glyphTable() const { return glyphTable_; }
    // Byte widths of matrix and coordinate values (1 or 2).
    int matrixWidth() const { return wm_ == 1 ? 1 : 2; }
    int coordWidth() const { return wc_ == 1 ? 1 : 2; }
    uint16_t headUnitsPerEm() const { return headUnitsPerEm_; }
    int16_t ascender() const { return ascender_; }
    int16_t descender() const { return descender_; }
    uint16_t headFlags() const { return headFlags_; }

private:
    uint8_t sizeRule(unsigned ppem) const;

    FtfHeader header_;
    std::vector<uint8_t> ppemRules_;
    uint32_t ruleCount_ = 0;
    uint32_t firstGlyph_ = 0;
    uint32_t lastRuleGlyph_ = 0;
    std::vector<uint8_t> glyphRules_;
    uint8_t wm_ = 0, wc_ = 0;
    std::vector<uint8_t> glyphTable_;
    std::vector<uint8_t> loca_;
    bool longOffsets_ = false;
    uint16_t headUnitsPerEm_ = 0;
    int16_t ascender_ = 0;
    int16_t descender_ = 0;
    uint16_t headFlags_ = 0;
};

}  // namespace ftf
