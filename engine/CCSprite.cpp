/*
 * Turns a texture rectangle into one coloured quad and queues it for the renderer. The init
 * methods and setters store texture, rectangle, offset, flips and colour, then refresh the part of
 * _quad that depends on them: positions, texture coordinates or colours. draw() does no geometry
 * work and hands over the quad as it stands, so code that changes one of these fields directly
 * must call the matching updateQuad method. The sprite holds a reference to its texture and its
 * sprite frame.
 */
#include "engine/CCSprite.h"

#include <utility>

#include "engine/CCDirector.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCRenderer.h"
#include "engine/CCSpriteFrame.h"
#include "engine/CCTexture2D.h"

namespace cocos2d {
namespace {
template <class S>
S* made(S* s, bool ok) {
    if (!ok) {
        // Drops the reference from new, which destroys the half-built sprite. On success the
        // autorelease pool takes that reference over, so a caller who keeps the sprite must retain
        // it or add it to a parent.
        s->release();
        return nullptr;
    }
    s->autorelease();
    return s;
}
}  // namespace

Sprite::Sprite() {
    _anchorPoint = Vec2(0.5f, 0.5f);
    updateQuadColor();
}

Sprite* Sprite::create() {
    auto* s = new Sprite();
    return made(s, s->init());
}

Sprite* Sprite::create(const std::string& filename) {
    auto* s = new Sprite();
    return made(s, s->initWithFile(filename));
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
    auto* s = new Sprite();
    return made(s, s->initWithTexture(texture));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    auto* s = new Sprite();
    return made(s, s->initWithTexture(texture, rect, rotated));
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    auto* s = new Sprite();
    // A null frame skips the init and ends as a failed creation.
    return made(s, frame && s->initWithSpriteFrame(frame));
}

Sprite::~Sprite() {
    if (_texture) _texture->release();
    if (_spriteFrame) _spriteFrame->release();
}

bool Sprite::init() { return initWithTexture(nullptr, Rect::ZERO, false); }

bool Sprite::initWithTexture(Texture2D* texture) {
    Rect rect;
    if (texture)
        rect.size = Size(static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()));
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    // A program state set before init is kept.
    if (!getGLProgramState()) {
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    }
    _flippedX = _flippedY = false;
    _anchorPoint = Vec2(0.5f, 0.5f);
    _offsetPosition = Vec2();
    // The texture's own rectangle is set below; keep an empty one from taking the whole texture.
    _textureRect = rect;
    if (texture != _texture) {
        // The new texture is retained before the old one is released, so it can't vanish if the
        // old one held its last reference.
        if (texture) texture->retain();
        if (_texture) _texture->release();
        _texture = texture;
    }
    // Replaces a blend function set earlier through setBlendFunc.
    updateBlendFunc();
    setTextureRect(rect, rotated, rect.size);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return false;
    const bool ok = initWithTexture(frame->getTexture(), frame->getRect(), frame->isRotated());
    // Must follow initWithTexture, which resets the offset and uses the trimmed size as content
    // size; this call puts in the frame's own offset and original size.
    setSpriteFrame(frame);
    return ok;
}

bool Sprite::initWithFile(const std::string& filename) {
    if (filename.empty()) return false;
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    if (!texture) return false;
    return initWithTexture(texture);
}

void Sprite::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
    updateBlendFunc();
    // A rectangle that already has a size is kept, but its coordinates are fractions of the
    // texture size and must be redone: pixel 32 is 0.5 in a texture 64 wide and 0.25 in one 128
    // wide.
    if (_texture && (_textureRect.size.width <= 0 || _textureRect.size.height <= 0))
        setTextureRect(
            Rect(0, 0, static_cast<float>(_texture->getPixelsWide()), static_cast<float>(_texture->getPixelsHigh())));
    else
        updateQuadTexCoords();
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
    _rectRotated = rotated;
    _textureRect = rect;
    // Rectangle and rotation are stored first because the setContentSize override places the quad
    // from _textureRect.
    setContentSize(untrimmedSize);
    updateQuadTexCoords();
    updateQuadVertices();
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    if (frame != _spriteFrame) {
        frame->retain();
        if (_spriteFrame) _spriteFrame->release();
        _spriteFrame = frame;
    }
    // The texture goes first, since setTexture may replace an empty rectangle, and the offset is
    // set before setTextureRect, which computes the positions from it.
    if (frame->getTexture() != _texture) setTexture(frame->getTexture());
    _offsetPosition = frame->getOffset();
    setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
}

SpriteFrame* Sprite::getSpriteFrame() {
    // The stored frame is returned while it still matches texture, rectangle and rotation.
    // Otherwise a new one replaces it and the old one is released, so a caller who keeps the
    // pointer must retain it.
    if (_spriteFrame && _spriteFrame->getTexture() == _texture && _spriteFrame->getRect().equals(_textureRect) &&
        _spriteFrame->isRotated() == _rectRotated)
        return _spriteFrame;
    SpriteFrame* frame =
        SpriteFrame::createWithTexture(_texture, _textureRect, _rectRotated, _offsetPosition, _contentSize);
    frame->retain();
    if (_spriteFrame) _spriteFrame->release();
    _spriteFrame = frame;
    return frame;
}

void Sprite::setFlippedX(bool flipped) {
    if (_flippedX == flipped) return;
    _flippedX = flipped;
    // A flip swaps texture coordinates only; the corners of the quad stay where they are.
    updateQuadTexCoords();
}

