/*
 * Turns a glyph's byte stream into a flat list of parts with points, flags and a transform.
 * loadRecords() walks the record chain and hands over to readSimplePart() or readReference(); a
 * reference recurses into loadRecords() with the composed transform, edits the parts it gets back
 * in a list of its own and then appends them to the caller's. Matrix and scale values are fixed
 * point with 64 as one, and offsets are units times 64. The point budget is shared by all levels
 * of the recursion and is reset in decode(), which makes that the entry point.
 */
#include "cc/ftf/FtfGlyphDecoder.h"

#include <utility>
#include <vector>

namespace ftf {

// The result applies c first and then p. Shifting each product by 6 keeps 64 as one: 128 (2.0)
// times 96 (1.5) gives 192 (3.0).
FtfTransform composeTransform(const FtfTransform& p, const FtfTransform& c) {
    auto mul = [](int32_t a, int32_t b) { return (int64_t(a) * int64_t(b)) >> 6; };
    FtfTransform r;
    r.xx = int32_t(mul(p.xx, c.xx) + mul(p.xy, c.yx));
    r.yx = int32_t(mul(p.yx, c.xx) + mul(p.yy, c.yx));
    r.xy = int32_t(mul(p.xx, c.xy) + mul(p.xy, c.yy));
    r.yy = int32_t(mul(p.yx, c.xy) + mul(p.yy, c.yy));
    // The inner offset goes through the outer matrix before the outer offset is added.
    r.dx = int32_t(mul(p.xx, c.dx) + mul(p.xy, c.dy) + p.dx);
    r.dy = int32_t(mul(p.yx, c.dx) + mul(p.yy, c.dy) + p.dy);
    r.scale = int32_t(mul(p.scale, c.scale));
    // Masks are not merged; c's wins. That is why applyEditBlocks() copies the part's mask into
    // its operand first.
    r.mask = c.mask;
    return r;
}

// Big-endian reads within one glyph's byte range.
class FtfGlyphDecoder::Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), left_(n) {}
    // A read that does not fit returns false and moves nothing, so the position and left_ stay in
    // step.
    bool u8(uint8_t& v) {
        if (left_ < 1) return false;
        v = *p_++;
        --left_;
        return true;
    }
    bool u16(uint16_t& v) {
        if (left_ < 2) return false;
        v = uint16_t((p_[0] << 8) | p_[1]);
        p_ += 2;
        left_ -= 2;
        return true;
    }
    // A signed value of 1 or 2 bytes, sign-extended.
    bool value(int width, int32_t& v) {
        if (width == 1) {
            uint8_t b;
            if (!u8(b)) return false;
            v = int8_t(b);
            return true;
        }
        uint16_t w;
        if (!u16(w)) return false;
        v = int16_t(w);
        return true;
    }
    size_t left() const { return left_; }

private:
    const uint8_t* p_;
    size_t left_;
};

bool FtfGlyphDecoder::takePoints(size_t n) {
    // Subtracting avoids the wrap that adding a huge n could cause. pointsTaken_ never passes
    // kMaxPoints, so the difference cannot go below zero.
    if (n > kMaxPoints - pointsTaken_) return false;
    pointsTaken_ += n;
    return true;
}

int FtfGlyphDecoder::decode(uint32_t index, const FtfTransform& transform, FtfPartList& parts) {
    pointsTaken_ = 0;
    int error = loadRecords(index, transform, parts, 0);
    // Parts may have been appended before the failure. Clearing also drops whatever the caller
    // already had in the list.
    if (error) parts.clear();
    return error;
}

int FtfGlyphDecoder::loadRecords(uint32_t index, const FtfTransform& transform, FtfPartList& parts, int depth) {
    if (index >= data_.header().numGlyphs) return kInvalidGlyphIndex;
    uint32_t offset, size;
    // A glyph without bytes is valid and adds no parts, also when it is reached through a
    // reference.
    if (!data_.location(index, offset, size)) return kOk;
    Reader in(data_.glyphTable().data() + offset, size);
    for (;;) {
        uint8_t r;
        if (!in.u8(r)) return kInvalidComposite;
        // Bit 7 picks the kind of record and bit 6 says that another follows: 0xC0 is a simple
        // part with a successor, 0x02 a final reference with a two-byte glyph index.
        int error = (r & 0x80) ? readSimplePart(in, transform, parts) : readReference(in, r, transform, parts, depth);
        if (error) return error;
        if (!(r & 0x40)) return kOk;
    }
}

