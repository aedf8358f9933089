#include "engine/CCSprite.h"

#include "engine/CCTexture2D.h"

namespace cocos2d {

Sprite* Sprite::create() {
    auto* s = new Sprite();
    s->autorelease();
    return s;
}

Sprite::~Sprite() {
    if (_texture) _texture->release();
}

void Sprite::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
    if (_texture && (_textureRect.size.width <= 0 || _textureRect.size.height <= 0))
        setTextureRect(Rect(0, 0, static_cast<float>(_texture->getPixelsWide()),
                            static_cast<float>(_texture->getPixelsHigh())));
}

void Sprite::setTextureRect(const Rect& rect) {
    _textureRect = rect;
    setContentSize(rect.size);
}

}  // namespace cocos2d
