// 3D line nodes and draw nodes with bulk recolouring on a real GL window (Xvfb; skipped
// without a display): pixels of director frames, the vertex bytes in the GL buffer, the depth
// state after the node's command, and the hand-written drawCube binding on a real Lua state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bindings/BindingsLuaState.h"
#include "cc/drawing/DrawNode3D.h"
#include "cc/drawing/NUV_DrawNode.h"
#include "engine/lua/tolua_fix.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

namespace {

using cocos2d::Color4B;
using cocos2d::Color4F;
using cocos2d::DrawNode3D;
using cocos2d::Vec2;
using cocos2d::Vec3;

// The two helpers probe the most recent frame of a 64 by 64 window, so a test has to call
// frame->frame() before it asks them anything.
class DrawNodes : public nuvtest::GlFrameTest<64, 64> {
protected:
    // Samples x = 8, 16, 24, 32, 40 and 48 of one pixel row. The thresholds leave room for small
    // colour deviations, and the columns near the window's edges are left out.
    bool redRow(int y) const {
        for (int x = 8; x < 56; x += 8) {
            nuvtest::Rgba c = frame->at(x, y);
            if (!(c.r > 200 && c.g < 50 && c.b < 50)) return false;
        }
        return true;
    }
    // A line at y = 32 runs along the border between pixel rows 31 and 32, so which row it lights
    // depends on rasterisation. Any one of three rows counts.
    bool centreRowLit() const { return redRow(31) || redRow(32) || redRow(33); }
};

TEST_F(DrawNodes, LineIsDrawnWithTheDepthTestWhichIsOffAfterwards) {
    DrawNode3D* node = DrawNode3D::create();
    ASSERT_NE(node, nullptr);
    node->drawLine(Vec3(0, 32, 0), Vec3(64, 32, 0), Color4F(1, 0, 0, 1));
    frame->scene()->addChild(node);
    frame->frame();
    EXPECT_TRUE(centreRowLit());
    // The depth test is context state. Left on, it would also apply to whatever is drawn after
    // this node.
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // Depth cleared to 0: every fragment fails the depth test.
    glClearDepth(0.0);
    // The vanished line shows that the test really was on during the draw; the check after the
    // command could not tell that from a node that never enabled it.
    frame->frame();
    // The clear depth stays set in the context until changed, so the GL default is put back for
    // later frames.
    glClearDepth(1.0);
    EXPECT_FALSE(centreRowLit());
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawNodes, BufferGrowsByDoublingAndHoldsTheColourBytes) {
    DrawNode3D* node = DrawNode3D::create();
    EXPECT_EQ(node->getBufferCapacity(), 512);
    for (int i = 0; i < 256; ++i) node->drawLine(Vec3(0, 0, 0), Vec3(1, 1, 0), Color4F(1, 0.5f, 0, 1));
    EXPECT_EQ(node->getBufferCapacity(), 512);
    node->drawLine(Vec3(0, 0, 0), Vec3(1, 1, 0), Color4F(1, 0.5f, 0, 1));
    EXPECT_EQ(node->getBufferCapacity(), 1024);
    EXPECT_EQ(node->getBufferCount(), 514);

    // Clearing resets the count but keeps the grown capacity, as the buffer size read back below
    // shows.
    node->clear();
    node->drawLine(Vec3(1, 2, 3), Vec3(4, 5, 6), Color4F(1, 0.5f, 0, 1));
    EXPECT_EQ(node->getBufferCount(), 2);
    frame->scene()->addChild(node);
    frame->frame();
    glBindBuffer(GL_ARRAY_BUFFER, node->getVbo());
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // The GL buffer is sized by capacity and not by the 2 vertices in use: 1024 vertices of 16
    // bytes, three floats for the position and four colour bytes.
    EXPECT_EQ(size, 1024 * 16);
    DrawNode3D::Vertex v[2];
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof v, v);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(v[0].position.x, 1.0f);
    EXPECT_EQ(v[1].position.z, 6.0f);
    // The expected value goes through the engine's own float to byte conversion, so the test does
    // not fix how a green of 0.5 is rounded.
    const Color4B expected(Color4F(1, 0.5f, 0, 1));
    EXPECT_EQ(v[0].color, expected);
    EXPECT_EQ(v[1].color.r, 255);
    EXPECT_EQ(v[1].color.a, 255);

    DrawNode3D* cubes = DrawNode3D::create();
    // Corners 0 to 3 go round the face z = 0 and corners 4 to 7 round z = 1, ordered so that
    // corner i faces corner 7 - i. The last four edges in the table below rely on this.
    const Vec3 corners[8] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}};
    cubes->drawCube(corners, 8, Color4F(1, 1, 1, 1));
    cubes->drawCube(corners, 8, Color4F(1, 1, 1, 1));
    // A cube is 12 edges of 2 vertices, so two cubes give 48.
    EXPECT_EQ(cubes->getBufferCount(), 48);
    EXPECT_EQ(cubes->getBufferCapacity(), 512);
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 7}, {1, 6}, {2, 5}, {3, 4}};
    for (int e = 0; e < 12; ++e) {
        // Edge e occupies vertices 2e and 2e + 1, so both the order of the edges and their
        // direction are checked, here on the first cube.
        EXPECT_EQ(cubes->getBuffer()[2 * e].position, corners[edges[e][0]]) << "edge " << e;
        EXPECT_EQ(cubes->getBuffer()[2 * e + 1].position, corners[edges[e][1]]) << "edge " << e;
    }
    // With 7 corners the call adds nothing, and the count stays at 48.
    cubes->drawCube(corners, 7, Color4F(1, 1, 1, 1));
    EXPECT_EQ(cubes->getBufferCount(), 48);
}

