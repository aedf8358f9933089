/*
 * Feeds a sprite's shader its switches, opacity and frame just before the quad is queued, and
 * computes elliptical alpha masks on the CPU. The setters only store values; draw() passes them to
 * the GL program state when frame uniforms are switched on and GL is available. With a logic
 * operation chosen, draw() puts one custom command before the sprite's own drawing and one after
 * it, so the GL state changes when the renderer runs the queue, not when draw() is called. Mask
 * pixels belong to the sprite and last until the next mask or its destruction.
 */
#include "cc/sprites/NUV_Sprite.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

#include "cc/sprites/Ellipsoid.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCImage.h"
#include "engine/CCRenderer.h"
#include "engine/CCSpriteFrame.h"
#include "engine/CCTexture2D.h"
#include "shell/base/NuvAssert.h"

namespace cocos2d {

namespace {
// The order is fixed: draw() addresses these by index, 0 to 2 for the switches and opacity, 3 to 8
// for the mask's frame.
const char* const kUniformNames[9] = {"yUseMaskTexture", "yXor",   "fOpacity",   "textureWidth", "textureHeight",
                                      "frameX",          "frameY", "frameWidth", "frameHeight"};
}

NUV_Sprite* NUV_Sprite::createWithTexture(Texture2D* texture) {
    auto* s = new NUV_Sprite();
    if (s->initWithTexture(texture)) {
        s->autorelease();
        return s;
    }
    delete s;
    return nullptr;
}

NUV_Sprite::~NUV_Sprite() {
    delete[] pbMaskPixels;
    pbMaskPixels = nullptr;
}

// Uniform locations and mask pixels are not copied: the new sprite looks up its own locations on
// its first draw and allocates its own mask, so no buffer is freed twice.
NUV_Sprite* NUV_Sprite::clone() {
    NUV_Sprite* c = createWithTexture(getTexture());
    if (!c) return nullptr;
    if (SpriteFrame* frame = getSpriteFrame()) c->setSpriteFrame(frame);
    c->setFlippedX(isFlippedX());
    c->setFlippedY(isFlippedY());
    c->setPosition(getPosition());
    c->setScaleX(getScaleX());
    c->setScaleY(getScaleY());
    c->setAnchorPoint(getAnchorPoint());
    c->setIgnoreAnchorPointForPosition(isIgnoreAnchorPointForPosition());
    c->setRotation(getRotation());
    c->yUpdateFrameUniforms = yUpdateFrameUniforms;
    c->yUseMaskTexture = yUseMaskTexture;
    c->yXor = yXor;
    c->fOpacity = fOpacity;
    return c;
}

void NUV_Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (!renderer) return;
    GLProgramState* state = getGLProgramState();
    if (yUpdateFrameUniforms && state && state->getGLProgram() && renderer->isGLAvailable()) {
        // The lookup by name happens once per sprite, and the texture size is taken at the same
        // moment.
        if (!yUniformLocationsFound) {
            const GLuint program = state->getGLProgram()->getProgram();
            for (int i = 0; i < 9; ++i) aiUniformLocations[i] = glGetUniformLocation(program, kUniformNames[i]);
            oTextureSize = getTexture() ? getTexture()->getContentSize() : Size();
            yUniformLocationsFound = true;
        }
        state->setUniformInt(aiUniformLocations[0], yUseMaskTexture ? 1 : 0);
        state->setUniformInt(aiUniformLocations[1], yXor ? 1 : 0);
        state->setUniformFloat(aiUniformLocations[2], fOpacity);
        if (yUseMaskTexture) {
            const Rect& r = getTextureRect();
            state->setUniformFloat(aiUniformLocations[3], oTextureSize.width);
            state->setUniformFloat(aiUniformLocations[4], oTextureSize.height);
            state->setUniformFloat(aiUniformLocations[5], r.origin.x);
            state->setUniformFloat(aiUniformLocations[6], r.origin.y);
            state->setUniformFloat(aiUniformLocations[7], r.size.width);
            state->setUniformFloat(aiUniformLocations[8], r.size.height);
        }
    }
    if (renderer->isGLAvailable()) glGetError();
    // Any nonzero value selects XOR. The commands are members because the renderer is given their
    // addresses and runs them after draw() has returned; the lambdas hold the transform by value
    // for the same reason.
    if (iGlOp == 0) {
        Sprite::draw(renderer, transform, flags);
        return;
    }
    const float z = getGlobalZOrder();
    oPreDrawCommand.init(z);
    oPreDrawCommand.func = [this, transform, flags]() { preSpriteDraw(transform, flags); };
    renderer->addCommand(&oPreDrawCommand);
    Sprite::draw(renderer, transform, flags);
    oPostDrawCommand.init(z);
    oPostDrawCommand.func = [this, transform, flags]() { postSpriteDraw(transform, flags); };
    renderer->addCommand(&oPostDrawCommand);
}

