/*
 * Builds the two nodes of a loading notice: a text label rendered into a fixed box and a sprite
 * that shows part of a texture. Both factories fill in the node, centre its anchor and return it
 * autoreleased, so a caller must retain it or add it to a parent to keep it. A one-colour texture
 * from create2x2Texture can be passed to createWithTexture as the background.
 */
#include "browser/LoadingLabel.h"

#include "engine/CCImage.h"
#include "engine/CCTexture2D.h"

LoadingLabel* LoadingLabel::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                                 const cocos2d::Size& dimensions, Alignment horizontal,
                                                 Alignment vertical) {
    auto* label = new LoadingLabel();
    label->_text = text;
    label->_font = font;
    label->_fontSize = fontSize;
    label->_dimensions = dimensions;
    label->_horizontal = horizontal;
    label->_vertical = vertical;
    // One mapping serves both axes, so for the vertical one Left means top and Right means bottom.
    auto textAlignment = [](Alignment a, int left, int centre, int right) {
        return a == Alignment::Left ? left : a == Alignment::Center ? centre : right;
    };
    label->_hAlignment = static_cast<cocos2d::TextHAlignment>(textAlignment(horizontal, 0, 1, 2));
    label->_vAlignment = static_cast<cocos2d::TextVAlignment>(textAlignment(vertical, 0, 1, 2));
    label->setAnchorPoint(cocos2d::Vec2(0.5f, 0.5f));
    // Rendering reads the text, font, box and alignments, so it has to follow their assignment.
    label->updateTexture();
    label->setContentSize(dimensions);
    label->autorelease();
    return label;
}

// Scale is included, rotation is not. For position (100, 50), anchor (0.5, 0.5), size 200 x 40 and
// scale 2, the result starts at (-100, 10) and measures 400 x 80.
cocos2d::Rect LoadingLabel::getBoundingBox() const {
    float x = _position.x, y = _position.y;
    if (!_ignoreAnchor) {
        x -= _anchorPoint.x * _contentSize.width * _scaleX;
        y -= _anchorPoint.y * _contentSize.height * _scaleY;
    }
    return cocos2d::Rect(x, y, _contentSize.width * _scaleX, _contentSize.height * _scaleY);
}

LoadingSprite* LoadingSprite::createWithTexture(cocos2d::Texture2D* texture, const cocos2d::Rect& rect) {
    auto* sprite = new LoadingSprite();
    sprite->setTexture(texture);
    sprite->setTextureRect(rect);
    sprite->setContentSize(rect.size);
    sprite->setAnchorPoint(cocos2d::Vec2(0.5f, 0.5f));
    sprite->autorelease();
    return sprite;
}

cocos2d::Texture2D* LoadingSprite::create2x2Texture(const cocos2d::Color4B& color) {
    // Four pixels of four bytes each, in the order red, green, blue, alpha.
    unsigned char pixels[16];
    for (int i = 0; i < 4; ++i) {
        pixels[i * 4 + 0] = color.r;
        pixels[i * 4 + 1] = color.g;
        pixels[i * 4 + 2] = color.b;
        pixels[i * 4 + 3] = color.a;
    }
    auto* image = new cocos2d::Image();
    auto* texture = new cocos2d::Texture2D();
    if (image->initWithRawData(pixels, sizeof pixels, 2, 2, 8)) texture->initWithImage(image);
    image->release();
    texture->autorelease();
    return texture;
}
