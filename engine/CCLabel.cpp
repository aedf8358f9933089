/*
 * Renders a text with FreeType into white RGBA pixels and shows them as the label's sprite
 * texture. updateTexture decodes the UTF-8, maps characters to glyphs line by line, measures the
 * lines, sizes the picture and then draws each glyph at a pen position. It reads the label's
 * members, so they must be set before it runs. FreeType is opened and closed within each call.
 */
#include "engine/CCLabel.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/CCImage.h"
#include "engine/CCLog.h"
#include "engine/CCTexture2D.h"

namespace cocos2d {

namespace {

const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Code points of UTF-8 text; a malformed byte becomes U+FFFD.
std::vector<char32_t> decodeUtf8(const std::string& s) {
    std::vector<char32_t> out;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        char32_t cp;
        if (c < 0x80) {
            extra = 0, cp = c;
        } else if ((c >> 5) == 6) {
            extra = 1, cp = c & 0x1F;
        } else if ((c >> 4) == 14) {
            extra = 2, cp = c & 0x0F;
        } else if ((c >> 3) == 30) {
            extra = 3, cp = c & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the string, so a sequence cut off at the end
        // counts as malformed.
        bool ok = i + extra < n;
        for (size_t k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only the lead byte is skipped, so C3 41 gives U+FFFD and then the letter A.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

}  // namespace

std::string Label::systemFontPath(const std::string& font) {
    struct stat st;
    // Only a regular file counts, so a directory or a name that matches no file falls back to the
    // system font.
    if (!font.empty() && stat(font.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return font;
    return kSystemFont;
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    auto* label = new Label();
    label->_text = text;
    label->_font = font;
    label->_fontSize = fontSize;
    label->_dimensions = dimensions;
    label->_hAlignment = hAlignment;
    label->_vAlignment = vAlignment;
    label->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The result is ignored: with no usable font the label still comes back, without a text image.
    label->updateTexture();
    label->autorelease();
    return label;
}

Label::~Label() {
    if (_image) _image->release();
}

void Label::setString(const std::string& text) {
    if (text == _text) return;
    _text = text;
    updateTexture();
}

bool Label::updateTexture() {
    const std::string path = systemFontPath(_font);
    // Rounds to the nearest pixel and clamps: 12.5 gives 13, and 0 gives 1.
    const int pixelSize = std::max(1, std::min(1024, static_cast<int>(std::lround(_fontSize))));
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        log("Label: FreeType could not start");
        return false;
    }
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) {
        log("Label: could not open the font %s", path.c_str());
        // The face can be open even when setting the size failed, so it is closed before the
        // library. The label keeps its earlier picture.
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        return false;
    }
    // FreeType gives these metrics in 1/64 pixel, so 1216 becomes 19.
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int lineHeight = std::max(1, int(face->size->metrics.height >> 6));

    // Lines of glyph indices and their advances in whole pixels.
    std::vector<std::vector<FT_UInt>> lines(1);
    char32_t missing = 0;
    for (char32_t cp : decodeUtf8(_text)) {
        if (cp == '\n') {
            lines.emplace_back();
            continue;
        }
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        if (glyph == 0 && !missing) missing = cp;
        lines.back().push_back(glyph);
    }
    // Characters the font lacks show as its missing-glyph box.
    if (missing) log("Label: %s has no glyph for U+%04X", path.c_str(), unsigned(missing));
    std::vector<int> lineWidths;
    int textWidth = 0;
    for (const auto& line : lines) {
        long w = 0;
        for (FT_UInt g : line) {
            FT_Fixed advance = 0;
            FT_Get_Advance(face, g, FT_LOAD_DEFAULT, &advance);
            // Advances from this call are in 1/65536 pixel, unlike the 1/64 units of the glyph
            // slot used when drawing.
            w += advance >> 16;
        }
        lineWidths.push_back(int(std::min<long>(w, 1 << 14)));
        textWidth = std::max(textWidth, lineWidths.back());
    }
    const int textHeight = lineHeight * int(lines.size());
    // Empty text still has one line, so without set dimensions it gives a picture 1 pixel wide and
    // one line high.
    const int width = std::max(1, std::min(4096, _dimensions.width > 0 ? int(_dimensions.width) : textWidth));
    const int height = std::max(1, std::min(4096, _dimensions.height > 0 ? int(_dimensions.height) : textHeight));

    // White pixels with the glyph coverage as alpha.
    std::vector<unsigned char> pixels(size_t(width) * height * 4, 0);
    // The colour is white even where alpha stays 0, so mixing neighbouring pixels cannot darken
    // the glyph edges.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    int top = 0;
    // top turns negative when the text is taller than the box: 60 pixels of text in a box of 20
    // give -20, and the bounds checks below crop both ends.
    if (_vAlignment == TextVAlignment::CENTER) top = (height - textHeight) / 2;
    if (_vAlignment == TextVAlignment::BOTTOM) top = height - textHeight;
    for (size_t l = 0; l < lines.size(); ++l) {
        int penX = 0;
        if (_hAlignment == TextHAlignment::CENTER) penX = (width - lineWidths[l]) / 2;
        if (_hAlignment == TextHAlignment::RIGHT) penX = width - lineWidths[l];
        const int baseline = top + int(l) * lineHeight + ascender;
        for (FT_UInt g : lines[l]) {
            if (FT_Load_Glyph(face, g, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            // Other bitmap kinds are not drawn, but the pen still moves on.
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                for (unsigned row = 0; row < bm.rows; ++row) {
                    // bitmap_top counts up from the baseline while y counts down: baseline 15 and
                    // bitmap_top 11 put row 0 at y = 4.
                    const int y = baseline - slot->bitmap_top + int(row);
                    if (y < 0 || y >= height) continue;
                    for (unsigned col = 0; col < bm.width; ++col) {
                        const int x = penX + slot->bitmap_left + int(col);
                        if (x < 0 || x >= width) continue;
                        unsigned char& a = pixels[(size_t(y) * width + x) * 4 + 3];
                        // Taking the larger coverage keeps a glyph from erasing a neighbour that
                        // its box overlaps. The signed offset allows for a negative pitch.
                        a = std::max(a, bm.buffer[ptrdiff_t(row) * bm.pitch + col]);
                    }
                }
            }
            penX += int(slot->advance.x >> 6);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    auto* image = new Image();
    image->initWithRawData(pixels.data(), ssize_t(pixels.size()), width, height, 8, false);
    auto* texture = new Texture2D();
    texture->initWithImage(image);
    if (_image) _image->release();
    _image = image;
    setTextureRect(Rect(0, 0, 0, 0));
    setTexture(texture);
    texture->release();
    setTextureRect(Rect(0, 0, float(width), float(height)));
    return true;
}

}  // namespace cocos2d