TEST_F(DrawNodes, DrawNodeOpacityAndColourChangeOnlyTheirBytes) {
    NUV_DrawNode* node = NUV_DrawNode::create();
    node->drawSolidRect(Vec2(8, 8), Vec2(56, 56), Color4F(1, 0, 0, 1));
    node->drawLine(Vec2(0, 2), Vec2(64, 2), Color4F(0, 0, 1, 1));
    node->drawPoint(Vec2(4, 60), 3, Color4F(0, 1, 0, 1));
    // With this blend function, red 255 at alpha 128 over black gives about 128 in the frame,
    // which makes the opacity visible in a pixel.
    node->setBlendFunc(cocos2d::BlendFunc::ALPHA_NON_PREMULTIPLIED);
    frame->scene()->addChild(node);
    // Opacity is written into the alpha bytes of vertices already stored, for triangles, lines and
    // points alike. The node's own opacity stays 255.
    node->setOpacity(128);
    for (int i = 0; i < node->triangleVertexCount(); ++i) {
        EXPECT_EQ(node->triangleVertices()[i].colors.a, 128);
        EXPECT_EQ(node->triangleVertices()[i].colors.r, 255);
    }
    EXPECT_EQ(node->lineVertices()[0].colors.a, 128);
    EXPECT_EQ(node->lineVertices()[0].colors.b, 255);
    EXPECT_EQ(node->pointVertices()[0].colors.a, 128);
    EXPECT_EQ(node->getOpacity(), 255);
    frame->frame();
    EXPECT_NEAR(frame->at(32, 32).r, 128, 2);
    EXPECT_NEAR(frame->at(32, 32).g, 0, 2);

    // The colour replaces all four bytes, so alpha returns from 128 to 255 and the green is full.
    // The node has been drawn once by now, so the second frame also shows that the change reaches
    // GL.
    node->setColor(Color4B(0, 255, 0, 255));
    frame->frame();
    EXPECT_NEAR(frame->at(32, 32).g, 255, 2);
    EXPECT_NEAR(frame->at(32, 32).r, 0, 2);
    EXPECT_EQ(node->lineVertices()[0].colors, Color4B(0, 255, 0, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawNodes, TriangleCountMovesOnlyWithinTheVerticesWritten) {
    NUV_DrawNode* node = NUV_DrawNode::create();
    node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Color4F(1, 1, 1, 1));
    node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Color4F(1, 1, 1, 1));
    node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Color4F(1, 1, 1, 1));
    node->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Color4F(1, 1, 1, 1));
    ASSERT_EQ(node->triangleVertexCount(), 12);
    struct Step {
        int delta, result, count;
    };
    // The steps build on each other. The upper limit is the 12 vertices written, not the current
    // count: after -12 gives 0, +6 is accepted. From 9, -20 would go below zero, and from 12, +1
    // would pass the end; both return -1 and leave the count alone. A result of 0 is a success.
    const Step steps[] = {{-3, 9, 9}, {-20, -1, 9}, {3, 12, 12}, {1, -1, 12}, {-12, 0, 0}, {6, 6, 6}, {100000, -1, 6}};
    for (const Step& s : steps) {
        EXPECT_EQ(node->adjustBufferCount(s.delta), s.result) << s.delta;
        EXPECT_EQ(node->triangleVertexCount(), s.count) << s.delta;
    }
    // Clearing also takes the limit back to zero, so the vertices written earlier cannot be
    // brought back.
    node->clear();
    EXPECT_EQ(node->adjustBufferCount(3), -1);
}

