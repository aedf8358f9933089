#pragma once

#include <cstdint>

#include "engine/CCRenderCommand.h"
#include "engine/CCSprite.h"

namespace cocos2d {

class Image;
class Renderer;
class Texture2D;

// A sprite for the scripts' own shaders: before it draws it hands its GL program state a mask
// switch, an XOR switch, an opacity and its frame on its texture; it can draw its quad with the
// XOR logic operation; and it makes soft-edged elliptical mask images of its own size.
//
// Main (GL) thread only.
class NUV_Sprite : public Sprite {
public:
    static NUV_Sprite* createWithTexture(Texture2D* texture);
    ~NUV_Sprite() override;

    NUV_Sprite* clone();
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void preSpriteDraw(const Mat4& transform, uint32_t flags);
    void postSpriteDraw(const Mat4& transform, uint32_t flags);

    void setUpdateFrameUniforms(bool on) { yUpdateFrameUniforms = on; }
    void setUseMaskTexture(bool on) { yUseMaskTexture = on; }
    void setXor(bool on) { yXor = on; }
    // The shader's opacity; the node's own opacity is not touched.
    void setOpacity(float opacity) { fOpacity = opacity; }
    void setGlOp(int op) { iGlOp = op; }
    void* getBuffer() { return poBuffer; }

    // A new image (the caller holds its one reference) of the content size (rounded down to
    // even), whose alpha rises from 0 on the inscribed ellipse to 255 one edge width inside it.
    Image* createEllipticalMaskImage(float edge, float exponent, bool quarterOnly);
    Image* createEllipticalMaskImage(float edge) { return createEllipticalMaskImage(edge, 1.0f, true); }
    Image* createEllipticalMaskImage() { return createEllipticalMaskImage(0.02f, 1.0f, true); }

    float getShaderOpacity() const { return fOpacity; }
    bool getXor() const { return yXor; }
    bool getUseMaskTexture() const { return yUseMaskTexture; }
    bool getUpdateFrameUniforms() const { return yUpdateFrameUniforms; }
    int getGlOp() const { return iGlOp; }

    NUV_Sprite() = default;

protected:
    unsigned char* pbMaskPixels = nullptr;
    bool yUseMaskTexture = false;
    bool yUniformLocationsFound = false;
    int aiUniformLocations[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    Size oTextureSize;
    bool yXor = false;
    float fOpacity = 1.0f;
    void* poBuffer = nullptr;
    bool yUpdateFrameUniforms = false;
    int iGlOp = 0;
    CustomCommand oPreDrawCommand;
    CustomCommand oPostDrawCommand;
};

}  // namespace cocos2d
