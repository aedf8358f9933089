// Masked and XOR sprites and coloured sprites, drawn by the director on a real GL context (Xvfb,
// llvmpipe; the drawing cases skip without a display) and read back before the swap.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cc/sprites/ColoredSprite.h"
#include "cc/sprites/NUV_Sprite.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCImage.h"
#include "engine/CCTexture2D.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

using cocos2d::Color4B;
using cocos2d::Color4F;
using cocos2d::NUV_Sprite;
using cocos2d::Size;

namespace {

// Made with new alone, with no init and no texture: the mask tests need only a content size, so
// they run outside the GL fixture. The autorelease pool owns the sprite, so callers must not
// release it.
NUV_Sprite* bareSprite(float w, float h) {
    auto* s = new NUV_Sprite();
    s->autorelease();
    s->setContentSize(Size(w, h));
    return s;
}

// Four bytes a pixel, alpha last, rows stored one after another. In an image 100 wide, row 49,
// column 1 is byte (49 * 100 + 1) * 4 + 3 = 19607. Nothing checks the range, so a test asserts the
// image's size before it reads.
int alphaAt(cocos2d::Image* image, int row, int col) {
    return image->getData()[(size_t(row) * image->getWidth() + col) * 4 + 3];
}

// The whole image's alpha bytes.
std::vector<int> alphas(cocos2d::Image* image) {
    std::vector<int> v;
    for (int i = 0; i < image->getWidth() * image->getHeight(); ++i) v.push_back(image->getData()[i * 4 + 3]);
    return v;
}

// Lets a unique_ptr hold an engine object: dropping the pointer gives back one reference instead
// of calling delete. It fits only calls that hand their caller a reference, as the image makers
// below do; an autoreleased object held this way would be released twice.
struct Released {
    void operator()(cocos2d::Ref* r) const { r->release(); }
};
using ImagePtr = std::unique_ptr<cocos2d::Image, Released>;

}  // namespace

// The expected alphas follow from the signed distance to the outline, with semi-axes 100 and 50
// here. The numbers fit a linear ramp 2 pixels deep: at (99, 1) the depth is 0.9792, and 0.9792 /
// 2 * 255 = 124.8, cut to 124. At (98, 1) it is 1.9783, which gives 252. Points outside get 0 and
// points deeper than the ramp get 255.
TEST(EllipticalMask, SizesAlphasAndMirrors) {
    NUV_Sprite* s = bareSprite(200, 100);
    ImagePtr quarter(s->createEllipticalMaskImage());
    ASSERT_EQ(quarter->getWidth(), 100);
    ASSERT_EQ(quarter->getHeight(), 50);
    // Offsets (dx, dz) from the centre are column 100 - dx, row 50 - dz.
    EXPECT_EQ(alphaAt(quarter.get(), 49, 1), 124);  // (99, 1)
    EXPECT_EQ(alphaAt(quarter.get(), 49, 2), 252);  // (98, 1)
    EXPECT_EQ(alphaAt(quarter.get(), 1, 99), 127);  // (1, 49)
    EXPECT_EQ(alphaAt(quarter.get(), 49, 0), 0);    // (100, 1): outside
    EXPECT_EQ(alphaAt(quarter.get(), 40, 60), 255);
    // The default form is (0.02, 1, quarter only).
    ImagePtr same(s->createEllipticalMaskImage(0.02f, 1.0f, true));
    EXPECT_EQ(alphas(same.get()), alphas(quarter.get()));
    // The full image mirrors the quarter both ways; its two middle columns and rows agree.
    ImagePtr full(s->createEllipticalMaskImage(0.02f, 1.0f, false));
    ASSERT_EQ(full->getWidth(), 200);
    ASSERT_EQ(full->getHeight(), 100);
    // Steps of 7 and 9 still land on the last row and column of the quarter, 49 and 99, so the
    // seam is covered too: column 99 mirrors to 100 and row 49 to 50.
    for (int i = 0; i < 50; i += 7)
        for (int j = 0; j < 100; j += 9) {
            const int a = alphaAt(quarter.get(), i, j);
            EXPECT_EQ(alphaAt(full.get(), i, j), a);
            EXPECT_EQ(alphaAt(full.get(), i, 199 - j), a);
            EXPECT_EQ(alphaAt(full.get(), 99 - i, j), a);
            EXPECT_EQ(alphaAt(full.get(), 99 - i, 199 - j), a);
        }
    EXPECT_EQ(alphaAt(full.get(), 30, 99), alphaAt(full.get(), 30, 100));
    // Odd sizes round down to even.
    NUV_Sprite* odd = bareSprite(101, 51);
    ImagePtr oddFull(odd->createEllipticalMaskImage(0.02f, 1.0f, false));
    EXPECT_EQ(oddFull->getWidth(), 100);
    EXPECT_EQ(oddFull->getHeight(), 50);
    // With only the edge given, the quarter form applies: half of the rounded 100 by 50.
    ImagePtr oddQuarter(odd->createEllipticalMaskImage(0.1f));
    EXPECT_EQ(oddQuarter->getWidth(), 50);
    EXPECT_EQ(oddQuarter->getHeight(), 25);
}