TEST_F(DrawNodes, DrawCubeFromLuaChecksCountsCornersAndColour) {
    bindingstest::NuvLuaState state;
    nuvtest::LogCapture log;
    // These are Lua globals, so node, c and red stay available to every case below.
    const std::string setUp =
        "node = nuv.DrawNode3D:create() "
        "c = {{x=0,y=0,z=0},{x=0,y=1,z=0},{x=1,y=1,z=0},{x=1,y=0,z=0},{x=1,y=0,z=1},{x=1,y=1,z=1},"
        "{x=0,y=1,z=1},{x=0,y=0,z=1}} red = {r=1,g=0,b=0,a=1} ";
    ASSERT_TRUE(state.run(setUp));
    const std::string countError = "cc.DrawNode3D:drawCube has wrong number of arguments: ";
    const std::string conversion = "invalid arguments in function 'lua_cocos2dx_nuv_DrawNode3D_drawCube'";
    struct Case {
        const char* call;
        const char* expected;  // the error, or the results as "n <count> <same>"
    };
    // The cases hold bare char pointers, so these strings need names that outlive the table; a
    // temporary's c_str() would dangle.
    const std::string c2 = countError + "2, was expecting 3 \n";
    const std::string c3 = countError + "3, was expecting 3 \n";
    // A drawn cube returns the node itself, tested with rawequal, while a refused one returns
    // nothing, so select('#') gives 0. Errors are caught by pcall and their message is its second
    // result. The counts 4e9 and 2^32 - 1 do not fit a signed 32-bit int.
    const Case cases[] = {
        {"return rawequal(select(2, pcall(node.drawCube, node, c, 8, red)), node)", "true"},
        {"return select(2, pcall(node.drawCube, node, c, 8))", c2.c_str()},
        {"return select(2, pcall(node.drawCube, node, c, 0, red))", c3.c_str()},
        {"local t = {} for i = 1, 8 do t[i] = c[i] end t[5] = 5 "
         "return select('#', node:drawCube(t, 8, red))",
         "0"},
        {"return select(2, pcall(node.drawCube, node, c, 8, 'red'))", conversion.c_str()},
        {"return select(2, pcall(node.drawCube, node, c, {}, red))", conversion.c_str()},
        {"return select('#', node:drawCube(c, 7, red))", "0"},
        // A count beyond the corners given: element 9 is not a table, nothing is drawn.
        {"return select('#', node:drawCube(c, 9, red))", "0"},
        {"return select('#', node:drawCube(c, 4e9, red))", "0"},
        {"return select('#', node:drawCube(c, 2^32 - 1, red))", "0"},
        // Every element up to the count is read: nine corners with a count of 9 draw a cube.
        {"local t = {unpack(c)} t[9] = c[1] return rawequal(node:drawCube(t, 9, red), node)", "true"},
        {"local t = {unpack(c)} t[9] = c[1] t[10] = 'x' return select('#', node:drawCube(t, 10, red))", "0"},
        // Indexed reads: a proxy whose corners come from __index.
        {"local p = setmetatable({}, {__index = function(_, i) return c[i] end}) "
         "return rawequal(node:drawCube(p, 8, red), node)",
         "true"},
        {"return select(2, pcall(node.drawCube, nil, c, 8, red))",
         "invalid 'cobj' in function 'lua_cocos2dx_nuv_DrawNode3D_drawCube'"},
    };
    for (const Case& c : cases) EXPECT_EQ(state.eval(c.call), c.expected) << c.call;
    // Three whole cubes were drawn: the first, the nine corners' and the proxy's.
    lua_State* L = state.L();
    lua_getglobal(L, "node");
    auto* node = static_cast<DrawNode3D*>(toluafix_tousertype(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(node, nullptr);
    // 72 vertices also prove that the refused calls left no partial cube behind, even where a bad
    // element came after good corners.
    EXPECT_EQ(node->getBufferCount(), 3 * 24);
    EXPECT_TRUE(log.contains("a cube needs 8 corners"));
}

TEST_F(DrawNodes, DrawNodeColourAndOpacityFromLua) {
    bindingstest::NuvLuaState state;
    ASSERT_TRUE(state.run("n = nuv.NUV_DrawNode:create() n:setOpacity(300) n2 = nuv.NUV_DrawNode:create(2)"));
    // The class is passed as self and is not counted, so the message speaks of 2 arguments.
    EXPECT_EQ(state.eval("return select(2, pcall(nuv.NUV_DrawNode.create, nuv.NUV_DrawNode, 1, 2))"),
              "NUV_DrawNode:create has wrong number of arguments: 2, was expecting 0\n ");
    lua_State* L = state.L();
    // The global is pushed, read at the top and popped again, which leaves the Lua stack balanced.
    auto get = [&](const char* name) {
        lua_getglobal(L, name);
        auto* n = static_cast<NUV_DrawNode*>(toluafix_tousertype(L, -1));
        lua_pop(L, 1);
        return n;
    };
    NUV_DrawNode* n = get("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getLineWidth(), get("n2")->getLineWidth());
    // The opacity set in the first script found no vertices to change, so it is set again once the
    // rectangle exists.
    n->drawSolidRect(Vec2(0, 0), Vec2(4, 4), Color4F(0, 0, 1, 1));
    ASSERT_TRUE(state.run("n:setOpacity(300)"));
    // Opacity keeps its low byte: 300 - 256 = 44, and 256 becomes 0.
    EXPECT_EQ(n->triangleVertices()[0].colors.a, 44);
    ASSERT_TRUE(state.run("n:setOpacity(256)"));
    EXPECT_EQ(n->triangleVertices()[0].colors.a, 0);
    // The table has no alpha, yet the vertices end at 255. Since alpha was 0 just before, that
    // value cannot be a leftover.
    ASSERT_TRUE(state.run("n:setColor({r = 255, g = 0, b = 0})"));
    EXPECT_EQ(n->triangleVertices()[0].colors, Color4B(255, 0, 0, 255));
}

}  // namespace
