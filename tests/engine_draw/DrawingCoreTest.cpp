// The engine's drawing core on a real GL context (Xvfb, llvmpipe; skipped without a display):
// frames drawn by the director and read back before the swap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CCActionGrid.h"
#include "engine/CCActionInterval.h"
#include "engine/CCDrawNode.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramState.h"
#include "engine/CCGrid.h"
#include "engine/CCImage.h"
#include "engine/CCNodeGrid.h"
#include "engine/CCRenderer.h"
#include "engine/CCSprite.h"
#include "engine/CCSpriteFrame.h"
#include "engine/CCTexture2D.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

namespace {

using cocos2d::Color4B;
using cocos2d::Color4F;
using cocos2d::Rect;
using cocos2d::Size;
using cocos2d::Vec2;
using nuvtest::Rgba;

// A 4 x 4 texture of one colour, so the colour read back from a sprite doesn't depend on which
// texel was sampled. A sprite made from it is 4 pixels wide at scale 1; scale 4 makes it 16.
cocos2d::Texture2D* solid(Color4B c) {
    return nuvtest::makeTexture(4, 4, [c](int, int) { return c; });
}

// Tests build a scene, call frame->frame() to draw it, then read pixels with frame->at(x, y),
// where y counts up from the bottom of a 64 x 64 picture. The argument of frame(), where given, is
// the time in seconds by which actions advance. Changes to nodes show in the pixels only after
// another frame().
class Drawing : public nuvtest::GlFrameTest<64, 64> {
protected:
    // Its batch and vertex counts describe the last frame drawn, not a running total, so read them
    // straight after the frame they belong to.
    cocos2d::Renderer* renderer() { return frame->director()->getRenderer(); }
};

TEST_F(Drawing, SpriteShowsItsTextureUprightAndFlipped) {
    auto* s = cocos2d::Sprite::createWithTexture(nuvtest::quadrantTexture());
    // The texture is 16 x 16 with 8 x 8 quadrants, so at scale 2 the sprite covers 16 to 48 on
    // both axes. The samples at 24 and 40 fall in the middle of the quadrants, away from filtered
    // edges, and x = 10 is outside.
    s->setPosition(32, 32);
    s->setScale(2);
    frame->scene()->addChild(s);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(24, 40), 255, 0, 0);  // screen top-left
    NUV_EXPECT_RGB(frame->at(40, 40), 0, 255, 0);
    NUV_EXPECT_RGB(frame->at(24, 24), 0, 0, 255);
    NUV_EXPECT_RGB(frame->at(40, 24), 255, 255, 255);
    NUV_EXPECT_RGB(frame->at(10, 32), 0, 0, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    s->setFlippedX(true);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(24, 40), 0, 255, 0);
    // The X flip is undone first, so the next reading shows the Y flip alone: the bottom-left blue
    // moves to the top-left. With both flips it would be white.
    s->setFlippedX(false);
    s->setFlippedY(true);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(24, 40), 0, 0, 255);

    // A texture rectangle counts from the top-left: the green quadrant alone.
    s->setFlippedY(false);
    // The scale of 2 still applies, so the 8 x 8 rectangle is drawn from 24 to 40, while the
    // content size checked below stays unscaled.
    s->setTextureRect(Rect(8, 0, 8, 8));
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 255, 0);
    EXPECT_EQ(s->getContentSize(), Size(8, 8));
}