int FtfGlyphDecoder::readSimplePart(Reader& in, const FtfTransform& transform, FtfPartList& parts) {
    uint8_t a;
    uint16_t n;
    if (!in.u8(a) || !in.u16(n)) return kInvalidComposite;
    size_t total = size_t(a) + n;
    int wc = data_.coordWidth();
    // A point takes two coordinates and a flag byte, and outline points one more byte for their
    // anchor when the part has anchors. With a = 2, n = 5 and two-byte coordinates that is 7 * 5 +
    // 5 = 40. Checking it here lets the reads below ignore their results and comes before any
    // memory is taken.
    size_t need = total * (2 * size_t(wc) + 1) + ((a > 0 && n > 0) ? n : 0);
    if (in.left() < need) return kInvalidComposite;
    if (parts.size() >= kMaxParts || !takePoints(total)) return kInvalidComposite;
    FtfPart part;
    part.anchorCount = a;
    part.pointCount = n;
    part.points.resize(total);
    part.flags.resize(total);
    // Anchors come first and outline points after them, in points as in flags.
    for (auto& pt : part.points) {
        in.value(wc, pt.x);
        in.value(wc, pt.y);
    }
    for (auto& f : part.flags) in.u8(f);
    // anchorIndex covers outline points alone, so its entry k belongs to point a + k. It stays
    // empty without anchors, and later code has to test anchorCount before reading it.
    if (a > 0 && n > 0) {
        part.anchorIndex.resize(n);
        for (auto& ai : part.anchorIndex) {
            in.u8(ai);
            // An outline point hung on an anchor the part does not have.
            if (ai >= a) return kInvalidComposite;
        }
    }
    part.transform = transform;
    parts.push_back(std::move(part));
    return kOk;
}

int FtfGlyphDecoder::readTransform(Reader& in, FtfTransform& t) {
    t = FtfTransform();
    if (!in.u8(t.mask)) return kInvalidComposite;
    int wm = data_.matrixWidth(), wc = data_.coordWidth();
    int32_t* fields[7] = {&t.xx, &t.yx, &t.xy, &t.yy, &t.dx, &t.dy, &t.scale};
    for (int bit = 0; bit < 7; ++bit) {
        if (!(t.mask & (1 << bit))) continue;
        // Bits 4 and 5 are the offsets and use the coordinate width. A mask of 0x11 reads xx and
        // then dx; fields whose bit is clear keep their defaults.
        if (!in.value((bit == 4 || bit == 5) ? wc : wm, *fields[bit])) return kInvalidComposite;
    }
    // Stored offsets are whole units; the factor matches them to matrix products, where 64 is one.
    t.dx *= 64;
    t.dy *= 64;
    return kOk;
}

