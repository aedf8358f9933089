/*
 * Describes one picture inside a texture, as a reference-counted object. The constructor is
 * private, so frames come from the static factories or from clone. A frame holds one reference on
 * its texture, while the other setters just store a value and do not compare it with the texture's
 * size.
 */
#pragma once

#include <string>

#include "engine/CCGeometry.h"
#include "engine/CCRef.h"

namespace cocos2d {

class Texture2D;

// A rectangle of a texture (in pixels, counted from the texture's top-left) with the rotated
// flag, the offset and the original size of a trimmed frame.
class SpriteFrame : public Ref {
public:
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);
    ~SpriteFrame() override;

    // Overwrites every field, so a second call leaves nothing of the earlier frame behind.
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);
    SpriteFrame* clone() const;

    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const Rect& getRect() const { return _rect; }
    void setRect(const Rect& rect) { _rect = rect; }
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset) { _offset = offset; }
    const Size& getOriginalSize() const { return _originalSize; }
    void setOriginalSize(const Size& size) { _originalSize = size; }

private:
    SpriteFrame() = default;

    // A counted reference, or null. Change it through setTexture, which keeps retain and release
    // in balance.
    Texture2D* _texture = nullptr;
    Rect _rect;
    bool _rotated = false;
    Vec2 _offset;
    Size _originalSize;
};

}  // namespace cocos2d