// Each row pairs an argument out of range with the limit it should act like: the edge stays within
// 0.001 to 0.5 and the exponent within 0 to 5. Equal alphas over the whole quarter show that the
// two calls agree.
TEST(EllipticalMask, ArgumentsAreClamped) {
    NUV_Sprite* s = bareSprite(120, 80);
    struct Case {
        float edge, exponent, sameEdge, sameExponent;
    } cases[] = {{0.7f, 1.0f, 0.5f, 1.0f},
                 {-1.0f, 1.0f, 0.001f, 1.0f},
                 {0.0f, 1.0f, 0.001f, 1.0f},
                 {0.1f, 9.0f, 0.1f, 5.0f},
                 {0.1f, -2.0f, 0.1f, 0.0f}};
    for (const auto& c : cases) {
        ImagePtr a(s->createEllipticalMaskImage(c.edge, c.exponent, true));
        ImagePtr b(s->createEllipticalMaskImage(c.sameEdge, c.sameExponent, true));
        EXPECT_EQ(alphas(a.get()), alphas(b.get())) << c.edge << " " << c.exponent;
    }
    // Exponent 0: every pixel strictly inside is opaque.
    ImagePtr flat(s->createEllipticalMaskImage(0.3f, 0.0f, true));
    // Anything raised to the power 0 is 1, so the ramp vanishes and no alpha between 0 and 255 may
    // be left.
    for (int a : alphas(flat.get())) EXPECT_TRUE(a == 0 || a == 255);
}

// A width of 1.5 leaves no whole column in the quarter, so there are no pixels to hand over. The
// caller still gets an image object, not null, and has to look at its size to notice.
TEST(EllipticalMask, TooSmallGivesAnEmptyImageAndTheAssertion) {
    nuvtest::LogCapture log;
    NUV_Sprite* s = bareSprite(1.5f, 40);
    ImagePtr image(s->createEllipticalMaskImage());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth() * image->getHeight(), 0);
    EXPECT_TRUE(log.contains("initWithRawData failed!"));
    NUV_Sprite* negative = bareSprite(-50, -50);
    ImagePtr none(negative->createEllipticalMaskImage(0.1f, 1.0f, false));
    ASSERT_TRUE(none);
}

TEST(ColoredSprite, TwoByTwoImage) {
    ImagePtr image(ColoredSprite::create2x2ColorImage(Color4B(255, 0, 0, 255)));
    ASSERT_EQ(image->getWidth(), 2);
    ASSERT_EQ(image->getHeight(), 2);
    // 2 * 2 pixels at 4 bytes each, with no row padding.
    ASSERT_EQ(image->getDataLen(), 16);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image->getData()[i * 4 + 0], 0xFF);
        EXPECT_EQ(image->getData()[i * 4 + 1], 0x00);
        EXPECT_EQ(image->getData()[i * 4 + 2], 0x00);
        EXPECT_EQ(image->getData()[i * 4 + 3], 0xFF);
    }
}

using SpriteDrawing = nuvtest::GlFrameTest<64, 64>;

