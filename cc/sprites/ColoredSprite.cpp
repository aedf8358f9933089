/*
 * Builds solid-colour images and textures from a 16-byte RGBA block on the stack. create goes
 * through create2x2Texture, while create2x2ColorImage stands alone and hands its image to the
 * caller.
 */
#include "cc/sprites/ColoredSprite.h"

#include "engine/CCImage.h"
#include "engine/CCTexture2D.h"
#include "shell/base/NuvAssert.h"

using namespace cocos2d;

namespace {
void fill2x2(const Color4B& c, unsigned char out[16]) {
    for (int i = 0; i < 4; ++i) {
        out[i * 4 + 0] = c.r;
        out[i * 4 + 1] = c.g;
        out[i * 4 + 2] = c.b;
        out[i * 4 + 3] = c.a;
    }
}
}  // namespace

ColoredSprite::~ColoredSprite() = default;

Image* ColoredSprite::create2x2ColorImage(const Color4B& colour) {
    unsigned char px[16];
    fill2x2(colour, px);
    auto* image = new Image();
    // 16 bytes are 2 x 2 pixels of 4 channels, with 8 bits in each channel.
    if (!image->initWithRawData(px, 16, 2, 2, 8, false)) nuvAssertFailed("Failed to create 2x2 image!");
    return image;
}

Texture2D* ColoredSprite::create2x2Texture(const Color4B& colour) {
    unsigned char px[16];
    fill2x2(colour, px);
    auto* image = new Image();
    if (!image->initWithRawData(px, 16, 2, 2, 8, false))
        nuvAssertFailed("The 2x2 empty texture was created unsuccessfully.");
    auto* texture = new Texture2D();
    texture->initWithImage(image);
    // The image served to set up the texture, so its one reference is given up here.
    image->release();
    texture->updateWithData(px, 0, 0, 2, 2);
    return texture;
}

Sprite* ColoredSprite::create(const Size& size, const Color4F& colour) {
    // The conversion to Color4B turns the float channels into the bytes that fill2x2 writes.
    Texture2D* texture = create2x2Texture(Color4B(colour));
    // The sprite takes its own reference before the one handed over here is given up.
    Sprite* s = Sprite::createWithTexture(texture, Rect(0, 0, size.width, size.height), false);
    texture->release();
    return s;
}
