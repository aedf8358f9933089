/*
 * Builds sprite frames and manages the reference each one holds on its texture. Every way to make
 * a frame here ends in the five-argument createWithTexture, which fills it through initWithTexture
 * and hands it to the autorelease pool, so a caller that keeps a frame must retain it.
 */
#include "engine/CCSpriteFrame.h"

#include "engine/CCDirector.h"
#include "engine/CCTexture2D.h"

namespace cocos2d {

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    if (!texture) return nullptr;
    return createWithTexture(texture, rect);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
    return createWithTexture(texture, rect, false, Vec2(), rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize) {
    auto* f = new SpriteFrame();
    f->initWithTexture(texture, rect, rotated, offset, originalSize);
    f->autorelease();
    return f;
}

SpriteFrame::~SpriteFrame() {
    if (_texture) _texture->release();
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize) {
    setTexture(texture);
    _rect = rect;
    _rotated = rotated;
    _offset = offset;
    _originalSize = originalSize;
    return true;
}

// The copy shares the texture and takes its own reference to it.
SpriteFrame* SpriteFrame::clone() const { return createWithTexture(_texture, _rect, _rotated, _offset, _originalSize); }

void SpriteFrame::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    // The new texture is retained before the old one is released, so a release that cascades
    // cannot destroy the incoming texture.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

}  // namespace cocos2d
