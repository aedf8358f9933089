// Scripted drawings on a real GL context (Xvfb, llvmpipe; skipped without a display): command
// streams drawn by the director's frame and read back, GL state where pixels cannot see it,
// bad streams, and a bounded fuzz loop of random streams.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cc/drawing/Cc3dDrawingSprite.h"
#include "engine/CCGLProgram.h"
#include "engine/CCGLProgramCache.h"
#include "engine/CCSpriteFrame.h"
#include "engine/CCTexture2D.h"
#include "shell/base/CcGlobalGl.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

namespace {

using cocos2d::Color4B;
using cocos2d::Color4F;
using cocos2d::Rect;
using cocos2d::Size;
using cocos2d::Vec2;
using cocos2d::Vec3;
using nuvtest::Rgba;

// In the picture drawn from this frame the four quadrants show red, green, blue and white, so a
// flipped or mirrored mapping shows up as a colour in the wrong corner.
cocos2d::SpriteFrame* frame16() {
    return cocos2d::SpriteFrame::createWithTexture(nuvtest::quadrantTexture(), Rect(0, 0, 16, 16));
}

// The 16 x 16 quad around the sprite's origin, corners in the order BL, TL, BR, TR.
void pushQuad(Cc3dDrawingSprite* s) { s->gDrawQuad(-8, -8, 0, -8, 8, 0, 8, -8, 0, 8, 8, 0); }

// The window is 64 x 64 pixels and sprites sit at (32, 32), so the quad of pushQuad covers pixels
// 24 to 40 on both axes. The pixel checks below follow from that: a local corner of (-8, -8) lands
// at (24, 24), and y grows upwards as in GL.
class DrawingSprite : public nuvtest::GlFrameTest<64, 64> {
protected:
    void SetUp() override {
        GlFrameTest::SetUp();
        // CcGlobal works on GL buffers and needs a current context, so it is started only when the
        // base class got a frame.
        if (haveFrame()) CcGlobal::init();
    }
    void TearDown() override {
        frame.reset();
        // A sprite that only the autorelease pool holds is still alive here and dies in the next
        // step, after the staging buffers are gone. Its destructor may therefore meet slots that
        // name deleted buffers and must leave them alone.
        CcGlobal::reset();
        cocos2d::PoolManager::getInstance()->clear();
    }
    // A sprite of the given flags over the 16 x 16 frame, shown at the window centre.
    Cc3dDrawingSprite* add(int flags, bool withFrame = true) {
        // The null program makes the sprite choose one from its flags. The name "test" matters
        // too: BadStreamsAreRefusedWithALogLine counts log lines by it.
        Cc3dDrawingSprite* s = Cc3dDrawingSprite::create(nullptr, flags, withFrame ? frame16() : nullptr, "test");
        s->setPosition(32, 32);
        frame->scene()->addChild(s);
        return s;
    }
    // Reads the value from the GL program, not from the sprite, so it shows what the last drawing
    // sent. The vector starts at -1, which stays when GL finds no such uniform. GL writes as many
    // floats as the uniform has, so n must not be smaller than that: 4 for u_color.
    std::vector<float> uniform(Cc3dDrawingSprite* s, const char* name, int n) {
        std::vector<float> v(static_cast<size_t>(n), -1);
        GLuint p = s->getGLProgram()->getProgram();
        glGetUniformfv(p, glGetUniformLocation(p, name), v.data());
        return v;
    }
    bool lit(int x, int y) const { return frame->lit(x, y); }
    bool litNear(int x, int y) const { return frame->litNear(x, y); }
};

TEST_F(DrawingSprite, DefaultQuadTakesTheUniformColourProgram) {
    Cc3dDrawingSprite* s = add(0);
    EXPECT_EQ(s->getGLProgram(),
              cocos2d::GLProgramCache::getInstance()->getGLProgram(cocos2d::GLProgram::SHADER_NAME_POSITION_U_COLOR));
    // Flags 0 read back as 1, yet asking for 1 is not the same: 0 selects the uniform-colour
    // program, while add(1) in ShaderChoiceFollowsTheFlags ends up without a program.
    EXPECT_EQ(s->getShaderFlags(), 1);
    // Nothing has been pushed by the test yet: init itself wrote one draw command and the four
    // corners of the default quad.
    EXPECT_EQ(s->commandCount(), 1u);
    EXPECT_EQ(s->vertexCount(), 4u);
    s->setColor(1, 0, 0, 1);
    frame->frame();
    // The centre and two points 6 pixels out along a diagonal lie inside the 24 to 40 square; 21
    // and 43 below lie 3 pixels outside it.
    for (auto p : {Vec2(32, 32), Vec2(26, 26), Vec2(38, 38)}) NUV_EXPECT_RGB(frame->at(int(p.x), int(p.y)), 255, 0, 0);
    NUV_EXPECT_RGB(frame->at(21, 32), 0, 0, 0);
    NUV_EXPECT_RGB(frame->at(43, 32), 0, 0, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // With texture coordinates already pushed, init writes no default quad.
    Cc3dDrawingSprite* t = Cc3dDrawingSprite::create();
    t->pushVertex2F(Vec2(0, 0));
    t->init(nullptr, 0, frame16(), "again");
    EXPECT_EQ(t->commandCount(), 0u);
}

TEST_F(DrawingSprite, TokenColourIsDividedAndSetColourIsNot) {
    Cc3dDrawingSprite* s = add(0);
    s->reset();
    // The token form takes bytes: 128 / 255 is about 0.502, which comes back as a red of 128 in
    // the pixel.
    s->gSetColor(128, 0, 0, 255);
    pushQuad(s);
    frame->frame();
    EXPECT_NEAR(frame->at(32, 32).r, 128, 1);
    std::vector<float> u = uniform(s, "u_color", 4);
    EXPECT_FLOAT_EQ(u[0], static_cast<float>(128 / 255.0));
    EXPECT_FLOAT_EQ(u[3], 1.0f);
    // The colour stays for the next drawing (token 0 no longer there).
    s->reset();
    pushQuad(s);
    frame->frame();
    EXPECT_NEAR(frame->at(32, 32).r, 128, 1);
    // The direct setter keeps its numbers as they are, so 128 reaches the shader as 128.0 and the
    // framebuffer clamps it to 1, a full red of 255. Callers of setColor must pass 0 to 1 to get
    // shades.
    s->setColor(128, 0, 0, 255);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 255, 0, 0);
    u = uniform(s, "u_color", 4);
    EXPECT_FLOAT_EQ(u[0], 128.0f);
    EXPECT_FLOAT_EQ(u[3], 255.0f);
}

TEST_F(DrawingSprite, FillOffDrawsTheQuadAsAClosedLoop) {
    Cc3dDrawingSprite* s = add(0);
    s->setColor(0, 1, 0, 1);
    s->reset();
    s->gSetFill(false);
    // A closed loop over this order runs BL-TL, TL-BR, BR-TR and TR-BL: the two sides and the two
    // diagonals, with no top or bottom edge. The corners lie at 20 and 44, so the check at (32,
    // 43) sits just under the absent top edge.
    s->gDrawQuad(-12, -12, 0, -12, 12, 0, 12, -12, 0, 12, 12, 0);  // BL, TL, BR, TR: a bow-tie
    frame->frame();
    EXPECT_TRUE(litNear(32, 32));   // the diagonals cross
    EXPECT_FALSE(litNear(32, 43));  // top-edge midpoint: no top edge
    EXPECT_TRUE(litNear(20, 32));   // left edge
}

TEST_F(DrawingSprite, TexturedQuadIsUpright) {
    // Flags 5 are position (1) plus texture (4). The quad and its texture coordinates both come
    // from init, as the test pushes nothing.
    Cc3dDrawingSprite* s = add(5);
    EXPECT_EQ(s->getGLProgram(),
              cocos2d::GLProgramCache::getInstance()->getGLProgram(cocos2d::GLProgram::SHADER_NAME_POSITION_TEXTURE));
    frame->frame();
    // Each quadrant is 8 pixels wide, so 4 pixels from the centre is the middle of a quadrant,
    // away from any blending at the seams.
    NUV_EXPECT_RGB(frame->at(28, 36), 255, 0, 0);  // screen top-left
    NUV_EXPECT_RGB(frame->at(36, 36), 0, 255, 0);
    NUV_EXPECT_RGB(frame->at(28, 28), 0, 0, 255);
    NUV_EXPECT_RGB(frame->at(36, 28), 255, 255, 255);
}

TEST_F(DrawingSprite, IndexedTrianglesFromTheStreams) {
    Cc3dDrawingSprite* s = add(0);
    s->setColor(1, 1, 1, 1);
    s->reset();
    // Tokens, ints, bools, vertices and indices each have their own stream, and a command takes
    // its operands from the front of each. Only the order within one stream matters: GL_TRIANGLES
    // must be the first int, but it may be pushed before or after the bool of the next command.
    s->pushCommandToken(eCmdSetPrimitive);
    s->pushInt(GL_TRIANGLES);
    s->pushCommandToken(eCmdSetIndexed);
    s->pushBool(true);
    // The quad's count of 4 reads four indices: one triangle and one index left over.
    for (uint16_t i : {0, 1, 2, 3}) s->pushUint16_t(i);
    pushQuad(s);
    frame->frame();
    // Indices 0, 1, 2 are BL, TL and BR, so the triangle covers the points with x + y below 64:
    // (27, 27) adds up to 54 and is inside, (37, 37) adds up to 74 and is not.
    EXPECT_TRUE(lit(27, 27));   // lower-left triangle
    EXPECT_FALSE(lit(37, 37));  // upper-right
}

TEST_F(DrawingSprite, IndexedTrianglesFromStagingBuffers) {
    Cc3dDrawingSprite* s = add(0);
    s->setColor(1, 1, 1, 1);
    s->reset();
    for (Vec3 v : {Vec3(-8, -8, 0), Vec3(-8, 8, 0), Vec3(8, -8, 0), Vec3(8, 8, 0)}) CcGlobal::pushVertex3F(v);
    const unsigned vbo = CcGlobal::initGlCoreBufferOfVertex3F(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    for (uint16_t i : {0, 1, 2}) CcGlobal::pushUint16_t(i);
    const unsigned ebo = CcGlobal::initGlCoreBufferOfUint16_t(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW);
    // Slot 0 supplies the positions and the last argument is its element buffer. After the reset
    // the sprite has no vertices or indices of its own, so a lit pixel proves that both were read
    // from the buffers.
    s->setAttributeVBO(0, vbo, ebo);
    s->pushCommandToken(eCmdSetPrimitive);
    s->pushInt(GL_TRIANGLES);
    s->pushCommandToken(eCmdSetIndexed);
    s->pushBool(true);
    s->pushCommandToken(eCmdDrawVertices);
    // With an element buffer in use this counts indices, not vertices: three of them make the one
    // triangle, although the vertex buffer holds four corners.
    s->pushInt(3);
    s->pushBool(true);
    frame->frame();
    EXPECT_TRUE(lit(27, 27));
    EXPECT_FALSE(lit(37, 37));
    // Both bindings must be back at 0 after a drawing. With a buffer still bound, GL would take
    // the next client-side pointer as an offset into that buffer. The start value of -1 keeps a
    // failed query from passing as 0.
    GLint array = -1, element = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    EXPECT_EQ(array, 0);
    EXPECT_EQ(element, 0);
    // Destroying the sprite deletes its buffers, once: a reset afterwards deletes nothing twice.
    s->removeFromParent();
    // Leaving the scene does not by itself destroy an autoreleased sprite; the pool may hold it
    // too, so it is cleared before the buffers are checked.
    cocos2d::PoolManager::getInstance()->clear();
    EXPECT_FALSE(glIsBuffer(vbo));
    EXPECT_FALSE(glIsBuffer(ebo));
    // The service's own count must drop as well. If it still listed the names, its reset in
    // TearDown would delete them a second time, by then perhaps belonging to someone else.
    EXPECT_EQ(CcGlobal::createdGlBufferCount(), 0u);
}

// A slot whose buffer the staging service deleted (at a reset) may hold a name GL has given to
// another object since: the sprite neither reads nor deletes that object's buffer.
TEST_F(DrawingSprite, StaleSlotNamesTouchNoOtherBuffer) {
    // There is no reset here, so the default quad's draw command and its streamed vertices stay in
    // place while slot 0 takes over the positions.
    Cc3dDrawingSprite* s = add(0);
    s->setColor(1, 1, 1, 1);
    for (Vec3 v : {Vec3(-8, -8, 0), Vec3(-8, 8, 0), Vec3(8, -8, 0), Vec3(8, 8, 0)}) CcGlobal::pushVertex3F(v);
    const unsigned vbo = CcGlobal::initGlCoreBufferOfVertex3F(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    s->setAttributeVBO(0, vbo, 0);
    frame->frame();
    EXPECT_TRUE(lit(32, 32));
    CcGlobal::reset();
    EXPECT_FALSE(glIsBuffer(vbo));
    GLuint other = 0;
    glGenBuffers(1, &other);  // GL may hand out the freed name again
    glBindBuffer(GL_ARRAY_BUFFER, other);
    glBufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    s->setAttributeVBO(0, other, 0);  // a name the staging service did not make
    nuvtest::LogCapture log;
    frame->frame();
    // The draw is refused as a whole. It does not fall back to the default quad's vertices, which
    // are still in the stream and would light this pixel.
    EXPECT_FALSE(lit(32, 32));
    EXPECT_TRUE(log.contains("no buffer"));
    s->removeFromParent();
    cocos2d::PoolManager::getInstance()->clear();
    // The sprite deletes only buffers that the staging service made, even though its slot names
    // this one; the test created it and so deletes it.
    EXPECT_TRUE(glIsBuffer(other));
    glDeleteBuffers(1, &other);
}

TEST_F(DrawingSprite, MixedSlotAndStreamAttributesMatchTheStreamPicture) {
    // Colours from a buffer in slot 1, positions from the stream: the stream pointer must not
    // be read as an offset into the colour buffer.
    Cc3dDrawingSprite* s = add(3);
    s->reset();
    // One colour for each of the four corners; the program for flags 3 takes the colour per vertex
    // and not from u_color.
    for (int i = 0; i < 4; ++i) CcGlobal::pushColor4F(Color4F(0, 0, 1, 1));
    s->setAttributeVBO(1, CcGlobal::initGlCoreBufferOfColor4F(GL_ARRAY_BUFFER, GL_STATIC_DRAW), 0);
    pushQuad(s);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 0, 255);
    NUV_EXPECT_RGB(frame->at(20, 32), 0, 0, 0);
}

TEST_F(DrawingSprite, FanIgnoresThePrimitiveMode) {
    Cc3dDrawingSprite* s = add(0, false);  // no texture: the fan takes positions only
    s->setColor(1, 1, 1, 1);
    s->reset();
    s->pushCommandToken(eCmdSetPrimitive);
    // If the fan obeyed this mode, its four vertices would give two separate lines, the bottom and
    // the top edge, and the centre would stay dark.
    s->pushInt(GL_LINES);
    s->pushCommandToken(eCmdDrawFan);
    s->pushInt(4);
    // A fan needs its corners in order around the outline, BL, BR, TR, TL, unlike the zigzag order
    // of pushQuad. The second triangle, BL-TR-TL, is the one that lights (27, 37).
    for (Vec3 v : {Vec3(-8, -8, 0), Vec3(8, -8, 0), Vec3(8, 8, 0), Vec3(-8, 8, 0)}) s->pushVertex3F(v);
    s->pushBool(true);
    frame->frame();
    EXPECT_TRUE(lit(32, 32));
    EXPECT_TRUE(lit(27, 37));
}

TEST_F(DrawingSprite, LineLeavesTheTexturedDrawIntact) {
    Cc3dDrawingSprite* s = add(5);
    s->pushCommandToken(eCmdDrawLine);
    s->pushVertex3F(Vec3(-20, 20, 0));
    s->pushVertex3F(Vec3(20, 20, 0));
    // Streams: the default quad's token 9 first, then the line; swap so the line comes first.
    s->reset();
    s->pushCommandToken(eCmdDrawLine);
    // The line takes the first two entries of the shared vertex stream, so the quad has to start
    // at the third. A line that did not advance the stream would shift every corner of the quad.
    s->pushVertex3F(Vec3(-20, 20, 0));
    s->pushVertex3F(Vec3(20, 20, 0));
    pushQuad(s);
    // Only four coordinates are pushed because the line takes none. They follow the corner order
    // BL, TL, BR, TR, with v = 0 at the top of the picture.
    for (Vec2 t : {Vec2(0, 1), Vec2(0, 0), Vec2(1, 1), Vec2(1, 0)}) s->pushVertex2F(t);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(28, 36), 255, 0, 0);
    NUV_EXPECT_RGB(frame->at(36, 28), 255, 255, 255);
}

TEST_F(DrawingSprite, SkippedDrawsStillTakeTheirOperands) {
    Cc3dDrawingSprite* s = add(0);
    s->setColor(1, 1, 1, 1);
    s->reset();
    // If the skipped draw left its bool behind, the fill command below would read that true
    // instead of its own false, and the quad would come out filled.
    s->pushCommandToken(eCmdDrawVertices);  // n = 0 takes its int and its bool (true)
    s->pushInt(0);
    s->pushBool(true);
    s->pushCommandToken(eCmdSkipVertices);  // n <= 0 skips nothing
    s->pushInt(-3);
    s->gSetFill(false);  // reads the next bool: false
    pushQuad(s);
    frame->frame();
    // Four pixels above the centre, because the two diagonals of the outline cross at (32, 32) and
    // light that pixel even with fill off.
    EXPECT_FALSE(lit(32, 36));  // outline only (with fill still on the centre would be lit)
    EXPECT_TRUE(litNear(24, 32));
    // The next drawing starts with fill on again and forgets the primitive of token 14.
    s->reset();
    s->pushCommandToken(eCmdSetPrimitive);
    s->pushInt(GL_LINES);
    pushQuad(s);
    frame->frame();
    s->reset();
    pushQuad(s);
    frame->frame();
    // Under a leftover GL_LINES the corners would pair up as BL-TL and BR-TR, drawing the two
    // sides only and leaving this pixel dark.
    EXPECT_TRUE(lit(30, 34));
}

TEST_F(DrawingSprite, LineWidthPersistsAndIsSentOnlyOnChange) {
    Cc3dDrawingSprite* s = add(0);
    s->pushCommandToken(eCmdSetLineWidth);
    s->pushInt(5);
    frame->frame();
    EXPECT_FLOAT_EQ(s->getLineWidth(), 5.0f);
    // The reset drops the width token from the streams but not the width, so the 5 expected below
    // can only come from the value the sprite kept.
    s->reset();
    pushQuad(s);
    // Set behind the sprite's back: GL now holds 1 while the sprite still believes in 5. Comparing
    // only with its own last value would miss this, which is why each drawing has to send the
    // width at its start.
    glLineWidth(1);
    frame->frame();
    GLfloat w = 0;
    glGetFloatv(GL_LINE_WIDTH, &w);  // the drawing starts by sending the kept width
    EXPECT_FLOAT_EQ(w, 5.0f);
}

TEST_F(DrawingSprite, ShaderChoiceFollowsTheFlags) {
    // Never initialised: the name lookup works from the flags passed to it, so it needs no program
    // or frame.
    Cc3dDrawingSprite* s = Cc3dDrawingSprite::create();
    const std::string tc = cocos2d::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
    // The flags are bits: 1 position, 2 colour, 4 texture, 8 normals. So 3, 5 and 7 are position
    // with colour, with texture and with both. Bits 8 and 16 do not change the choice, and a set
    // without position, or with position alone, has no default program.
    struct Case {
        int flags;
        const char* name;
    } cases[] = {{3, cocos2d::GLProgram::SHADER_NAME_POSITION_COLOR},
                 {5, cocos2d::GLProgram::SHADER_NAME_POSITION_TEXTURE},
                 {7, cocos2d::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR},
                 {3 | 8 | 16, cocos2d::GLProgram::SHADER_NAME_POSITION_COLOR},
                 {1, nullptr},
                 {2, nullptr},
                 {0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const char* got = s->pcComputeMyDefaultShaderNameFromShaderFlags(c.flags);
        if (c.name)
            EXPECT_STREQ(got, c.name);
        else
            EXPECT_EQ(got, nullptr);
    }
    // Without a usable program the sprite is kept but draws nothing.
    Cc3dDrawingSprite* none = add(1);
    // Callers must expect a null program here: create still returns the sprite, and the frame
    // below has to pass over it without a GL error.
    EXPECT_EQ(none->getGLProgram(), nullptr);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 0, 0);
    // An uninitialised sprite draws nothing either.
    Cc3dDrawingSprite* bare = Cc3dDrawingSprite::create();
    pushQuad(bare);
    frame->scene()->addChild(bare);
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 0, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawingSprite, StreamsPushPopAndDescription) {
    Cc3dDrawingSprite* s = Cc3dDrawingSprite::create();
    s->pushUint16_t(7);
    s->pushUint16_t(9);
    s->pushFloat(1.5f);
    // Pops take the newest entry, so 9 leaves before 7, while drawing reads the streams from the
    // oldest end.
    EXPECT_EQ(s->popUint16_t(), 9);
    EXPECT_EQ(s->indexCount(), 1u);
    EXPECT_EQ(s->floatCount(), 1u);
    s->reset();
    // Popping an empty stream is allowed and gives a zero value instead of failing.
    EXPECT_EQ(s->popInt(), 0);
    EXPECT_EQ(s->popVertex3F(), Vec3());
    EXPECT_EQ(s->popUint16_t(), 0);
    s->pushVertex2F(Vec2(3, 4));
    EXPECT_EQ(s->popVertex2F(), Vec2(3, 4));
    const std::string longText(100, 'x');
    s->setDebugDescription(longText.c_str());
    // Longer descriptions are cut to 39 characters without a log line or an error.
    EXPECT_EQ(std::string(s->getDebugDescription()), std::string(39, 'x'));
    nuvtest::LogCapture log;
    // Slots outside 0 to kSlots - 1 are refused with a log line that names the slot, and no valid
    // slot is changed, as the loop below checks.
    s->setAttributeVBO(11, 5, 6);
    s->setAttributeVBO(-1, 5, 6);
    EXPECT_TRUE(log.contains("slot 11"));
    EXPECT_TRUE(log.contains("slot -1"));
    for (int i = 0; i < Cc3dDrawingSprite::kSlots; ++i) EXPECT_EQ(s->getArrayBuffer(i), 0u);
}

// Bad streams: one log line, nothing drawn by the command, no GL error left.
TEST_F(DrawingSprite, BadStreamsAreRefusedWithALogLine) {
    // Each case has a builder that fills freshly reset streams, and a fragment the resulting log
    // line must contain. The builders capture nothing, which is what lets a lambda convert to a
    // plain function pointer.
    struct Case {
        const char* name;
        void (*build)(Cc3dDrawingSprite*);
        const char* logged;
    } cases[] = {
        {"too few vertices",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdDrawVertices);
             s->pushInt(4);
             s->pushBool(true);
             // The two low bits of i choose the corner: 0 gives (-8, -8), 1 gives (8, -8) and 2
             // gives (-8, 8). That is three corners for a count of 4.
             for (int i = 0; i < 3; ++i) s->pushVertex3F(Vec3(-8.0f + 16 * (i & 1), -8.0f + 16 * (i >> 1), 0));
         },
         "hold"},
        {"missing count", [](Cc3dDrawingSprite* s) { s->pushCommandToken(eCmdDrawVertices); }, "lacks"},
        {"missing bool",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdDrawVertices);
             s->pushInt(4);
             for (Vec3 v : {Vec3(-8, -8, 0), Vec3(-8, 8, 0), Vec3(8, -8, 0), Vec3(8, 8, 0)}) s->pushVertex3F(v);
         },
         "lacks"},
        {"index past the vertices",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdSetIndexed);
             s->pushBool(true);
             // There are enough indices, four for a count of 4, but index 7 points past the last
             // vertex, which is 3. The values must be checked as well as their number, or GL would
             // read beyond the vertex data.
             for (uint16_t i : {0, 1, 7, 2}) s->pushUint16_t(i);
             pushQuad(s);
         },
         "past"},
        {"more indices than pushed",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdSetIndexed);
             s->pushBool(true);
             s->pushUint16_t(0);
             pushQuad(s);
         },
         "left"},
        {"negative uniform count",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdUniform1fv);
             s->pushInt(0);
             s->pushInt(-1);
         },
         "negative"},
        {"uniform count past the floats",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdUniform4fv);
             s->pushInt(0);
             // A million vec4 values would take four million floats, so the count has to be
             // compared with what was pushed before GL is handed a pointer.
             s->pushInt(1000000);
             s->pushColor4F(Color4F(1, 1, 1, 1));
         },
         "lacks"},
        {"unassigned token", [](Cc3dDrawingSprite* s) { s->pushCommandToken(12); }, "unassigned"},
        {"negative token", [](Cc3dDrawingSprite* s) { s->pushCommandToken(-7); }, "unassigned"},
        {"bad primitive",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdSetPrimitive);
             s->pushInt(99);
         },
         "no GL primitive"},
        {"bad buffer target",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdBindBuffer);
             s->pushInt(5);
             s->pushInt(1);
         },
         "refused"},
        {"unmade buffer",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdBindBuffer);
             s->pushInt(GL_ARRAY_BUFFER);
             // The target is valid this time; the name is refused because the staging service did
             // not make it.
             s->pushInt(987654);
         },
         "refused"},
        {"negative line width",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdSetLineWidth);
             s->pushInt(-2);
         },
         "not positive"},
        {"line without vertices", [](Cc3dDrawingSprite* s) { s->pushCommandToken(eCmdDrawLine); }, "two vertices"},
        {"slot holding no buffer",
         [](Cc3dDrawingSprite* s) {
             s->setAttributeVBO(0, 4242, 0);
             pushQuad(s);
         },
         "no buffer"},
        {"fan past the stream",
         [](Cc3dDrawingSprite* s) {
             s->pushCommandToken(eCmdDrawFan);
             s->pushInt(1000000);
             s->pushBool(false);
         },
         "stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nuvtest::LogCapture log;
        Cc3dDrawingSprite* s = add(0);
        s->setColor(1, 1, 1, 1);
        s->reset();
        c.build(s);
        frame->frame();
        // The streams are kept and run again each frame, so the second frame meets the same fault;
        // the count of lines below shows that it is not logged again.
        frame->frame();
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(log.contains("OpenGL error"));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_FALSE(lit(30, 30));
        int lines = 0;
        for (const std::string& l : log.lines())
            if (l.find("Cc3dDrawingSprite \"test\"") != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1) << "one line, not one per frame";
        // Taken out so that the next case draws alone; a sprite left in the scene would take part
        // in its pixel and log checks.
        s->removeFromParent();
    }
}

