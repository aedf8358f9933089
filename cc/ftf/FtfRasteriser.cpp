/*
 * Makes a FreeType outline glyph from an ftf glyph. loadGlyph() checks the face and index and
 * calls buildOutline(), which decodes the parts, scales them in place, fits them to pixels unless
 * the load is unscaled, and flattens them into one list of points and contour ends. The order
 * matters: fitting expects scaled coordinates and outline points that are still relative to their
 * anchors, and emitOutline() then adds the anchors.
 */
#include "cc/ftf/FtfRasteriser.h"

#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include "cc/ftf/FtfGlyphDecoder.h"

namespace ftf {

namespace {

int32_t narrow(int64_t v) { return int32_t(v); }

// Both helpers work in 1/64 pixel. For 70, centre() gives 96, the middle of that pixel, and grid()
// gives 64, the nearest edge; centre() takes -10 to -32.
int32_t centre(int32_t v) { return int32_t((uint32_t(v) & ~63u) + 32u); }
int32_t grid(int32_t v) { return int32_t((uint32_t(v) + 32u) & ~63u); }

// Applies the x (or y) rule to one coordinate: `forced` is whether the rule's top bits force
// centring for this kind of point; otherwise flagged points follow the rule's mode.
int32_t fit(int32_t v, bool forced, bool flagged, bool enabled, unsigned mode) {
    if (forced) return centre(v);
    if (flagged && enabled) {
        if (mode == 1) return centre(v);
        if (mode == 2) return grid(v);
    }
    // Modes 0 and 3 leave even flagged points where scaling put them.
    return v;
}

}  // namespace

FtfScaling FtfRasteriser::scalingFor(FT_Face face, const FtfFaceData& data, FT_Int32 loadFlags) {
    FtfScaling s;
    if ((loadFlags & FT_LOAD_NO_SCALE) || !face->size) {
        s.noScale = true;
        // The size is chosen so that the factor 64 in scaleParts() cancels out and the result is
        // in font units: 1024 units give 16, and 16 * 64 / 1024 is 1.
        s.xSize = s.ySize = uint16_t(data.headUnitsPerEm() >> 6);
        s.ascender = data.ascender();
        return s;
    }
    const FT_Size_Metrics& m = face->size->metrics;
    s.xSize = m.x_ppem;
    s.ySize = m.y_ppem;
    // The ascender as the TrueType driver sizes it: with head flags bit 3 the scale comes from
    // the whole pixel size and the result is rounded, otherwise the ceiling of the exact scale.
    FT_Long ascender;
    if (data.headFlags() & 8) {
        FT_Fixed yScale = FT_DivFix(FT_Long(m.y_ppem) * 64, data.headUnitsPerEm());
        ascender = (FT_MulFix(data.ascender(), yScale) + 32) & ~FT_Long(63);
    } else {
        ascender = (FT_MulFix(data.ascender(), m.y_scale) + 63) & ~FT_Long(63);
    }
    s.ascender = int32_t(ascender & ~FT_Long(63));
    return s;
}

void FtfRasteriser::scaleParts(const FtfFaceData& data, const FtfScaling& scaling, FtfPartList& parts) {
    const int shift = data.header().shift;
    const int64_t xs = scaling.xSize, ys = scaling.ySize;
    FtfTransform base;
    // Products with this matrix are 1/64 pixels once shifted down. At 12 pixels and shift 11, x =
    // 1024 gives 768 * 1024 >> 11 = 384, which is 6 pixels.
    base.xx = narrow(xs * 64);
    // Stored y grows downwards while FreeType outlines grow upwards, hence the sign; the ascender
    // in dy puts the origin back.
    base.yy = narrow(-(ys * 64));
    base.dx = narrow(int64_t(data.header().originX) * 64 * xs);
    // The ascender is already in 1/64 pixel, so it is raised by the shift that the loop below
    // takes off again.
    base.dy = narrow(int64_t(scaling.ascender) * (int64_t(1) << shift) - int64_t(data.header().originY) * 64 * ys);
    base.scale = 64;
    for (FtfPart& part : parts) {
        // The composed transform replaces the part's own, so running this twice on the same parts
        // would scale them twice.
        part.transform = composeTransform(base, part.transform);
        const FtfTransform& t = part.transform;
        const uint32_t a = part.anchorCount;
        // With anchors, only these take the full matrix and offset. Without them the outline
        // points are positions themselves and are treated the same way.
        const uint32_t positioned = a > 0 ? a : a + part.pointCount;
        for (uint32_t i = 0; i < positioned; ++i) {
            FtfPoint& p = part.points[i];
            int64_t x = (int64_t(t.xx) * p.x + int64_t(t.xy) * p.y + t.dx) >> shift;
            int64_t y = (int64_t(t.yx) * p.x + int64_t(t.yy) * p.y + t.dy) >> shift;
            p.x = narrow(x);
            p.y = narrow(y);
        }
        if (a > 0) {
            for (uint32_t i = a; i < a + part.pointCount; ++i) {
                FtfPoint& p = part.points[i];
                // These are distances from an anchor, so no offset is added. The part's scale,
                // with 64 as one, supplies the factor that xx carries for anchors.
                p.x = narrow((xs * p.x * t.scale) >> shift);
                p.y = narrow((-(ys * t.scale * p.y)) >> shift);
            }
        }
    }
}

void FtfRasteriser::fitToPixels(const FtfFaceData& data, uint32_t glyphIndex, const FtfScaling& scaling,
                                FtfPartList& parts) {
    uint8_t xr, yr;
    data.fittingRules(glyphIndex, scaling.xSize, scaling.ySize, xr, yr);
    // A top value of 1 forces centring on anchors, and 2 on anchors and outline points alike,
    // whatever their flags say.
    const unsigned xTop = xr >> 6, yTop = yr >> 6;
    // The x rule keeps its switch in bit 5 and its mode in bits 3 and 4; the y rule uses bit 2 and
    // bits 0 and 1.
    const bool xOn = xr & 0x20, yOn = yr & 0x04;
    const unsigned xMode = (xr >> 3) & 3, yMode = yr & 3;
    for (FtfPart& part : parts) {
        const uint32_t a = part.anchorCount;
        for (uint32_t i = 0; i < a; ++i) {
            const uint8_t f = part.flags[i];
            FtfPoint& p = part.points[i];
            p.x = fit(p.x, xTop == 1 || xTop == 2, f & 1, xOn, xMode);
            p.y = fit(p.y, yTop == 1 || yTop == 2, f & 2, yOn, yMode);
        }
        // Outline points that stand alone are not fitted and stay as scaled.
        if (a == 0) continue;
        for (uint32_t j = 0; j < part.pointCount; ++j) {
            // The anchor's flags decide here, because an outline point's own low bits become its
            // outline tag in emitOutline().
            const uint8_t f = part.flags[part.anchorIndex[j]];
            FtfPoint& p = part.points[a + j];
            p.x = fit(p.x, xTop == 2, f & 1, xOn, xMode);
            p.y = fit(p.y, yTop == 2, f & 2, yOn, yMode);
        }
    }
}

void FtfRasteriser::emitOutline(const FtfPartList& parts, FtfOutline& outline) {
    for (const FtfPart& part : parts) {
        if (part.transform.scale == 0) continue;
        const uint32_t a = part.anchorCount, n = part.pointCount;
        for (uint32_t j = 0; j < n; ++j) {
            // Mirroring leaves coordinates alone and reverses the order of the points, and with it
            // the direction of the contour.
            const uint32_t pos = part.mirror ? n - 1 - j : j;
            FtfPoint p = part.points[a + pos];
            if (a > 0) {
                const FtfPoint& anchor = part.points[part.anchorIndex[pos]];
                // Added as unsigned so that an overflow wraps instead of being undefined.
                p.x = int32_t(uint32_t(p.x) + uint32_t(anchor.x));
                p.y = int32_t(uint32_t(p.y) + uint32_t(anchor.y));
            }
            uint8_t flag = part.flags[a + pos];
            // The last point closes a contour even if its flag does not say so; otherwise the part
            // would run on into the next one.
            if (j == n - 1) flag |= 0x80;
            // Recorded before the point is pushed, so the size is this point's own index, as
            // FreeType's contour array expects.
            if (flag & 0x80) outline.contourEnds.push_back(uint32_t(outline.points.size()));
            outline.points.push_back(p);
            outline.tags.push_back(flag & 3);
        }
    }
}

int FtfRasteriser::buildOutline(FT_Face face, const FtfFaceData& data, FT_UInt index, FT_Int32 loadFlags,
                                FtfOutline& outline) {
    outline = FtfOutline();
    uint32_t offset, size;
    if (!data.location(index, offset, size)) return kOk;
    FtfPartList parts;
    FtfGlyphDecoder decoder(data);
    int error = decoder.decode(index, FtfTransform(), parts);
    if (error) return error;
    FtfScaling scaling = scalingFor(face, data, loadFlags);
    scaleParts(data, scaling, parts);
    if (!scaling.noScale) fitToPixels(data, index, scaling, parts);
    emitOutline(parts, outline);
    return kOk;
}

int FtfRasteriser::loadGlyph(FT_Face face, FT_UInt index, FT_Int32 loadFlags, FT_Glyph* glyph) {
    *glyph = nullptr;
    const FtfFaceData* data = FtfFaceData::of(face);
    if (!data) return FT_Err_Invalid_Face_Handle;
    if (FT_Long(index) >= face->num_glyphs) return FT_Err_Invalid_Argument;
    FtfOutline built;
    int error = buildOutline(face, *data, index, loadFlags, built);
    if (error) return error;
    const size_t nPoints = built.points.size(), nContours = built.contourEnds.size();
    // FreeType keeps these counts in 16 bits, so they are checked before being narrowed.
    if (nPoints > FT_OUTLINE_POINTS_MAX || nContours > FT_OUTLINE_CONTOURS_MAX) return FT_Err_Array_Too_Large;

    FT_Glyph made = nullptr;
    error = FT_New_Glyph(face->glyph->library, FT_GLYPH_FORMAT_OUTLINE, &made);
    if (error) return error;
    auto og = reinterpret_cast<FT_OutlineGlyph>(made);
    error = FT_Outline_New(face->glyph->library, FT_UInt(nPoints), FT_Int(nContours), &og->outline);
    if (error) {
        // The glyph is not yet handed to the caller, so it has to be released here.
        FT_Done_Glyph(made);
        return error;
    }
    for (size_t i = 0; i < nPoints; ++i) {
        og->outline.points[i].x = built.points[i].x;
        og->outline.points[i].y = built.points[i].y;
        og->outline.tags[i] = char(built.tags[i]);
    }
    for (size_t c = 0; c < nContours; ++c) og->outline.contours[c] = short(built.contourEnds[c]);
    if (face->size && face->size->metrics.y_ppem < 24) og->outline.flags |= FT_OUTLINE_HIGH_PRECISION;

    // The advance of the second phantom point, in 16.16.
    FT_Fixed advance = 0;
    // Asked for in font units and scaled below with the same whole pixel size as the outline. If
    // it cannot be had, the glyph is still returned.
    if (FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &advance) == 0 && data->headUnitsPerEm()) {
        FtfScaling scaling = scalingFor(face, *data, loadFlags);
        // At 12 pixels, 1024 of 2048 units give 384, or 6 pixels; the factor 1024 then turns 26.6
        // into 16.16.
        int64_t pp2 = int64_t(scaling.xSize) * 64 * advance / data->headUnitsPerEm();
        made->advance.x = FT_Pos(pp2 * 1024);
    }
    *glyph = made;
    return kOk;
}

}  // namespace ftf
