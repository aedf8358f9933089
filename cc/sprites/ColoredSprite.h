#pragma once

#include "engine/CCSprite.h"

namespace cocos2d {
class Image;
class Texture2D;
}  // namespace cocos2d

// Plain coloured rectangles: a 2 x 2 image of one colour, a texture made from it, and an engine
// sprite that stretches that texture over a rectangle of any size. Main (GL) thread only.
class ColoredSprite : public cocos2d::Sprite {
public:
    ~ColoredSprite() override;

    // A new image / texture of which the caller holds the one reference.
    static cocos2d::Image* create2x2ColorImage(const cocos2d::Color4B& colour);
    static cocos2d::Texture2D* create2x2Texture(const cocos2d::Color4B& colour);
    // An autoreleased engine sprite (not a ColoredSprite) of the size in the colour.
    static cocos2d::Sprite* create(const cocos2d::Size& size, const cocos2d::Color4F& colour);

    ColoredSprite() = default;
};