TEST_F(Drawing, TransformFollowsAnchorRotationAndIgnoredAnchor) {
    auto* s = cocos2d::Sprite::createWithTexture(solid(Color4B(255, 0, 0, 255)), Rect(0, 0, 4, 4));
    s->setContentSize(Size(4, 4));
    s->setTextureRect(Rect(0, 0, 4, 4));
    // Centred on (32, 32), the quad spans x 22 to 42 and y 30 to 34. So (40, 32) is inside and
    // (32, 40) outside, and the quarter turn below swaps the two.
    s->setScaleX(5);  // 20 x 4
    s->setPosition(32, 32);
    frame->scene()->addChild(s);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(40, 32), 255, 0, 0);
    NUV_EXPECT_RGB(frame->at(32, 40), 0, 0, 0);
    s->setRotation(90);  // clockwise: now 4 wide, 20 high
    frame->frame();
    NUV_EXPECT_RGB(frame->at(40, 32), 0, 0, 0);
    NUV_EXPECT_RGB(frame->at(32, 40), 255, 0, 0);
    s->setRotation(0);
    // This replaces the X scale of 5 as well, leaving an 8 x 8 quad.
    s->setScale(2);
    s->setIgnoreAnchorPointForPosition(true);
    // The position is where the unscaled corner goes: the scaled quad spans
    // position + anchor - 2 * anchor = 8 to 16.
    s->setPosition(10, 10);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(9, 9), 255, 0, 0);
    NUV_EXPECT_RGB(frame->at(15, 15), 255, 0, 0);
    NUV_EXPECT_RGB(frame->at(6, 6), 0, 0, 0);
    NUV_EXPECT_RGB(frame->at(18, 18), 0, 0, 0);
    // Children follow their parent's transform.
    auto* parent = cocos2d::Node::create();
    // The shift of 20 moves the quad from x 8 to 16 to x 28 to 36 and leaves y at 8 to 16. The old
    // centre (12, 12) must turn black and (32, 12) red.
    parent->setPosition(20, 0);
    // Removing the sprite drops its old parent's reference, which may be the last one after
    // earlier frames have drained the pool. This reference keeps it alive until the new parent
    // holds it, and the release below balances it.
    s->retain();
    s->removeFromParent();
    parent->addChild(s);
    s->release();
    frame->scene()->addChild(parent);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(12, 12), 0, 0, 0);
    NUV_EXPECT_RGB(frame->at(32, 12), 255, 0, 0);
}

TEST_F(Drawing, SpritesSharingTextureAndBlendAreBatched) {
    // Kept past the first frame's pool drain.
    cocos2d::Texture2D* a = solid(Color4B(255, 255, 255, 255));
    cocos2d::Texture2D* b = solid(Color4B(0, 255, 0, 255));
    a->retain();
    b->retain();
    for (int i = 0; i < 200; ++i) {
        auto* s = cocos2d::Sprite::createWithTexture(a);
        // Spreads the sprites over x 4 to 59 and y 4 to 53, so all 200 lie inside the frame. At
        // four vertices a sprite they make the 800 expected below.
        s->setPosition(static_cast<float>(4 + i % 56), static_cast<float>(4 + i / 4));
        frame->scene()->addChild(s);
    }
    frame->frame();
    EXPECT_EQ(renderer()->getDrawnBatches(), 1);
    EXPECT_EQ(renderer()->getDrawnVertices(), 800);

    // Alternating textures break the batch at every change; another blend function too.
    frame->scene()->removeAllChildren();
    // Neighbours always differ in texture (b, a, b, a and so on), so none can join the batch
    // before it and ten sprites cost ten batches. Positions don't matter here, as only the count
    // is checked.
    for (int i = 0; i < 10; ++i) frame->scene()->addChild(cocos2d::Sprite::createWithTexture(i % 2 ? a : b));
    frame->frame();
    EXPECT_EQ(renderer()->getDrawnBatches(), 10);
    frame->scene()->removeAllChildren();
    for (int i = 0; i < 4; ++i) {
        auto* s = cocos2d::Sprite::createWithTexture(a);
        // Sprites 0 and 1 keep the default blend and 2 and 3 add, so there is one change in the
        // row and two batches. Setting it on alternate sprites would give four.
        if (i >= 2) s->setBlendFunc(cocos2d::BlendFunc::ADDITIVE);
        frame->scene()->addChild(s);
    }
    frame->frame();
    EXPECT_EQ(renderer()->getDrawnBatches(), 2);
    a->release();
    b->release();
}

TEST_F(Drawing, ColourOpacityAndBlendReachThePixels) {
    auto* s = cocos2d::Sprite::createWithTexture(solid(Color4B(255, 255, 255, 255)));
    s->setPosition(32, 32);
    s->setScale(4);
    // The sprite colour multiplies the texture, so over white the pixel is exactly the colour set.
    s->setColor(cocos2d::Color3B(255, 0, 0));
    frame->scene()->addChild(s);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 255, 0, 0);
    // Over black the result is 255 * 128 / 255 = 128 in red; the other channels stay 0.
    s->setOpacity(128);  // straight alpha over black
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 128, 0, 0);
}