TEST_F(SpriteDrawing, ColouredSpriteCoversItsRectangle) {
    cocos2d::Sprite* s = ColoredSprite::create(Size(40, 20), Color4F(0, 0, 1, 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getContentSize(), Size(40, 20));
    EXPECT_EQ(dynamic_cast<ColoredSprite*>(s), nullptr);  // a plain engine sprite
    // The sprite holds the one reference to its texture.
    EXPECT_EQ(s->getTexture()->getReferenceCount(), 1u);
    s->setPosition(32, 32);
    frame->scene()->addChild(s);
    frame->frame();
    // Centred on (32, 32), a 40 by 20 sprite spans x 12 to 52 and y 22 to 42. The samples are its
    // centre and points one pixel inside each edge, while (5, 5) below lies outside and keeps the
    // background.
    for (int x : {13, 32, 51})
        for (int y : {23, 32, 41}) {
            const auto c = frame->at(x, y);
            EXPECT_EQ(c.r, 0);
            EXPECT_EQ(c.g, 0);
            EXPECT_EQ(c.b, 255) << x << "," << y;
        }
    EXPECT_EQ(frame->at(5, 5).b, 0);
    EXPECT_EQ(ColoredSprite::create(Size(0, 0), Color4F(1, 0, 0, 1))->getContentSize(), Size(0, 0));
}

TEST_F(SpriteDrawing, XorDrawsOnlyItsOwnQuadInverted) {
    // Red underneath; a white XOR sprite over the left half; a white normal sprite after it.
    cocos2d::Sprite* red = ColoredSprite::create(Size(64, 64), Color4F(1, 0, 0, 1));
    red->setPosition(32, 32);
    frame->scene()->addChild(red);
    cocos2d::Texture2D* white = ColoredSprite::create2x2Texture(Color4B(255, 255, 255, 255));
    NUV_Sprite* x = NUV_Sprite::createWithTexture(white);
    // The texture came with a reference owned by this test. The sprite holds its own, so ours is
    // given back here and the texture lives as long as the sprite.
    white->release();
    // The rectangle also sets the size of the quad, 32 by 64, which at x = 16 covers exactly the
    // left half. It reaches far beyond the 2 by 2 texture, which does no harm with a single
    // colour.
    x->setTextureRect(cocos2d::Rect(0, 0, 32, 64));
    x->setPosition(16, 32);
    // 5 selects XOR: white over red gives (255 ^ 255, 0 ^ 255, 0 ^ 255) = (0, 255, 255).
    x->setGlOp(5);
    frame->scene()->addChild(x);
    // Drawn after the XOR sprite to show that the GL state was put back. Were XOR still on, green
    // over red would read (255, 255, 0), so the zero red at (48, 32) is the telling check.
    cocos2d::Sprite* after = ColoredSprite::create(Size(16, 16), Color4F(0, 1, 0, 1));
    after->setPosition(48, 32);
    frame->scene()->addChild(after);
    frame->frame();
    const auto inverted = frame->at(16, 10);
    EXPECT_EQ(inverted.r, 0);
    EXPECT_EQ(inverted.g, 255);
    EXPECT_EQ(inverted.b, 255);
    // Right of the XOR quad and below the green square, so only the red sprite shows.
    const auto plain = frame->at(48, 10);
    EXPECT_EQ(plain.r, 255);
    EXPECT_EQ(plain.g, 0);
    const auto green = frame->at(48, 32);
    EXPECT_EQ(green.r, 0);
    EXPECT_EQ(green.g, 255);
    EXPECT_EQ(green.b, 0);
    // A clone draws normally (the XOR operation is not copied); 0 draws normally too.
    NUV_Sprite* c = x->clone();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getGlOp(), 0);
    EXPECT_EQ(c->getTextureRect().size, x->getTextureRect().size);
    x->setGlOp(0);
    frame->frame();
    EXPECT_EQ(frame->at(16, 10).r, 255);
    EXPECT_EQ(frame->at(16, 10).g, 255);
}

TEST_F(SpriteDrawing, UniformsReachTheScriptsShader) {
    // A shader that shows its uniforms as colour: red = fOpacity, green = yXor,
    // blue = frameWidth / textureWidth (only sent with the mask switch on).
    const char* vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
void main() { gl_Position = CC_MVPMatrix * a_position; }
)";
    const char* frag = R"(
uniform int yUseMaskTexture;
uniform int yXor;
uniform float fOpacity;
uniform float textureWidth;
uniform float frameWidth;
void main() {
    float mask = yUseMaskTexture != 0 ? frameWidth / textureWidth : 0.0;
    gl_FragColor = vec4(fOpacity, float(yXor), mask, 1.0);
}
)";
    cocos2d::GLProgram* program = cocos2d::GLProgram::createWithByteArrays(vert, frag);
    ASSERT_TRUE(program);
    cocos2d::Texture2D* tex = ColoredSprite::create2x2Texture(Color4B(9, 9, 9, 255));
    NUV_Sprite* s = NUV_Sprite::createWithTexture(tex);
    tex->release();
    s->setTextureRect(cocos2d::Rect(0, 0, 1, 2));  // half the texture's width
    // The 1 by 2 rectangle grows to 20 by 40 pixels, so the sample at (32, 32) falls well inside.
    // The texture's own colour never shows, because the shader doesn't sample it.
    s->setScale(20);
    s->setPosition(32, 32);
    s->setGLProgram(program);
    frame->scene()->addChild(s);
    s->setUpdateFrameUniforms(true);
    s->setOpacity(0.5f);
    s->setXor(true);
    frame->frame();
    auto c = frame->at(32, 32);
    // 0.5 * 255 is 127.5, hence the tolerance. Blue stays 0 because the shader yields no mask
    // value while yUseMaskTexture is 0.
    EXPECT_NEAR(c.r, 128, 2);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.b, 0);
    s->setUseMaskTexture(true);
    s->setXor(false);
    frame->frame();
    c = frame->at(32, 32);
    EXPECT_EQ(c.g, 0);
    // frameWidth / textureWidth is 1 / 2, which again reads as about 128.
    EXPECT_NEAR(c.b, 128, 2);
    // Switched off, nothing more is sent: the program keeps what it had.
    s->setUpdateFrameUniforms(false);
    s->setOpacity(1.0f);
    frame->frame();
    // Uniform values stay in the program between draws. Had the new opacity been sent, red would
    // read 255 here.
    EXPECT_NEAR(frame->at(32, 32).r, 128, 2);
}
