#pragma once

#include "cc/glyphs/GlyphFontBase.h"

namespace cocos2d {

class Sprite;

// A TrueType (or ftf) font whose glyphs are packed into sheets like a MusicFont's, and which
// also renders single glyphs, found by name, as sprites. Its messages go to the engine's log.
class TtfFont : public GlyphFontBase {
public:
    // The font at `path`, its face loaded at the default size; null (after "Could not load %s!")
    // when the face cannot be loaded. The character table is left empty.
    static TtfFont* create(const char* path);

    TtfFont() : GlyphFontBase(GlyphFace::Log::Engine) {}
    ~TtfFont() override = default;

    // The glyph named `glyphName` at `size` (0 to 256) as a black sprite on a texture of its
    // own; null after a log line when it cannot be made.
    Sprite* makeSprite(const char* glyphName, int size);

private:
    int defaultSize_ = 30;
};

}  // namespace cocos2d
