#pragma once

#include <cstdint>
#include <vector>

// Data of the ftf glyph format: the header of the FTFH table and the parts a glyph's record
// chain decodes into. Coordinates are 32-bit; matrix entries and scales are 26.6.
namespace ftf {

// Result codes, the font engine's own error numbers.
enum FtfError : int {
    kOk = 0,
    kInvalidVersion = 0x04,
    kInvalidTable = 0x08,
    kArrayTooLarge = 0x0A,
    kInvalidGlyphIndex = 0x10,
    kInvalidGlyphFormat = 0x12,
    kInvalidOutline = 0x14,
    kInvalidComposite = 0x15,
    kTooManyExtensions = 0x31,
    kOutOfMemory = 0x40,
    kInvalidStreamOperation = 0x55,
    kTableMissing = 0x8E,
    kInvalidPpem = 0x97,
};

constexpr uint32_t kTagFTFH = 0x46544648;
constexpr uint32_t kTagFTFG = 0x46544647;
constexpr uint16_t kGlyphDataFormat = 0x4654;
constexpr uint32_t kVersion = 0x00010000;

// The ten fixed fields of FTFH.
struct FtfHeader {
    uint32_t version = 0;
    uint32_t numGlyphs = 0;
    uint16_t unitsPerEm = 0;
    uint8_t shift = 0;
    uint8_t widths = 0;
    int16_t originX = 0;
    int16_t originY = 0;
    uint8_t minPpem = 0;
    uint8_t maxPpem = 0;
};

struct FtfTransform {
    int32_t xx = 64, yx = 0, xy = 0, yy = 64;
    int32_t dx = 0, dy = 0;  // font units x 64
    int32_t scale = 64;
    uint8_t mask = 0;
};

struct FtfPoint {
    int32_t x = 0, y = 0;
};

// A contour, optionally hung on anchors. flags and points hold the anchors first, then the
// outline points; anchorIndex has one entry per outline point when the part has anchors.
struct FtfPart {
    FtfTransform transform;
    bool mirror = false;
    uint32_t anchorCount = 0;
    uint32_t pointCount = 0;
    std::vector<uint8_t> anchorIndex;
    std::vector<uint8_t> flags;
    std::vector<FtfPoint> points;
};

using FtfPartList = std::vector<FtfPart>;

struct FtfPointEdit {
    uint8_t p0 = 0;
    uint16_t pointIndex = 0;
    int32_t dx = 0, dy = 0;  // font units
};

struct FtfPointEditBlock {
    uint8_t e0 = 0;
    uint8_t e1 = 0;
    uint16_t partIndex = 0;
    FtfTransform transform;
    FtfPointEdit edits[7];
};

// C := P o C, every product shifted right by 6 on its own.
FtfTransform composeTransform(const FtfTransform& p, const FtfTransform& c);

}  // namespace ftf