TEST_F(Drawing, GlobalZOrdersCommandsAndLocalZOrdersSiblings) {
    auto* red = cocos2d::Sprite::createWithTexture(solid(Color4B(255, 0, 0, 255)));
    auto* green = cocos2d::Sprite::createWithTexture(solid(Color4B(0, 255, 0, 255)));
    // Both sprites cover the same 16 x 16 square, so the centre pixel shows whichever was drawn
    // last.
    for (auto* s : {red, green}) {
        s->setPosition(32, 32);
        s->setScale(4);
        frame->scene()->addChild(s);
    }
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 255, 0);  // arrival order: green last
    red->setLocalZOrder(1);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 255, 0, 0);
    green->setLocalZOrder(1);  // equal Z: the one reordered last comes last
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 255, 0);
    // Global Z outranks the sibling order: green still follows red among the children, yet red's
    // command now sorts behind green's 0.
    red->setGlobalZOrder(1);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 255, 0, 0);
    // Both values are negative, so this checks the order within that range too: -2 is drawn before
    // -1, which leaves green on top.
    green->setGlobalZOrder(-1);
    red->setGlobalZOrder(-2);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 255, 0);
}

// Custom commands run in their place in the queue, with the sprite batch flushed before them:
// a logic operation switched on around one sprite applies to that sprite only.
TEST_F(Drawing, CustomCommandsRunInOrderAndFlushTheBatch) {
    auto* background = cocos2d::DrawNode::create();
    background->drawSolidRect(Vec2(0, 0), Vec2(64, 64), Color4F(1, 0, 0, 1));
    frame->scene()->addChild(background);
    // Brackets the sprite's own quad between two commands that switch the XOR on and off. All
    // three carry the sprite's global Z, so sorting keeps them together and in the order they were
    // added.
    struct XorSprite : cocos2d::Sprite {
        // Members rather than locals of draw(), because the renderer is given their addresses and
        // runs the functions later, after draw() has returned.
        cocos2d::CustomCommand pre, post;
        void draw(cocos2d::Renderer* r, const cocos2d::Mat4& t, uint32_t f) override {
            pre.init(_globalZOrder);
            pre.func = [] {
                glEnable(GL_COLOR_LOGIC_OP);
                glLogicOp(GL_XOR);
            };
            r->addCommand(&pre);
            Sprite::draw(r, t, f);
            post.init(_globalZOrder);
            post.func = [] { glDisable(GL_COLOR_LOGIC_OP); };
            r->addCommand(&post);
        }
    };
    cocos2d::Texture2D* white = solid(Color4B(255, 255, 255, 255));
    // The three sprites share one texture and blend function and would otherwise fit one batch.
    // The plain ones on either side show whether the logic operation leaks backwards or forwards.
    auto* plainBefore = cocos2d::Sprite::createWithTexture(white);
    plainBefore->setPosition(8, 8);
    auto* x = new XorSprite();
    x->initWithTexture(white);
    // new gives the object one reference; this hands it to the pool, and the scene takes its own
    // in addChild below. That must happen before a frame drains the pool.
    x->autorelease();
    x->setPosition(32, 32);
    x->setScale(2);
    auto* plainAfter = cocos2d::Sprite::createWithTexture(white);
    plainAfter->setPosition(56, 56);
    frame->scene()->addChild(plainBefore);
    frame->scene()->addChild(x);
    frame->scene()->addChild(plainAfter);
    frame->frame();
    // White XOR red, channel by channel: 255 ^ 255 = 0 and 255 ^ 0 = 255 twice, which gives cyan.
    // The plain sprites stay white, and (20, 40) lies outside all three, so it shows the bare
    // background.
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 255, 255, 0);
    NUV_EXPECT_RGB(frame->at(8, 8), 255, 255, 255, 0);
    NUV_EXPECT_RGB(frame->at(56, 56), 255, 255, 255, 0);
    NUV_EXPECT_RGB(frame->at(20, 40), 255, 0, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
}