int FtfGlyphDecoder::readEditBlock(Reader& in, FtfPointEditBlock& block) {
    block = FtfPointEditBlock();
    if (!in.u8(block.e0)) return kInvalidComposite;
    // The part index is six bits, with a higher byte added when bit 6 is set: 0x43 followed by
    // 0x01 gives 0x0103. Bit 7 tells readReference() that another block follows.
    block.partIndex = block.e0 & 0x3F;
    if (block.e0 & 0x40) {
        uint8_t hi;
        if (!in.u8(hi)) return kInvalidComposite;
        block.partIndex = uint16_t((hi << 8) | (block.e0 & 0x3F));
    }
    if (!in.u8(block.e1)) return kInvalidComposite;
    int wm = data_.matrixWidth(), wc = data_.coordWidth();
    FtfTransform& t = block.transform;
    bool ok = true;
    // The top three bits choose one field, or a whole transform for 7. The values 0 and 1 store
    // nothing, and applyEditBlocks() composes from 2 upwards to match.
    switch (block.e1 >> 5) {
        case 2:
            ok = in.value(wm, t.xx);
            break;
        case 3:
            ok = in.value(wm, t.yy);
            break;
        case 4:
            ok = in.value(wc, t.dx);
            t.dx *= 64;
            break;
        case 5:
            ok = in.value(wc, t.dy);
            t.dy *= 64;
            break;
        case 6:
            ok = in.value(wm, t.scale);
            break;
        case 7:
            if (readTransform(in, t)) return kInvalidComposite;
            break;
        default:
            break;
    }
    if (!ok) return kInvalidComposite;
    for (int k = 0; k < (block.e1 & 7); ++k) {
        FtfPointEdit& e = block.edits[k];
        if (!in.u8(e.p0)) return kInvalidComposite;
        // The high half of p0 is the operation and the low half the point index, which bit 3 of e1
        // extends by a byte: 0x95 followed by 0x02 moves point 0x0205 in x.
        e.pointIndex = e.p0 & 0x0F;
        if (block.e1 & 0x08) {
            uint8_t hi;
            if (!in.u8(hi)) return kInvalidComposite;
            e.pointIndex = uint16_t((hi << 8) | (e.p0 & 0x0F));
        }
        // Operations below 0x80 have no operand. Of the others, three store a single value and the
        // rest store x and y.
        if (e.p0 >= 0x80) {
            uint8_t kind = e.p0 & 0xF0;
            if (kind == 0x90) {
                ok = in.value(wc, e.dx);
            } else if (kind == 0xA0) {
                ok = in.value(wc, e.dy);
            } else if (kind == 0xB0) {
                ok = in.value(wc, e.dx);
                e.dy = e.dx;
            } else {
                ok = in.value(wc, e.dx) && in.value(wc, e.dy);
            }
            if (!ok) return kInvalidComposite;
        }
    }
    return kOk;
}

int FtfGlyphDecoder::readReference(Reader& in, uint8_t r, const FtfTransform& parent, FtfPartList& parts, int depth) {
    uint32_t glyph = 0;
    for (int k = 0; k < (r & 7); ++k) {
        uint8_t b;
        if (!in.u8(b)) return kInvalidComposite;
        // Indices of 5 to 7 bytes keep their low 32 bits and are then out of range anyway.
        glyph = (glyph << 8) | b;
        // A fifth byte pins the index to the largest value, which is never below numGlyphs, so
        // loadRecords() rejects it.
        if (k >= 4) glyph = 0xFFFFFFFFu;
    }
    FtfTransform child;
    if (readTransform(in, child)) return kInvalidComposite;
    // The blocks precede the next record in the stream, so they are read now, but they can be
    // applied only once the referenced parts exist.
    std::vector<FtfPointEditBlock> blocks;
    if (child.mask & 0x80) {
        for (;;) {
            if (blocks.size() >= 0xFFFF) return kInvalidComposite;
            if (blocks.size() == blocks.capacity()) blocks.reserve(blocks.size() + 4);
            blocks.emplace_back();
            if (readEditBlock(in, blocks.back())) return kInvalidComposite;
            if (!(blocks.back().e0 & 0x80)) break;
        }
    }
    child = composeTransform(parent, child);
    // This stops a glyph that refers to itself, directly or through others. The top level is depth
    // 0, so 16 nested references pass and a 17th fails.
    if (depth + 1 > kMaxDepth) return kInvalidComposite;
    // In a list of its own, part indices count from this reference's first part, and edits cannot
    // reach parts decoded earlier.
    FtfPartList local;
    int error = loadRecords(glyph, child, local, depth + 1);
    if (error) return error;
    error = applyEditBlocks(blocks.data(), blocks.size(), local);
    if (error) return error;
    if (parts.size() + local.size() > kMaxParts) return kInvalidComposite;
    for (auto& part : local) parts.push_back(std::move(part));
    return kOk;
}

