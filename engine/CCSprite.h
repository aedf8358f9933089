#pragma once

#include "engine/CCNode.h"

namespace cocos2d {

class Texture2D;

// A node that shows a texture. This engine keeps the texture, its rectangle and the flips;
// drawing belongs to subclasses that queue their own commands.
class Sprite : public Node {
public:
    static Sprite* create();
    ~Sprite() override;

    // Retains the texture; an empty texture rectangle becomes the whole texture.
    virtual void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }
    void setTextureRect(const Rect& rect);
    const Rect& getTextureRect() const { return _textureRect; }
    void setFlippedX(bool flipped) { _flippedX = flipped; }
    void setFlippedY(bool flipped) { _flippedY = flipped; }
    bool isFlippedX() const { return _flippedX; }
    bool isFlippedY() const { return _flippedY; }

protected:
    Sprite() = default;

    Texture2D* _texture = nullptr;
    Rect _textureRect;
    bool _flippedX = false;
    bool _flippedY = false;
};

}  // namespace cocos2d