// A sprite with a program of its own keeps its own uniform values; they are sent when its quad
// is drawn, and sprites with different values are drawn apart.
TEST_F(Drawing, SpriteSubclassUniformsApplyPerSprite) {
    // CC_MVPMatrix here and CC_Texture0 below are used without a declaration because the engine
    // supplies them when it builds the program.
    const char* vert =
        "attribute vec4 a_position; attribute vec2 a_texCoord; attribute vec4 a_color;\n"
        "varying vec2 v_texCoord;\n"
        "void main() { gl_Position = CC_MVPMatrix * a_position; v_texCoord = a_texCoord; }\n";
    const char* frag =
        "uniform vec4 u_tint; varying vec2 v_texCoord;\n"
        "void main() { gl_FragColor = u_tint * texture2D(CC_Texture0, v_texCoord); }\n";
    cocos2d::GLProgram* program = cocos2d::GLProgram::createWithByteArrays(vert, frag);
    ASSERT_NE(program, nullptr);
    cocos2d::Texture2D* white = solid(Color4B(255, 255, 255, 255));
    auto* a = cocos2d::Sprite::createWithTexture(white);
    auto* b = cocos2d::Sprite::createWithTexture(white);
    a->setGLProgram(program);
    b->setGLProgram(program);
    // The program is shared but the state holding the uniform values is not. With a common state
    // the second u_tint would overwrite the first and both sprites would come out yellow.
    ASSERT_NE(a->getGLProgramState(), b->getGLProgramState());
    a->getGLProgramState()->setUniformVec4("u_tint", cocos2d::Vec4(0, 0, 1, 1));
    b->getGLProgramState()->setUniformVec4("u_tint", cocos2d::Vec4(1, 1, 0, 1));
    b->getGLProgramState()->setUniformFloat(-1, 3.0f);  // ignored
    a->setPosition(16, 32);
    b->setPosition(48, 32);
    a->setScale(3);
    b->setScale(3);
    frame->scene()->addChild(a);
    frame->scene()->addChild(b);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(16, 32), 0, 0, 255);
    NUV_EXPECT_RGB(frame->at(48, 32), 255, 255, 0);
    // Texture, program and blend function are all equal, so the differing uniform values alone
    // split the batch.
    EXPECT_EQ(renderer()->getDrawnBatches(), 2);
}

TEST_F(Drawing, DrawNodeFillsLinesAndPoints) {
    auto* d = cocos2d::DrawNode::create();
    d->drawSolidRect(Vec2(4, 4), Vec2(20, 20), Color4F(0, 1, 0, 1));
    d->drawLine(Vec2(0, 40), Vec2(64, 40), Color4F(1, 0, 0, 1));
    d->drawPoint(Vec2(50, 10), 6, Color4F(0, 0, 1, 1));
    // One point makes no line, so this call adds no batch: the three counted below are the
    // rectangle, the line and the point.
    const Vec2 none[1] = {Vec2(1, 1)};
    d->drawPoly(none, 1, false, Color4F(1, 1, 1, 1));  // too few points: nothing
    frame->scene()->addChild(d);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(12, 12), 0, 255, 0);
    NUV_EXPECT_RGB(frame->at(24, 24), 0, 0, 0);
    Rgba line = frame->at(32, 40);
    // y = 40 is the border between pixel rows 39 and 40, and the rasteriser may put the line in
    // either, so one red row is enough.
    Rgba near = frame->at(32, 39);
    EXPECT_TRUE(line.r > 200 || near.r > 200);
    NUV_EXPECT_RGB(frame->at(32, 44), 0, 0, 0);
    NUV_EXPECT_RGB(frame->at(50, 10), 0, 0, 255);
    EXPECT_EQ(renderer()->getDrawnBatches(), 3);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_FLOAT_EQ(width, 2.0f);
    d->clear();
    frame->frame();
    NUV_EXPECT_RGB(frame->at(12, 12), 0, 0, 0);
    EXPECT_EQ(renderer()->getDrawnBatches(), 0);

    // Point counts of 0 and of a million: nothing drawn, the million with a log line.
    nuvtest::LogCapture log;
    // Every point sits on the pixel sampled below, so anything drawn by mistake would show there
    // as well as in the batch count.
    std::vector<Vec2> many(1000000, Vec2(32, 32));
    d->drawPoly(many.data(), 0, false, Color4F(1, 1, 1, 1));
    d->drawPoints(many.data(), 0, 4, Color4F(1, 1, 1, 1));
    d->drawPoly(many.data(), static_cast<unsigned int>(many.size()), true, Color4F(1, 1, 1, 1));
    d->drawPoints(many.data(), static_cast<unsigned int>(many.size()), 4, Color4F(1, 1, 1, 1));
    d->drawCircle(Vec2(32, 32), 10, 0, 1000000, false, Color4F(1, 1, 1, 1));
    frame->frame();
    EXPECT_EQ(renderer()->getDrawnBatches(), 0);
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 0, 0);
    EXPECT_TRUE(log.contains("too many"));
    EXPECT_TRUE(log.contains("segments refused"));
}