int FtfGlyphDecoder::applyEditBlocks(const FtfPointEditBlock* blocks, size_t count, FtfPartList& parts) {
    for (size_t b = 0; b < count; ++b) {
        const FtfPointEditBlock& block = blocks[b];
        // A block for a part that is not there is skipped. Its bytes were already consumed, so the
        // stream stays in step.
        if (block.partIndex >= parts.size()) continue;
        FtfPart& part = parts[block.partIndex];
        // Toggled, not set: two nested references that both mirror a part cancel out.
        if (block.e1 & 0x10) part.mirror = !part.mirror;
        if ((block.e1 >> 5) >= 2) {
            FtfTransform t = block.transform;
            t.mask = part.transform.mask;
            // The block's transform is the inner operand, so it acts on the stored points before
            // the transform the part already has.
            part.transform = composeTransform(part.transform, t);
        }
        int error = applyPointEdits(block, parts, block.partIndex);
        if (error) return error;
    }
    return kOk;
}

int FtfGlyphDecoder::applyPointEdits(const FtfPointEditBlock& block, FtfPartList& parts, size_t partIndex) {
    for (int k = 0; k < (block.e1 & 7); ++k) {
        FtfPart& part = parts[partIndex];
        const FtfPointEdit& e = block.edits[k];
        // Read again for each edit, because an insertion changes the count and moves the points
        // after it up by one.
        const uint32_t i = e.pointIndex, a = part.anchorCount, n = part.pointCount;
        const bool outline = i >= a && i < a + n;
        if (e.p0 < 0x40) {
            if (!outline || n <= 1) continue;
            // The point collapses onto its predecessor, or the first outline point onto its
            // successor. Nothing is removed, so the indices of later edits still hold.
            uint32_t src = (i == a) ? i + 1 : i - 1;
            part.flags[i] = part.flags[src];
            part.points[i] = part.points[src];
            if (a > 0) part.anchorIndex[i - a] = part.anchorIndex[src - a];
        } else if (e.p0 < 0x80) {
            // Bit 4 of p0 becomes the whole flag byte: 0x53 stores 1 and 0x43 stores 0.
            if (i < a + n) part.flags[i] = (e.p0 >> 4) & 1;
        } else if (e.p0 < 0xC0) {
            if (i < a + n) {
                // Anchors can be moved too, and take along the outline points hung on them, which
                // are stored relative to their anchor.
                part.points[i].x += e.dx;
                part.points[i].y += e.dy;
            }
        } else {
            if (!outline) continue;
            // The whole rebuilt part is charged, not just the new point, which bounds the copying
            // that repeated insertions can cause.
            if (!takePoints(size_t(a) + n + 1)) return kInvalidComposite;
            FtfPart grown;
            grown.transform = part.transform;
            grown.mirror = part.mirror;
            grown.anchorCount = a;
            grown.pointCount = n + 1;
            grown.points.assign(part.points.begin(), part.points.begin() + i + 1);
            grown.points.push_back(FtfPoint{e.dx, e.dy});
            grown.points.insert(grown.points.end(), part.points.begin() + i + 1, part.points.end());
            grown.flags.assign(part.flags.begin(), part.flags.begin() + i + 1);
            grown.flags.push_back(uint8_t((e.p0 >> 4) & 1));
            grown.flags.insert(grown.flags.end(), part.flags.begin() + i + 1, part.flags.end());
            if (a > 0) {
                const uint32_t pos = i - a;
                uint8_t anchor;
                // With bit 5 set the new point shares the anchor of the point before it. Otherwise
                // it takes the anchor of the point after it, going round to the first outline
                // point at the end.
                if (e.p0 & 0x20)
                    anchor = part.anchorIndex[pos];
                else if (pos + 1 < n)
                    anchor = part.anchorIndex[pos + 1];
                else
                    anchor = part.anchorIndex[0];
                grown.anchorIndex.assign(part.anchorIndex.begin(), part.anchorIndex.begin() + pos + 1);
                grown.anchorIndex.push_back(anchor);
                grown.anchorIndex.insert(grown.anchorIndex.end(), part.anchorIndex.begin() + pos + 1,
                                         part.anchorIndex.end());
            }
            part = std::move(grown);
        }
    }
    return kOk;
}

}  // namespace ftf
