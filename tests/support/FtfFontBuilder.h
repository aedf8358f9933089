#pragma once

// Writes minimal TrueType (sfnt) fonts in memory for the glyph tests and benchmarks: head, hhea,
// hmtx, maxp, post (version 2 glyph names), loca, and either glyf outlines (an ordinary
// TrueType font) or the ftf tables FTFH and FTFG (head glyphDataFormat 0x4654).

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ftftest {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// One outline point in font units, y up (TrueType's sense).
struct OutlinePoint {
    int x, y;
    bool onCurve = true;
};
using Contour = std::vector<OutlinePoint>;

// An ftf simple part without anchors holding `contours`, its coordinates at the given width
// (1 or 2 bytes), the design y pointing down as the format has it.
inline Bytes ftfSimplePart(const std::vector<Contour>& contours, bool more = false, int coordBytes = 2) {
    Bytes b;
    size_t n = 0;
    for (const auto& c : contours) n += c.size();
    put8(b, 0x80 | (more ? 0x40 : 0));
    put8(b, 0);
    put16(b, uint32_t(n));
    for (const auto& c : contours)
        for (const auto& p : c) {
            if (coordBytes == 1) {
                put8(b, uint32_t(p.x));
                put8(b, uint32_t(-p.y));
            } else {
                put16(b, uint32_t(p.x));
                put16(b, uint32_t(-p.y));
            }
        }
    for (const auto& c : contours)
        for (size_t i = 0; i < c.size(); ++i) put8(b, (c[i].onCurve ? 1 : 0) | (i + 1 == c.size() ? 0x80 : 0));
    return b;
}

// An axis-aligned rectangle contour (clockwise, y up) from (x0, y0) to (x1, y1).
inline Contour rectangle(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

class FontBuilder {
public:
    struct Glyph {
        std::string name;
        uint16_t advance = 0;
        std::vector<Contour> contours;  // glyf outline (and the default ftf records)
        Bytes ftfRecords;               // FTFG records; empty: none (an empty glyph)
    };

    // Font-wide settings; the defaults make 24 pt at 96 dpi (32 pixels per em) map 32 font units
    // to one pixel and put the ascender at exactly 28 pixels.
    bool ftf = true;
    bool longLoca = false;
    uint16_t unitsPerEm = 1024;
    uint16_t headFlags = 0x000B;
    int16_t ascender = 896;
    int16_t descender = -128;
    // FTFH fields.
    uint32_t ftfVersion = 0x00010000;
    uint32_t ftfNumGlyphs = 0xFFFFFFFF;  // default: the glyph count
    uint16_t ftfUnitsPerEm = 1024;
    uint8_t ftfShift = 10;
    uint8_t widths = 0x22;
    int16_t originX = 0;
    int16_t originY = 896;
    uint8_t minPpem = 32;
    uint8_t maxPpem = 32;
    Bytes ppemRules{0x00};
    uint32_t firstRuleGlyph = 0;
    Bytes glyphRules;
    bool withFtfh = true;
    bool withFtfg = true;

    std::vector<Glyph> glyphs;

    // Adds a glyph whose ftf records are one simple part holding its contours.
    void addOutlineGlyph(const std::string& name, uint16_t advance, std::vector<Contour> contours) {
        Glyph g;
        g.name = name;
        g.advance = advance;
        g.contours = std::move(contours);
        if (!g.contours.empty()) g.ftfRecords = ftfSimplePart(g.contours);
        glyphs.push_back(std::move(g));
    }
    void addRecordGlyph(const std::string& name, uint16_t advance, Bytes records) {
        Glyph g;
        g.name = name;
        g.advance = advance;
        g.ftfRecords = std::move(records);
        glyphs.push_back(std::move(g));
    }

    Bytes ftfhTable() const {
        Bytes b;
        put32(b, ftfVersion);
        put32(b, ftfNumGlyphs == 0xFFFFFFFF ? uint32_t(glyphs.size()) : ftfNumGlyphs);
        put16(b, ftfUnitsPerEm);
        put8(b, ftfShift);
        put8(b, widths);
        put16(b, uint16_t(originX));
        put16(b, uint16_t(originY));
        put8(b, minPpem);
        put8(b, maxPpem);
        b.insert(b.end(), ppemRules.begin(), ppemRules.end());
        put32(b, uint32_t(glyphRules.size()));
        if (!glyphRules.empty()) {
            put32(b, firstRuleGlyph);
            b.insert(b.end(), glyphRules.begin(), glyphRules.end());
        }
        return b;
    }

    // The whole font file. tableOffsets receives where each table starts in it.
    Bytes build(std::map<std::string, std::pair<size_t, size_t>>* tableOffsets = nullptr) const {
        std::map<std::string, Bytes> tables;
        const size_t n = glyphs.size();
        // Glyph data and locations.
        Bytes data, loca;
        std::vector<uint32_t> offsets;
        int16_t xMin = 0, yMin = descender, xMax = int16_t(unitsPerEm), yMax = ascender;
        std::vector<int16_t> lsb(n, 0);
        for (size_t i = 0; i < n; ++i) {
            offsets.push_back(uint32_t(data.size()));
            Bytes g = ftf ? glyphs[i].ftfRecords : glyfRecord(glyphs[i], lsb[i]);
            data.insert(data.end(), g.begin(), g.end());
            while (data.size() % 4) data.push_back(0);
        }
        offsets.push_back(uint32_t(data.size()));
        for (uint32_t o : offsets) {
            if (longLoca)
                put32(loca, o);
            else
                put16(loca, o / 2);
        }
        tables["loca"] = loca;
        if (ftf) {
            if (withFtfg) tables["FTFG"] = data;
            if (withFtfh) tables["FTFH"] = ftfhTable();
        } else {
            tables["glyf"] = data;
            // A one-instruction control program keeps FreeType's native TrueType path (the
            // autohinter takes fonts without any bytecode tables).
            tables["prep"] = Bytes{0x00};
        }
        Bytes head;
        put32(head, 0x00010000);
        put32(head, 0x00010000);
        put32(head, 0);
        put32(head, 0x5F0F3CF5);
        put16(head, headFlags);
        put16(head, unitsPerEm);
        for (int k = 0; k < 16; ++k) put8(head, 0);
        put16(head, uint16_t(xMin));
        put16(head, uint16_t(yMin));
        put16(head, uint16_t(xMax));
        put16(head, uint16_t(yMax));
        put16(head, 0);
        put16(head, 8);
        put16(head, 2);
        put16(head, longLoca ? 1 : 0);
        put16(head, ftf ? 0x4654 : 0);
        tables["head"] = head;
        Bytes hhea;
        put32(hhea, 0x00010000);
        put16(hhea, uint16_t(ascender));
        put16(hhea, uint16_t(descender));
        put16(hhea, 0);
        put16(hhea, unitsPerEm);
        put16(hhea, 0);
        put16(hhea, 0);
        put16(hhea, unitsPerEm);
        put16(hhea, 1);
        put16(hhea, 0);
        for (int k = 0; k < 5; ++k) put16(hhea, 0);
        put16(hhea, 0);
        put16(hhea, uint16_t(n));
        tables["hhea"] = hhea;
        Bytes hmtx;
        for (size_t i = 0; i < n; ++i) {
            put16(hmtx, glyphs[i].advance);
            put16(hmtx, uint16_t(lsb[i]));
        }
        tables["hmtx"] = hmtx;
        Bytes maxp;
        put32(maxp, 0x00010000);
        put16(maxp, uint16_t(n));
        put16(maxp, 512);  // points
        put16(maxp, 64);   // contours
        put16(maxp, 0);
        put16(maxp, 0);
        put16(maxp, 2);   // zones
        put16(maxp, 0);   // twilight points
        put16(maxp, 0);   // storage
        put16(maxp, 0);   // function defs
        put16(maxp, 0);   // instruction defs
        put16(maxp, 64);  // stack elements
        put16(maxp, 0);   // size of instructions
        put16(maxp, 0);
        put16(maxp, 0);
        tables["maxp"] = maxp;
        Bytes post;
        put32(post, 0x00020000);
        for (int k = 0; k < 7; ++k) put32(post, 0);
        put16(post, uint16_t(n));
        Bytes names;
        uint16_t next = 258;
        for (size_t i = 0; i < n; ++i) {
            if (glyphs[i].name == ".notdef") {
                put16(post, 0);
                continue;
            }
            put16(post, next++);
            put8(names, uint32_t(glyphs[i].name.size()));
            names.insert(names.end(), glyphs[i].name.begin(), glyphs[i].name.end());
        }
        post.insert(post.end(), names.begin(), names.end());
        tables["post"] = post;

        // The table directory, tables sorted by tag, each 4-byte aligned.
        Bytes file;
        const uint16_t count = uint16_t(tables.size());
        put32(file, 0x00010000);
        put16(file, count);
        uint16_t searchRange = 16, selector = 0;
        while (searchRange * 2 <= count * 16) {
            searchRange *= 2;
            ++selector;
        }
        put16(file, searchRange);
        put16(file, selector);
        put16(file, uint16_t(count * 16 - searchRange));
        size_t offset = 12 + 16 * size_t(count);
        Bytes body;
        for (const auto& [tag, bytes] : tables) {
            for (char c : tag) put8(file, uint8_t(c));
            put32(file, 0);
            put32(file, uint32_t(offset + body.size()));
            put32(file, uint32_t(bytes.size()));
            if (tableOffsets) (*tableOffsets)[tag] = {offset + body.size(), bytes.size()};
            body.insert(body.end(), bytes.begin(), bytes.end());
            while (body.size() % 4) body.push_back(0);
        }
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }

private:
    // A TrueType simple glyph of the contours (flags without repeats, 16-bit deltas).
    static Bytes glyfRecord(const Glyph& g, int16_t& lsb) {
        Bytes b;
        if (g.contours.empty()) return b;
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
        for (const auto& c : g.contours)
            for (const auto& p : c) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        lsb = int16_t(x0);
        put16(b, uint16_t(g.contours.size()));
        put16(b, uint16_t(x0));
        put16(b, uint16_t(y0));
        put16(b, uint16_t(x1));
        put16(b, uint16_t(y1));
        uint32_t end = 0;
        for (const auto& c : g.contours) {
            end += uint32_t(c.size());
            put16(b, end - 1);
        }
        put16(b, 0);
        for (const auto& c : g.contours)
            for (const auto& p : c) put8(b, p.onCurve ? 1 : 0);
        int last = 0;
        for (const auto& c : g.contours)
            for (const auto& p : c) {
                put16(b, uint16_t(p.x - last));
                last = p.x;
            }
        last = 0;
        for (const auto& c : g.contours)
            for (const auto& p : c) {
                put16(b, uint16_t(p.y - last));
                last = p.y;
            }
        return b;
    }
};

}  // namespace ftftest