TEST_F(Drawing, GridHostDrawsItsChildrenThroughTheGrid) {
    auto* host = cocos2d::NodeGrid::create();
    auto* child = cocos2d::Sprite::createWithTexture(nuvtest::quadrantTexture());
    child->setPosition(32, 32);
    child->setScale(3);
    host->addChild(child);
    frame->scene()->addChild(host);
    frame->frame();
    // A copy of the frame drawn before any action runs; the later frames are compared with it byte
    // by byte.
    const std::vector<uint8_t> plain = frame->pixels();

    // A page turn at its start is flat: the frame through the grid matches the plain one.
    host->runAction(cocos2d::PageTurn3D::create(10.0f, Size(8, 8)));
    // A step of zero time lets the action take its first step while the page is still flat.
    frame->frame(0);
    ASSERT_NE(host->getGrid(), nullptr);
    EXPECT_TRUE(host->getGrid()->isActive());
    int differing = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        if (std::abs(int(plain[i]) - int(frame->pixels()[i])) > 8) ++differing;
    // The count is of bytes, four to a pixel, so the limit of 512 equals two full rows of 64
    // pixels.
    EXPECT_LT(differing, 64 * 4 * 2);  // within about a pixel row at the edges
    NUV_EXPECT_RGB(frame->at(24, 40), 255, 0, 0, 8);
    // Halfway the page is curled: the picture changes.
    frame->frame(5.0f);
    // Five of the ten seconds have passed. The count starts again from zero, as the flat frame's
    // differences must not add to it.
    differing = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        if (std::abs(int(plain[i]) - int(frame->pixels()[i])) > 8) ++differing;
    EXPECT_GT(differing, 100);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Starts at -1 so that a query which writes nothing can't pass for 0, the default framebuffer.
    // Drawing through the grid must leave that one bound for whatever is drawn next.
    GLint fbo = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(fbo, 0);
}

TEST_F(Drawing, GridActionOnAPlainNodeChangesNothing) {
    nuvtest::LogCapture log;
    auto* node = cocos2d::Sprite::createWithTexture(nuvtest::quadrantTexture());
    node->setPosition(32, 32);
    frame->scene()->addChild(node);
    auto* turn = cocos2d::PageTurn3D::create(1.0f, Size(4, 4));
    node->runAction(turn);
    frame->frame();
    frame->frame(0.5f);
    EXPECT_TRUE(log.contains("not a grid host"));
    // The unscaled sprite covers 24 to 40, so this is the middle of its red top-left quadrant,
    // just where it would be without the action.
    NUV_EXPECT_RGB(frame->at(28, 36), 255, 0, 0);
    turn->update(0.5f);  // direct calls without a grid do nothing
    EXPECT_EQ(turn->getVertex(Vec2(1, 1)).x, 0);
}