void Sprite::setFlippedY(bool flipped) {
    if (_flippedY == flipped) return;
    _flippedY = flipped;
    updateQuadTexCoords();
}

void Sprite::updateBlendFunc() {
    _blendFunc = (_texture && _texture->hasPremultipliedAlpha()) ? BlendFunc::ALPHA_PREMULTIPLIED
                                                                 : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Premultiplied blending expects colours already scaled by alpha, so this flag makes
    // updateQuadColor scale them.
    _opacityModifyRGB = _texture && _texture->hasPremultipliedAlpha();
    updateQuadColor();
}

void Sprite::updateQuadVertices() {
    // The frame's trimmed rectangle sits centred in the untrimmed content, moved by the offset.
    const float w = _textureRect.size.width, h = _textureRect.size.height;
    // For content 100 x 80, a rectangle of 60 x 40 and offset (5, 0), x runs from 5 + 20 = 25 to
    // 85 and y from 20 to 60.
    const float x1 = _offsetPosition.x + (_contentSize.width - w) / 2;
    const float y1 = _offsetPosition.y + (_contentSize.height - h) / 2;
    const float x2 = x1 + w, y2 = y1 + h;
    _quad.bl.vertices = Vec3(x1, y1, 0);
    _quad.br.vertices = Vec3(x2, y1, 0);
    _quad.tl.vertices = Vec3(x1, y2, 0);
    _quad.tr.vertices = Vec3(x2, y2, 0);
}

void Sprite::updateQuadTexCoords() {
    // Without a usable texture size the old coordinates stay, which also avoids a division by
    // zero.
    if (!_texture || _texture->getPixelsWide() <= 0 || _texture->getPixelsHigh() <= 0) return;
    const float W = static_cast<float>(_texture->getPixelsWide());
    const float H = static_cast<float>(_texture->getPixelsHigh());
    const Rect& r = _textureRect;
    if (_rectRotated) {
        // The rectangle lies turned by 90 degrees in the texture: its width runs down the texture.
        float left = r.origin.x / W, right = (r.origin.x + r.size.height) / W;
        float top = r.origin.y / H, bottom = (r.origin.y + r.size.width) / H;
        // Moving right across the sprite means moving down the texture here, so a horizontal flip
        // swaps top and bottom. A 40 x 20 rectangle at the origin of an 80 x 80 texture spans 0 to
        // 0.25 across and 0 to 0.5 down.
        if (_flippedX) std::swap(top, bottom);
        if (_flippedY) std::swap(left, right);
        _quad.bl.texCoords = {left, top};
        _quad.br.texCoords = {left, bottom};
        _quad.tl.texCoords = {right, top};
        _quad.tr.texCoords = {right, bottom};
        return;
    }
    float left = r.origin.x / W, right = (r.origin.x + r.size.width) / W;
    float top = r.origin.y / H, bottom = (r.origin.y + r.size.height) / H;
    if (_flippedX) std::swap(left, right);
    if (_flippedY) std::swap(top, bottom);
    // Texture rows count from the top while node space has y upwards, so the lower corners take
    // the larger v.
    _quad.bl.texCoords = {left, bottom};
    _quad.br.texCoords = {right, bottom};
    _quad.tl.texCoords = {left, top};
    _quad.tr.texCoords = {right, top};
}

void Sprite::updateQuadColor() {
    Color4B c(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB) {
        // The product is computed as int, so it can't overflow a byte: red 200 at opacity 128
        // gives 25600 / 255 = 100.
        c.r = static_cast<uint8_t>(c.r * _displayedOpacity / 255);
        c.g = static_cast<uint8_t>(c.g * _displayedOpacity / 255);
        c.b = static_cast<uint8_t>(c.b * _displayedOpacity / 255);
    }
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = c;
}

void Sprite::setContentSize(const Size& size) {
    Node::setContentSize(size);
    // The rectangle is centred in the content, so a new size moves the corners.
    updateQuadVertices();
}

void Sprite::setOpacity(uint8_t opacity) {
    Node::setOpacity(opacity);
    // Runs after the Node call because the quad colour is built from the displayed values, not
    // from the argument.
    updateQuadColor();
}

void Sprite::setColor(const Color3B& color) {
    Node::setColor(color);
    updateQuadColor();
}

void Sprite::updateDisplayedOpacity(uint8_t parentOpacity) {
    Node::updateDisplayedOpacity(parentOpacity);
    updateQuadColor();
}

void Sprite::updateDisplayedColor(const Color3B& parentColor) {
    Node::updateDisplayedColor(parentColor);
    updateQuadColor();
}

void Sprite::setOpacityModifyRGB(bool modify) {
    _opacityModifyRGB = modify;
    updateQuadColor();
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    // Texture name 0 is GL's "no texture", so there is nothing to show.
    if (!renderer || !_texture || _texture->getName() == 0) return;
    if (!_glProgramState) {  // made before the GL context
        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        if (!_glProgramState) return;
    }
    _quadCommand.init(_globalZOrder, _texture->getName(), _glProgramState, _blendFunc, &_quad, 1, transform, flags);
    // The renderer keeps a pointer to this member, and the command was given the address of _quad,
    // so the sprite must stay alive until the queue has been rendered or cleaned.
    renderer->addCommand(&_quadCommand);
}

}  // namespace cocos2d