TEST_F(DrawingSprite, FourComponentDrawsStopAt8000BufferIndices) {
    Cc3dDrawingSprite* s = add(0);
    s->setColor(1, 1, 1, 1);
    s->reset();
    // Positions of four floats, x, y, z and w = 1, the layout that eCmdDrawVertices4 reads from
    // the buffer.
    for (Vec3 v : {Vec3(-8, -8, 0), Vec3(-8, 8, 0), Vec3(8, -8, 0), Vec3(8, 8, 0)}) {
        CcGlobal::pushFloat(v.x);
        CcGlobal::pushFloat(v.y);
        CcGlobal::pushFloat(v.z);
        CcGlobal::pushFloat(1);
    }
    const unsigned vbo = CcGlobal::initGlCoreBufferOfFloat(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    std::vector<uint16_t> indices(8000, 0);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i % 4);
    // 8000 indices of 2 bytes each make the 16000 bytes. The buffer really holds as many as the
    // draw asks for, so the refusal below comes from the limit and not from a short buffer.
    const unsigned ebo = CcGlobal::initGlCoreBuffer(GL_ELEMENT_ARRAY_BUFFER, 16000, indices.data(), GL_STATIC_DRAW);
    s->setAttributeVBO(0, vbo, ebo);
    s->pushCommandToken(eCmdSetIndexed);
    s->pushBool(true);
    s->pushCommandToken(eCmdDrawVertices4);
    s->pushInt(8000);
    s->pushBool(true);
    s->gSetFill(true);
    frame->frame();
    // The limit excludes 8000 itself: a full 8000 draws nothing.
    EXPECT_FALSE(lit(32, 32));
    // The 8000 is still the newest int, since gSetFill added only a token and a bool. Replacing it
    // with 4 changes the count in place, and the same commands then draw the quad.
    s->popInt();
    s->pushInt(4);
    frame->frame();
    EXPECT_TRUE(lit(32, 32));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawingSprite, NormalsFromTheStreamReachTheShader) {
    const char* vert =
        "attribute vec4 a_position; attribute vec3 a_normal; varying vec3 v_n;\n"
        "void main() { gl_Position = CC_MVPMatrix * a_position; v_n = a_normal; }\n";
    const char* frag = "varying vec3 v_n; void main() { gl_FragColor = vec4(v_n, 1.0); }\n";
    cocos2d::GLProgram* program = cocos2d::GLProgram::createWithByteArrays(vert, frag);
    ASSERT_NE(program, nullptr);
    // Created directly because add passes no program. With a program given, flags 1 | 8 only say
    // which attributes to feed: positions and normals.
    Cc3dDrawingSprite* s = Cc3dDrawingSprite::create(program, 1 | 8, nullptr, "normals");
    s->setPosition(32, 32);
    frame->scene()->addChild(s);
    pushQuad(s);
    // One normal per corner. The shader writes the normal out as the colour, so (0, 1, 0) appears
    // as pure green if the stream reached it.
    for (int i = 0; i < 4; ++i) s->pushNormal(Vec3(0, 1, 0));
    frame->frame();
    NUV_EXPECT_RGB(frame->at(32, 32), 0, 255, 0);
    GLint enabled = 1;
    // Attribute 6 is the engine's location for a_normal. Left enabled, it would make later draws
    // by others read from this sprite's stream.
    glGetVertexAttribiv(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);  // not left enabled after the drawing
}

