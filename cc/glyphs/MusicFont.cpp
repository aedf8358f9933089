/*
 * Appends the file name to the writable path and fills the character table, which stays all zero
 * if loading fails.
 */
#include "cc/glyphs/MusicFont.h"

#include "engine/CCFileUtils.h"

namespace cocos2d {

MusicFont* MusicFont::create(const char* fileName, int, int) {
    auto* font = new MusicFont();
    font->path_ = FileUtils::getInstance()->getWritablePath() + (fileName ? fileName : "");
    font->fillInCharToIndexArray();
    return font;
}

}  // namespace cocos2d
