#pragma once

#include <cstddef>
#include <cstdint>

#include "cc/ftf/FtfFaceData.h"
#include "cc/ftf/FtfTypes.h"

namespace ftf {

// Decodes the FTFG record chain of one glyph into parts: simple parts as stored, references
// with their transforms composed and their edit blocks applied. Every read is bounded by the
// glyph's byte range; a record that would reach past it gives kInvalidComposite.
class FtfGlyphDecoder {
public:
    // References nest no deeper than this.
    static constexpr int kMaxDepth = 16;
    // Limits on what one glyph may pull in (references can fan out).
    static constexpr size_t kMaxParts = 16384;
    static constexpr size_t kMaxPoints = 1 << 20;

    explicit FtfGlyphDecoder(const FtfFaceData& data) : data_(data) {}

    // Appends the parts of glyph `index` under `transform` to `parts`. On error `parts` is
    // emptied.
    int decode(uint32_t index, const FtfTransform& transform, FtfPartList& parts);

private:
    class Reader;

    int loadRecords(uint32_t index, const FtfTransform& transform, FtfPartList& parts, int depth);
    int readSimplePart(Reader& in, const FtfTransform& transform, FtfPartList& parts);
    int readReference(Reader& in, uint8_t r, const FtfTransform& parent, FtfPartList& parts, int depth);
    int readTransform(Reader& in, FtfTransform& t);
    int readEditBlock(Reader& in, FtfPointEditBlock& block);
    int applyEditBlocks(const FtfPointEditBlock* blocks, size_t count, FtfPartList& parts);
    int applyPointEdits(const FtfPointEditBlock& block, FtfPartList& parts, size_t partIndex);
    bool takePoints(size_t n);

    const FtfFaceData& data_;
    size_t pointsTaken_ = 0;
};

}  // namespace ftf
