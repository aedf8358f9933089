/*
 * Builds the extra data of an ftf face. attach() reads the tables through FreeType, has the header
 * parsed and hangs the finished object on the face's generic slot, where of() finds it and
 * finalizeFace() frees it. The slot is written last, so an early return just drops the half-built
 * object. The decoder then asks location() for a glyph's bytes, and the rasteriser asks
 * fittingRules() how to round its points.
 */
#include "cc/ftf/FtfFaceData.h"

#include FT_TRUETYPE_TABLES_H

#include <memory>

namespace ftf {

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// FreeType calls this when the face is destroyed. Its address is also the mark by which of()
// recognises an attached face.
void finalizeFace(void* object) {
    auto face = static_cast<FT_Face>(object);
    delete static_cast<FtfFaceData*>(face->generic.data);
    face->generic.data = nullptr;
}

// The whole of a table, or its error (kTableMissing when the face has none).
int loadTable(FT_Face face, uint32_t tag, std::vector<uint8_t>& out) {
    FT_ULong length = 0;
    // A null buffer with a zero length makes FreeType report the table's size; the second call
    // copies that many bytes.
    FT_Error error = FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length);
    if (error) return error;
    out.assign(length, 0);
    if (length == 0) return kOk;
    return FT_Load_Sfnt_Table(face, tag, 0, out.data(), &length);
}

}  // namespace

int FtfFaceData::parseHeader(const uint8_t* data, size_t size) {
    if (size < 18) return kInvalidStreamOperation;
    // Members are filled before the later checks, so an object whose parse failed holds partial
    // data and has to be discarded, as attach() does.
    header_.version = be32(data);
    header_.numGlyphs = be32(data + 4);
    header_.unitsPerEm = be16(data + 8);
    header_.shift = data[10];
    header_.widths = data[11];
    header_.originX = int16_t(be16(data + 12));
    header_.originY = int16_t(be16(data + 14));
    header_.minPpem = data[16];
    header_.maxPpem = data[17];
    // A reversed size range would leave no rule byte for the fitting lookup.
    if (header_.maxPpem < header_.minPpem) return kInvalidTable;
    size_t pos = 18;
    // One rule byte per pixel size, both ends included: sizes 8 to 12 take 5 bytes. The 4 added in
    // the check below are the rule count that follows them.
    size_t ruleBytes = size_t(header_.maxPpem - header_.minPpem) + 1;
    if (size - pos < ruleBytes + 4) return kInvalidStreamOperation;
    ppemRules_.assign(data + pos, data + pos + ruleBytes);
    pos += ruleBytes;
    ruleCount_ = be32(data + pos);
    pos += 4;
    glyphRules_.clear();
    firstGlyph_ = 0;
    if (ruleCount_ > 0) {
        if (size - pos < 4) return kInvalidStreamOperation;
        firstGlyph_ = be32(data + pos);
        pos += 4;
        if (size - pos < ruleCount_) return kInvalidStreamOperation;
        glyphRules_.assign(data + pos, data + pos + ruleCount_);
    }
    // 1 << shift is only defined, and only fits unitsPerEm, for shifts up to 15.
    if (header_.shift > 15 || header_.unitsPerEm != (1u << header_.shift)) return kInvalidPpem;
    if (header_.version != kVersion) return kInvalidVersion;
    // Two width codes share the byte: 0x12 gives one-byte matrix values and two-byte coordinates.
    wm_ = header_.widths >> 4;
    wc_ = header_.widths & 0xF;
    // If this sum wraps, the last index falls below the first and fittingRules() then matches no
    // glyph, so glyphRules_ is not read out of range.
    lastRuleGlyph_ = ruleCount_ ? firstGlyph_ + (ruleCount_ - 1) : 0;
    return kOk;
}

void FtfFaceData::setLocations(std::vector<uint8_t> loca, bool longOffsets) {
    loca_ = std::move(loca);
    longOffsets_ = longOffsets;
}

void FtfFaceData::setFaceMetrics(uint16_t headUnitsPerEm, int16_t ascender, int16_t descender, uint16_t headFlags) {
    headUnitsPerEm_ = headUnitsPerEm;
    ascender_ = ascender;
    descender_ = descender;
    headFlags_ = headFlags;
}

