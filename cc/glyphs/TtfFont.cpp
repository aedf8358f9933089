/*
 * Creates a font whose face is ready at once, and draws single glyphs found by name. makeSprite
 * resizes the shared face, renders one glyph, copies its grey rows into a texture of exactly the
 * bitmap's size and wraps that in a sprite.
 */
#include "cc/glyphs/TtfFont.h"

#include <vector>

#include "engine/CCSprite.h"

namespace cocos2d {

TtfFont* TtfFont::create(const char* path) {
    auto* font = new TtfFont();
    font->path_ = path ? path : "";
    if (!font->loadTtfFontFace(font->path_.c_str(), font->defaultSize_)) {
        font->face_.logLine("Could not load %s!", font->path_.c_str());
        return nullptr;  // the font goes with the pool it was autoreleased into
    }
    return font;
}

Sprite* TtfFont::makeSprite(const char* glyphName, int size) {
    if (size < 0 || size >= kSizeCount || !face_.hasFace() || !face_.setSize(size)) {
        face_.logLine("FT_Set_Char_Size failed");
        return nullptr;
    }
    const FT_UInt index = face_.nameIndex(glyphName);
    // A name the font lacks gives glyph 0, the font's missing-glyph shape.
    if (index == 0) face_.logLine("makeSprite: no glyph named %s, glyph 0 is drawn", glyphName ? glyphName : "");
    FT_BitmapGlyph glyph = face_.renderGlyph(index);
    if (!glyph) return nullptr;
    const FT_Bitmap& bm = glyph->bitmap;
    // A blank glyph such as a space renders to an empty bitmap. The glyph is owned here, so this
    // path must free it too.
    if (bm.width == 0 || bm.rows == 0) {
        face_.logLine("Zero dimensions in makeSprite");
        FT_Done_Glyph(reinterpret_cast<FT_Glyph>(glyph));
        return nullptr;
    }
    const int width = int(bm.width), rows = int(bm.rows);
    std::vector<uint8_t> ai88(size_t(width) * rows * 2);
    for (int y = 0; y < rows; ++y) {
        // Source rows are pitch bytes apart, which can be more than width. In a bitmap 10 wide,
        // the pixel at x 3, y 2 fills bytes 46 and 47.
        const unsigned char* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
        for (int x = 0; x < width; ++x)
            ai88[(size_t(y) * width + x) * 2] = ai88[(size_t(y) * width + x) * 2 + 1] = src[x];
    }
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(glyph));
    auto* texture = new Texture2D();
    texture->initWithData(ai88.data(), ssize_t(ai88.size()), Texture2D::PixelFormat::AI88, width, rows,
                          Size(float(width), float(rows)));
    Sprite* sprite = Sprite::createWithTexture(texture);
    texture->release();  // the sprite holds it
    // The black tint cancels the grey in the colour, leaving the alpha byte to shape the glyph.
    sprite->setColor(Color3B(0, 0, 0));
    return sprite;
}

}  // namespace cocos2d