void NUV_Sprite::preSpriteDraw(const Mat4&, uint32_t) {
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_XOR);
}

// Without this, whatever is drawn next would be XORed into the frame buffer too.
void NUV_Sprite::postSpriteDraw(const Mat4&, uint32_t) { glDisable(GL_COLOR_LOGIC_OP); }

// Computes one quarter and mirrors it unless only the quarter is wanted. The lower limit on the
// edge keeps the later division away from zero; an exponent of 0 makes everything inside the
// ellipse fully opaque, 1 gives a linear ramp.
Image* NUV_Sprite::createEllipticalMaskImage(float edge, float exponent, bool quarterOnly) {
    if (edge > 0.5f) edge = 0.5f;
    if (edge <= 0.0f) edge = 0.001f;
    if (exponent > 5.0f) exponent = 5.0f;
    if (exponent < 0.0f) exponent = 0.0f;
    const Size cs = getContentSize();
    // Sizes below 2 (or negative, as scripts may set) give a zero-area image.
    int W = cs.width >= 2 && cs.width < 65536 ? int(cs.width) & ~1 : 0;
    // Clearing the low bit makes the size even, 101 becoming 100, so that the mirrored quarters
    // meet exactly.
    int H = cs.height >= 2 && cs.height < 65536 ? int(cs.height) & ~1 : 0;
    if (W == 0 || H == 0) W = H = 0;
    const int halfW = W / 2, halfH = H / 2;
    const int outW = quarterOnly ? halfW : W, outH = quarterOnly ? halfH : H;
    const size_t bytes = size_t(outW) * size_t(outH) * 4;
    delete[] pbMaskPixels;
    // Zero-filled, so colour bytes stay 0 and pixels outside the ellipse stay transparent; a
    // zero-area mask still gets a valid pointer.
    pbMaskPixels = new unsigned char[bytes > 0 ? bytes : 4]();
    if (W > 0) {
        // The second argument is the flattening: 200 by 100 gives 0.5, hence half axes of 100 and
        // 50. A negative height means inside the ellipse. With an edge of 0.02 the ramp is 2
        // pixels wide, so a pixel 1 inside has ratio 0.5 and, at exponent 1, alpha 127.
        const Ellipsoid e(halfW, 1.0 - double(H) / double(W));
        const float edgeWidth = float(std::min(W, H)) * edge;
        for (int i = 0; i < halfH; ++i) {
            for (int j = 0; j < halfW; ++j) {
                const double height = e.cartesianToGeodetic(0, halfW - j, halfH - i).height;
                int alpha = 0;
                if (height < 0 && edgeWidth != 0.0f) {
                    const double ratio = -height / edgeWidth;
                    alpha = ratio > 1 ? 255 : int(255 * std::pow(ratio, double(exponent)));
                    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
                }
                auto put = [&](int row, int col) { pbMaskPixels[(size_t(row) * outW + col) * 4 + 3] = uint8_t(alpha); };
                put(i, j);
                if (!quarterOnly) {
                    put(i, W - 1 - j);
                    put(H - 1 - i, j);
                    put(H - 1 - i, W - 1 - j);
                }
            }
        }
    }
    auto* image = new Image();
    if (!image->initWithRawData(pbMaskPixels, ssize_t(bytes), outW, outH, 8, false)) {
        // The assertion raises a script error inside a script call: the image goes with it.
        struct ReleaseOnUnwind {
            Image* image;
            ~ReleaseOnUnwind() {
                if (image) image->release();
            }
        } guard{image};
        nuvAssertFailed("initWithRawData failed!");
        // If the assertion returns, the guard is disarmed and the caller still receives the image.
        guard.image = nullptr;
    }
    return image;
}

}  // namespace cocos2d