TEST_F(DrawingSprite, RandomStreamsNeverFault) {
    // The fixed seed repeats the same streams on every run with the same standard library; the
    // distributions may give other numbers under another one.
    std::mt19937 rng(12345);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int tokens[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 25, 29, 35, 36, -1, 99};
    nuvtest::LogCapture log;
    for (int round = 0; round < 150; ++round) {
        // 0 to 31 covers every combination of the five flag bits, including those that have no
        // default program.
        Cc3dDrawingSprite* s = add(pick(0, 31));
        s->reset();
        const int n = pick(0, 40);
        for (int i = 0; i < n; ++i) {
            s->pushCommandToken(tokens[pick(0, static_cast<int>(sizeof tokens / sizeof tokens[0]) - 1)]);
            const int extreme[] = {-1000000, -1, 0, 1, 2, 3, 4, 5, 8, 100, 7999, 8000, 1 << 30};
            // About one int in four comes from the list of extremes, which holds both sides of the
            // 8000 limit; the others stay small enough for many commands to be accepted and really
            // draw.
            s->pushInt(pick(0, 3) == 0 ? extreme[pick(0, 12)] : pick(-2, 12));
            // Operands are added by chance and not to fit the token, so commands find streams that
            // are empty, too short or out of step with them.
            if (pick(0, 1)) s->pushBool(pick(0, 1) == 1);
            if (pick(0, 1)) s->pushFloat(static_cast<float>(pick(-5, 50)));
            if (pick(0, 1))
                s->pushVertex3F(Vec3(static_cast<float>(pick(-20, 20)), static_cast<float>(pick(-20, 20)), 0));
            if (pick(0, 2) == 0) s->pushVertex2F(Vec2(0.5f, 0.5f));
            if (pick(0, 2) == 0) s->pushColor4F(Color4F(1, 1, 1, 1));
            if (pick(0, 2) == 0) s->pushNormal(Vec3(0, 0, 1));
            if (pick(0, 2) == 0) s->pushUint16_t(static_cast<uint16_t>(pick(0, 10)));
        }
        if (pick(0, 4) == 0) {
            // The buffer holds a single vertex, so most larger counts run past its end. The slots
            // -1 and 11 used below are out of range and must be refused.
            CcGlobal::pushVertex3F(Vec3(1, 2, 3));
            s->setAttributeVBO(
                pick(-1, 11), CcGlobal::initGlCoreBufferOfVertex3F(GL_ARRAY_BUFFER, GL_STATIC_DRAW),
                pick(0, 1) ? CcGlobal::initGlCoreBuffer(GL_ELEMENT_ARRAY_BUFFER, 8, nullptr, GL_STATIC_DRAW) : 0);
        }
        // Scripts may call the set-ups themselves, with any count.
        if (pick(0, 3) == 0) s->setAttributePointers(pick(-5, 50));
        // These run outside a drawing, so whatever they enable or bind is still set when the frame
        // begins and must be cleared by the time it ends.
        if (pick(0, 3) == 0) s->setAttributePointers_4(pick(-5, 50));
        frame->frame();
        GLint array = -1, enabled = 1;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
        // Fatal on purpose of the loop: GL state left wrong by one round would carry over into the
        // next and blur which stream caused it.
        ASSERT_EQ(array, 0);
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        ASSERT_EQ(enabled, 0) << "no array left pointing into the streams";
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        s->removeFromParent();
    }
}

}  // namespace