bool FtfFaceData::location(uint32_t index, uint32_t& offset, uint32_t& size) const {
    offset = size = 0;
    size_t entryBytes = longOffsets_ ? 4 : 2;
    size_t entries = loca_.size() / entryBytes;
    // A glyph ends where the next entry starts, so the last entry closes the table and is not a
    // glyph itself.
    if (entries < 2 || index >= entries - 1) return false;
    const uint8_t* p = loca_.data() + size_t(index) * entryBytes;
    // Short entries store half the offset: 0x0010 means byte 32.
    uint64_t pos1 = longOffsets_ ? be32(p) : uint64_t(be16(p)) * 2;
    uint64_t pos2 = longOffsets_ ? be32(p + entryBytes) : uint64_t(be16(p + entryBytes)) * 2;
    uint64_t length = glyphTable_.size();
    if (pos1 >= length) return false;
    if (pos2 > length) pos2 = length;
    if (pos2 < pos1) pos2 = length;
    offset = uint32_t(pos1);
    size = uint32_t(pos2 - pos1);
    // Equal neighbouring entries give size 0, which marks an empty glyph and is not an error.
    return size > 0;
}

uint8_t FtfFaceData::sizeRule(unsigned ppem) const {
    if (ppemRules_.empty()) return 0;
    // Sizes outside the table take the nearest end's rule. Returning here also keeps the
    // subtraction below from wrapping.
    if (ppem <= header_.minPpem) return ppemRules_.front();
    size_t i = ppem - header_.minPpem;
    return i < ppemRules_.size() ? ppemRules_[i] : ppemRules_.back();
}

void FtfFaceData::fittingRules(uint32_t glyphIndex, unsigned xSize, unsigned ySize, uint8_t& xRule,
                               uint8_t& yRule) const {
    xRule = sizeRule(xSize);
    yRule = sizeRule(ySize);
    if (ruleCount_ == 0 || glyphIndex < firstGlyph_ || glyphIndex > lastRuleGlyph_) return;
    uint8_t g = glyphRules_[glyphIndex - firstGlyph_];
    // The low six bits are a size limit; bit 7 tests it against the height and bit 6 against the
    // width, height first. A byte of 0x8C replaces both rules up to ySize 12, while at 13 the size
    // rules stand. The replacements centre flagged points in y (0x05) or in x (0x28).
    unsigned limit = g & 0x3F;
    if ((g & 0x80) && ySize <= limit) {
        xRule = 0x00;
        yRule = 0x05;
    } else if ((g & 0x40) && xSize <= limit) {
        xRule = 0x28;
        yRule = 0x00;
    }
}

int FtfFaceData::attach(FT_Face face) {
    auto head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    if (!head || head->Glyph_Data_Format != kGlyphDataFormat) return kOk;
    // The generic slot has room for one owner, so a face already claimed is refused, including one
    // attached before.
    if (face->generic.finalizer) return kTooManyExtensions;
    auto data = std::make_unique<FtfFaceData>();
    std::vector<uint8_t> bytes;
    int error = loadTable(face, kTagFTFH, bytes);
    if (error) return error;
    error = data->parseHeader(bytes.data(), bytes.size());
    if (error) return error;
    std::vector<uint8_t> loca;
    error = loadTable(face, FT_MAKE_TAG('l', 'o', 'c', 'a'), loca);
    if (error) return error;
    data->setLocations(std::move(loca), head->Index_To_Loc_Format != 0);
    error = loadTable(face, kTagFTFG, bytes);
    if (error) return error;
    data->setGlyphTable(std::move(bytes));
    data->setFaceMetrics(head->Units_Per_EM, face->ascender, face->descender, head->Flags);
    // Nothing can fail from here on. The face now owns the data, and the finalizer has to be set
    // with it or it would never be freed.
    face->generic.data = data.release();
    face->generic.finalizer = finalizeFace;
    return kOk;
}

const FtfFaceData* FtfFaceData::of(FT_Face face) {
    if (!face || face->generic.finalizer != finalizeFace) return nullptr;
    return static_cast<const FtfFaceData*>(face->generic.data);
}

}  // namespace ftf
