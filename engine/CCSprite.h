#pragma once

#include <string>

#include "engine/CCNode.h"
#include "engine/CCRenderCommand.h"

namespace cocos2d {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;

// A node that shows a rectangle of a texture: one quad of the texture rectangle's size, with
// flips, the node's displayed colour and opacity, and a blend function chosen from the
// texture's alpha (straight alpha unless the texture is premultiplied). draw queues one
// QuadCommand with the sprite's program state, so sprites sharing texture, blend and program
// are drawn in one batch. A sprite without a texture draws nothing.
//
// Subclasses: give the sprite a program of its own with setGLProgram (the sprite then owns a
// program state) and set uniforms on getGLProgramState(); the values are sent when the quad is
// drawn. Override draw to queue CustomCommands before or after Sprite::draw; the renderer
// flushes its batch before every custom command, so GL state set there applies to this quad.
class Sprite : public Node {
public:
    static Sprite* create();
    static Sprite* create(const std::string& filename);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    ~Sprite() override;

    bool init() override;
    // A null texture is accepted (the sprite then draws nothing).
    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    virtual bool initWithSpriteFrame(SpriteFrame* frame);
    virtual bool initWithFile(const std::string& filename);

    // Retains the texture; an empty texture rectangle becomes the whole texture.
    virtual void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }
    // The rectangle of the texture shown, in pixels from its top-left; sets the content size.
    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    const Rect& getTextureRect() const { return _textureRect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    virtual void setSpriteFrame(SpriteFrame* frame);
    // The frame the sprite shows now (made from texture and rectangle when none was set).
    SpriteFrame* getSpriteFrame();
    void setFlippedX(bool flipped);
    void setFlippedY(bool flipped);
    bool isFlippedX() const { return _flippedX; }
    bool isFlippedY() const { return _flippedY; }

    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    // Straight-alpha blending for straight textures, premultiplied for premultiplied ones.
    void updateBlendFunc();

    void setContentSize(const Size& size) override;
    void setOpacity(uint8_t opacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool modify);
    bool isOpacityModifyRGB() const { return _opacityModifyRGB; }

    // The quad in node space (tl, bl, tr, br) as it will be drawn.
    const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }
    SpriteBatchNode* getBatchNode() const { return _batchNode; }
    void setBatchNode(SpriteBatchNode* node) { _batchNode = node; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    Sprite();
    void updateQuadVertices();
    void updateQuadTexCoords();
    void updateQuadColor();

    Texture2D* _texture = nullptr;
    SpriteFrame* _spriteFrame = nullptr;
    SpriteBatchNode* _batchNode = nullptr;  // sprites of this engine are never batched by a node
    Rect _textureRect;
    bool _rectRotated = false;
    bool _flippedX = false;
    bool _flippedY = false;
    bool _opacityModifyRGB = false;
    Vec2 _offsetPosition;
    BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    V3F_C4B_T2F_Quad _quad;
    QuadCommand _quadCommand;
};

}  // namespace cocos2d
