#pragma once

#include <string>

#include "engine/CCGeometry.h"
#include "engine/CCSprite.h"

namespace cocos2d {

class Image;

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

// A text label: the text is rendered with FreeType into a texture of its own (white glyphs, the
// coverage in the alpha channel), which the label shows as a sprite. A system font name that is
// not a font file stands for the system's sans-serif face (DejaVu Sans).
class Label : public Sprite {
public:
    // An autoreleased label. A zero dimension takes the text's own extent; lines are separated by
    // "\n" and aligned inside the box as asked.
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size(0, 0),
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    ~Label() override;

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    const std::string& getSystemFontName() const { return _font; }
    float getSystemFontSize() const { return _fontSize; }
    const Size& getDimensions() const { return _dimensions; }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }
    // The pixels of the rendered text (null when nothing could be rendered).
    const Image* getTextImage() const { return _image; }

    // The font file a system font name stands for.
    static std::string systemFontPath(const std::string& font);

protected:
    Label() = default;
    // Renders the text into a new image and texture; false (and a log line) when the font does
    // not open.
    bool updateTexture();

    std::string _text;
    std::string _font;
    float _fontSize = 0;
    Size _dimensions;
    TextHAlignment _hAlignment = TextHAlignment::LEFT;
    TextVAlignment _vAlignment = TextVAlignment::TOP;
    Image* _image = nullptr;
};

}  // namespace cocos2d