TEST_F(Drawing, ActionsRunThroughTheFrames) {
    auto* n = cocos2d::Node::create();
    frame->scene()->addChild(n);
    int called = 0;
    // The sequence lasts 1.0 + 0.5 + 0 = 1.5 seconds. As the first frame's 0.1 isn't counted, the
    // later frames bring it to 0.5 (half way, x = 50), 1.0 (x = 100, callback still waiting) and
    // 1.6, past the end.
    n->runAction(
        cocos2d::Sequence::create({cocos2d::MoveTo::create(1.0f, Vec2(100, 0)), cocos2d::DelayTime::create(0.5f),
                                   cocos2d::CallFunc::create([&called] { ++called; })}));
    frame->frame(0.1f);  // first step: progress 0
    EXPECT_FLOAT_EQ(n->getPosition().x, 0);
    frame->frame(0.5f);
    EXPECT_NEAR(n->getPosition().x, 50, 0.01);
    frame->frame(0.5f);
    EXPECT_NEAR(n->getPosition().x, 100, 0.01);
    EXPECT_EQ(called, 0);
    frame->frame(0.6f);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    auto* spin = cocos2d::RepeatForever::create(cocos2d::RotateBy::create(1.0f, 90));
    n->runAction(spin);
    // The first of the five steps again counts as progress 0, so four half seconds remain: 2
    // seconds at 90 degrees each make 180.
    for (int i = 0; i < 5; ++i) frame->frame(0.5f);
    EXPECT_NEAR(n->getRotation(), 180, 0.01);
    // A RepeatForever doesn't finish by itself, so only stopping it brings the count of running
    // actions to 0.
    n->stopAllActions();
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

// Actions that stop or remove their own node from inside their step, and a node that leaves
// its scene while its actions run: no step reaches a freed action or node.
TEST_F(Drawing, ActionsSurviveChangesFromInsideTheirSteps) {
    auto* n = cocos2d::Node::create();
    frame->scene()->addChild(n);
    int after = 0;
    n->runAction(cocos2d::Sequence::create({cocos2d::DelayTime::create(0.1f),
                                            cocos2d::CallFunc::create([n] { n->stopAllActions(); }),
                                            cocos2d::CallFunc::create([&after] { ++after; })}));
    // A second action that would still be running after these five frames, so the count of 0 below
    // shows that the stop reached it too and not just the sequence that made the call.
    n->runAction(cocos2d::MoveBy::create(1.0f, Vec2(10, 0)));
    for (int i = 0; i < 5; ++i) frame->frame(0.1f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(after, 1);  // the sequence finishes the step it was in, then is gone

    // The node leaves the scene (and loses its last owner) from its own action.
    auto* gone = cocos2d::Node::create();
    frame->scene()->addChild(gone);
    gone->runAction(cocos2d::CallFunc::create([gone] { gone->removeFromParent(); }));
    // Gives the node another action that is still pending when the first one removes it, so the
    // frames below would step it if it were left behind.
    gone->runAction(cocos2d::RepeatForever::create(cocos2d::RotateBy::create(0.5f, 10)));
    for (int i = 0; i < 3; ++i) frame->frame(0.1f);
    // Only n is left in the scene.
    EXPECT_EQ(frame->scene()->getChildrenCount(), 1u);

    // A zero-duration action: its first step passes progress 0, the next one ends it.
    n->runAction(cocos2d::MoveTo::create(0, Vec2(7, 8)));
    frame->frame(0.1f);
    frame->frame(0.1f);
    EXPECT_EQ(n->getPosition(), Vec2(7, 8));
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    n->runAction(cocos2d::FadeTo::create(1.0f, 0));
    // Spends the first step, which passes progress 0, so that the next frame lands exactly half
    // way: 255 falls to 127.5, hence the tolerance of 1.
    frame->frame(0);
    frame->frame(0.5f);
    EXPECT_NEAR(n->getOpacity(), 127, 1);
}

TEST_F(Drawing, PngFilesBecomeTextures) {
    nuvtest::TempDir dir;
    std::vector<unsigned char> px(8 * 8 * 4);
    for (int i = 0; i < 64; ++i) {
        // Row 0 is the top of the picture: pixels 0 to 31 are the upper four rows of eight and
        // become red, the rest blue.
        const bool top = i < 32;
        px[i * 4 + 0] = top ? 255 : 0;
        px[i * 4 + 1] = 0;
        px[i * 4 + 2] = top ? 0 : 255;
        px[i * 4 + 3] = 255;
    }
    auto* image = new cocos2d::Image();
    ASSERT_TRUE(image->initWithRawData(px.data(), static_cast<ssize_t>(px.size()), 8, 8, 8));
    const std::string path = dir.path() + "/pic.png";
    ASSERT_TRUE(image->saveToFile(path));
    image->release();
    EXPECT_FALSE(image == nullptr);
    nuvtest::writeFile(dir.path() + "/bad.png", "not a png at all");
    nuvtest::LogCapture log;
    // A file that exists but can't be decoded and a file that isn't there end the same way, with a
    // null sprite and not a blank one.
    EXPECT_EQ(cocos2d::Sprite::create(dir.path() + "/bad.png"), nullptr);
    EXPECT_EQ(cocos2d::Sprite::create(dir.path() + "/missing.png"), nullptr);
    auto* s = cocos2d::Sprite::create(path);
    ASSERT_NE(s, nullptr);
    s->setPosition(32, 32);
    // Covers 16 to 48, so y = 40 samples the upper half and y = 24 the lower, which shows that
    // saving and loading keep the picture upright.
    s->setScale(4);
    frame->scene()->addChild(s);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 40), 255, 0, 0);
    NUV_EXPECT_RGB(frame->at(32, 24), 0, 0, 255);
    // Counted from the top, rows 4 to 7 are the blue half. The sprite takes its size from the
    // frame's rectangle, 8 x 4, and not from the whole 8 x 8 texture.
    auto* f = cocos2d::SpriteFrame::createWithTexture(s->getTexture(), Rect(0, 4, 8, 4));
    auto* bottom = cocos2d::Sprite::createWithSpriteFrame(f);
    EXPECT_EQ(bottom->getContentSize(), Size(8, 4));
}

}  // namespace
