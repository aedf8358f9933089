#pragma once

#include "cc/glyphs/GlyphFontBase.h"

namespace cocos2d {

// A symbol font whose glyphs are named by character code ("c" and a decimal number). Its
// messages go to the program's own log.
class MusicFont : public GlyphFontBase {
public:
    // The font file `fileName` in the writable path, with its character table filled. The two
    // integers are not used. The font is returned (autoreleased) even when its face failed.
    static MusicFont* create(const char* fileName, int, int);

    MusicFont() : GlyphFontBase(GlyphFace::Log::Standard) {}
    ~MusicFont() override = default;
};

}  // namespace cocos2d
