#pragma once

#include <string>

#include "engine/CCGeometry.h"
#include "engine/CCLabel.h"
#include "engine/CCSprite.h"

// The "Loading Menu ...." label of the web-view layer and the coloured sprite that carries it.
// The label renders its text with the system font into its texture, in its box.
class LoadingLabel : public cocos2d::Label {
public:
    enum class Alignment { Left, Center, Right };

    // A label of the system font; autoreleased.
    static LoadingLabel* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                              const cocos2d::Size& dimensions, Alignment horizontal,
                                              Alignment vertical);

    Alignment getHorizontalAlignment() const { return _horizontal; }
    Alignment getVerticalAlignment() const { return _vertical; }
    void setIgnoreAnchorPointForPosition(bool ignore) { _ignoreAnchor = ignore; }
    bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchor; }
    // The box in the parent's space: position (less the anchor's offset unless ignored) and size.
    cocos2d::Rect getBoundingBox() const;

private:
    LoadingLabel() = default;

    Alignment _horizontal = Alignment::Left;
    Alignment _vertical = Alignment::Left;
    bool _ignoreAnchor = false;
};

// A sprite of a solid texture with a colour.
class LoadingSprite : public cocos2d::Sprite {
public:
    // Shows `rect` of the texture (retained); autoreleased.
    static LoadingSprite* createWithTexture(cocos2d::Texture2D* texture, const cocos2d::Rect& rect);
    // A 2 x 2 texture of one colour; autoreleased.
    static cocos2d::Texture2D* create2x2Texture(const cocos2d::Color4B& color);

private:
    LoadingSprite() = default;
};
