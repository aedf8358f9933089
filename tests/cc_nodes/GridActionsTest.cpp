// The multi-direction page turn and the approaching ball on grid hosts in a real GL window
// (Xvfb; skipped without a display), run by the director's action manager or stepped
// directly: directions, the shared curl style, finite vertices, stop, actions without a target,
// and the pictures they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bindings/BindingsLuaState.h"
#include "cc/grid/ApproachingBall.h"
#include "cc/grid/PageTurn3DMultiDirection.h"
#include "engine/CCDrawNode.h"
#include "engine/CCGrid.h"
#include "engine/CCNodeGrid.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

namespace {

using cocos2d::Color4F;
using cocos2d::PageTurn3DMultiDirection;
using cocos2d::Size;
using cocos2d::Vec2;
using cocos2d::Vec3;

class GridActions : public nuvtest::GlFrameTest<64, 64> {
protected:
    // A grid host with a red child over the whole window.
    cocos2d::NodeGrid* redHost() {
        auto* host = cocos2d::NodeGrid::create();
        auto* red = cocos2d::DrawNode::create();
        red->drawSolidRect(Vec2(0, 0), Vec2(64, 64), Color4F(1, 0, 0, 1));
        host->addChild(red);
        frame->scene()->addChild(host);
        return host;
    }
    static cocos2d::Grid3D* grid3D(cocos2d::NodeGrid* host) { return dynamic_cast<cocos2d::Grid3D*>(host->getGrid()); }
    static std::vector<Vec3> vertices(cocos2d::Grid3D* g, const Size& s) {
        std::vector<Vec3> v;
        for (int i = 0; i <= int(s.width); ++i)
            for (int j = 0; j <= int(s.height); ++j) v.push_back(g->getVertex(Vec2(float(i), float(j))));
        return v;
    }
    int redPixels() const {
        int n = 0;
        for (int y = 2; y < 62; ++y)
            for (int x = 2; x < 62; ++x) n += frame->at(x, y).r > 128;
        return n;
    }
};

TEST_F(GridActions, DirectionsGiveTheirSignsAndOffsets) {
    struct Case {
        Vec2 from, to;
        int sx, ox, sy, oy;
    };
    const Case cases[] = {
        {Vec2(0, 0), Vec2(64, 0), -1, 64, 1, 0},    // horizontal, from the left
        {Vec2(64, 64), Vec2(64, 0), -1, 64, 1, 0},  // vertical, from the top right
        {Vec2(1, 0), Vec2(0, 0), 1, 0, 1, 0},       // the defaults
        {Vec2(0, 10), Vec2(64, 64), 1, 0, -1, 64},  // a diagonal counts as vertical
        {Vec2(64, 64), Vec2(0, 64), 1, 0, -1, 64},  // horizontal along the top
    };
    for (const Case& c : cases) {
        auto* a = PageTurn3DMultiDirection::create(2, Size(8, 8), c.from, c.to, true);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getSignX(), c.sx);
        EXPECT_EQ(a->getOffsetX(), c.ox);
        EXPECT_EQ(a->getSignY(), c.sy);
        EXPECT_EQ(a->getOffsetY(), c.oy);
        auto* copy = a->clone();
        EXPECT_EQ(copy->getSignX(), c.sx);
        EXPECT_EQ(copy->getOffsetY(), c.oy);
        EXPECT_EQ(copy->getDuration(), 2.0f);
    }
    auto* back = PageTurn3DMultiDirection::create(-2, Size(8, 8));
    EXPECT_TRUE(back->isReverse());
    EXPECT_EQ(back->getDuration(), 2.0f);
    EXPECT_FALSE(PageTurn3DMultiDirection::isClassicCurl());
    PageTurn3DMultiDirection::create(1, Size(8, 8), Vec2(1, 0), Vec2(0, 0), false);
    EXPECT_TRUE(PageTurn3DMultiDirection::isClassicCurl());
}

TEST_F(GridActions, EveryStepLeavesFiniteVerticesAtLeastHalfDeep) {
    const Size size(8, 6);
    struct Dir {
        Vec2 from, to;
    };
    const Dir dirs[] = {{Vec2(1, 0), Vec2(0, 0)}, {Vec2(0, 0), Vec2(64, 0)}, {Vec2(64, 64), Vec2(64, 0)}};
    for (bool halfTurn : {true, false})
        for (float duration : {1.0f, -1.0f})
            for (const Dir& d : dirs) {
                auto* host = redHost();
                auto* a = PageTurn3DMultiDirection::create(duration, size, d.from, d.to, halfTurn);
                host->runAction(a);
                frame->frame(0);  // starts the action: the grid exists, step at time 0
                cocos2d::Grid3D* g = grid3D(host);
                ASSERT_NE(g, nullptr);
                for (float t : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
                    a->update(t);
                    for (const Vec3& v : vertices(g, size)) {
                        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                            << "t " << t << " halfTurn " << halfTurn << " duration " << duration;
                        ASSERT_GE(v.z, 0.5f);
                    }
                }
                host->removeFromParent();
            }
}

TEST_F(GridActions, ReverseAtStartEqualsForwardAtEndAndTheStyleIsShared) {
    const Size size(8, 8);
    auto* fwdHost = redHost();
    auto* backHost = redHost();
    auto* forward = PageTurn3DMultiDirection::create(1, size);
    auto* backward = PageTurn3DMultiDirection::create(-1, size);
    fwdHost->runAction(forward);
    backHost->runAction(backward);
    frame->frame(0);
    forward->update(1);
    backward->update(0);
    EXPECT_EQ(vertices(grid3D(fwdHost), size), vertices(grid3D(backHost), size));

    // The rotating style at time 0 leaves the page flat at depth 0.5.
    forward->update(0);
    std::vector<Vec3> rest;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) rest.push_back(grid3D(fwdHost)->getOriginalVertex(Vec2(float(i), float(j))));
    const std::vector<Vec3> flat = vertices(grid3D(fwdHost), size);
    for (size_t k = 0; k < flat.size(); ++k) {
        EXPECT_NEAR(flat[k].x, rest[k].x, 1e-3);
        EXPECT_NEAR(flat[k].y, rest[k].y, 1e-3);
        EXPECT_FLOAT_EQ(flat[k].z, 0.5f);
    }
    // A later create with the other style switches the running turn at its next step.
    forward->update(0.5f);
    const std::vector<Vec3> rotating = vertices(grid3D(fwdHost), size);
    PageTurn3DMultiDirection::create(1, size, Vec2(1, 0), Vec2(0, 0), false);
    forward->update(0.5f);
    EXPECT_NE(vertices(grid3D(fwdHost), size), rotating);
}

TEST_F(GridActions, PageTurnPicturesAndStop) {
    frame->frame();
    auto* host = redHost();
    frame->frame();
    const std::vector<uint8_t> plain = frame->pixels();
    auto* a = PageTurn3DMultiDirection::create(1, Size(16, 16));
    host->runAction(a);
    frame->frame(0);
    // At time 0 the rotating turn shows the page as it is.
    int differing = 0;
    for (int y = 2; y < 62; ++y)
        for (int x = 2; x < 62; ++x) {
            const size_t k = (static_cast<size_t>(y) * 64 + x) * 4;
            differing += std::abs(int(frame->pixels()[k]) - int(plain[k])) > 40;
        }
    EXPECT_LE(differing, 2 * 60) << "more than a pixel's border differs from the plain frame";
    EXPECT_GT(redPixels(), 3000);
    a->stop();
    EXPECT_FALSE(host->isVisible());
    cocos2d::Grid3D* g = grid3D(host);
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j)
            EXPECT_EQ(g->getVertex(Vec2(float(i), float(j))), g->getOriginalVertex(Vec2(float(i), float(j))));
    frame->frame();
    EXPECT_EQ(redPixels(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GridActions, ActionsWithoutATargetChangeNothing) {
    auto* turn = PageTurn3DMultiDirection::create(1, Size(4, 4));
    turn->update(0.5f);
    turn->reset();
    turn->stop();
    EXPECT_EQ(turn->getTarget(), nullptr);
    auto* ball = ApproachingBall::create(1, Size(4, 4), Vec2(0, 0), Vec3(0, 0, 10), 1);
    ball->update(0.5f);
    EXPECT_FALSE(ball->midCellFound());
    // On a node that is no grid host there is no grid to move.
    auto* plainNode = cocos2d::Node::create();
    frame->scene()->addChild(plainNode);
    plainNode->runAction(PageTurn3DMultiDirection::create(1, Size(4, 4)));
    frame->frame(0.5f);
    frame->frame(0.6f);
    EXPECT_TRUE(plainNode->isVisible());
}

TEST_F(GridActions, ApproachingBallHidesItsTargetPastTheDepthLimit) {
    nuvtest::LogCapture log;
    auto* host = redHost();
    auto* ball = ApproachingBall::create(6, Size(8, 8), Vec2(0, 0), Vec3(0, 0, 50), 10);
    ball->setAmplitude(0.25f);
    EXPECT_FLOAT_EQ(ball->getAmplitude(), 0.25f);
    host->runAction(ball);
    frame->frame(0);
    for (int k = 0; k < 5; ++k) {  // 2.5 s of 6: depth 125 of 150
        frame->frame(0.5f);
        EXPECT_TRUE(host->isVisible()) << k;
    }
    frame->frame(0.5f);  // 3 s: depth 150
    EXPECT_FALSE(host->isVisible());
    frame->frame(0.5f);
    EXPECT_EQ(redPixels(), 0);
    int logged = 0;
    for (const std::string& l : log.lines()) logged += l.find("iMidVisibleGridI = ") != std::string::npos;
    EXPECT_EQ(logged, 1);
}

TEST_F(GridActions, ApproachingBallStaysOnItsGrid) {
    // A grid rectangle of a quarter of the window puts the middle cell past the grid; an odd
    // column count leaves mirrored columns outside it. Neither writes outside the grid.
    struct Case {
        cocos2d::Rect rect;
        Size grid;
    };
    const Case cases[] = {{cocos2d::Rect(0, 0, 16, 16), Size(4, 4)}, {cocos2d::Rect(0, 0, 64, 64), Size(7, 5)}};
    for (const Case& c : cases) {
        auto* host = redHost();
        host->setGridRect(c.rect);
        auto* ball = ApproachingBall::create(4, c.grid, Vec2(0, 0), Vec3(1, 1, -5), 10);
        host->runAction(ball);
        for (int k = 0; k < 4; ++k) frame->frame(0.5f);
        EXPECT_TRUE(host->isVisible());
        EXPECT_LE(ball->getMidVisibleGridI(), int(c.grid.width));
        EXPECT_LE(ball->getMidVisibleGridJ(), int(c.grid.height));
        // Behind the viewer (z < 0) the cushion does not move sideways.
        cocos2d::Grid3D* g = grid3D(host);
        const Vec2 mid(float(ball->getMidVisibleGridI()), float(ball->getMidVisibleGridJ()));
        EXPECT_FLOAT_EQ(g->getVertex(mid).x, g->getOriginalVertex(mid).x);
        EXPECT_FLOAT_EQ(g->getVertex(mid).y, g->getOriginalVertex(mid).y);
        host->removeFromParent();
    }
}

TEST_F(GridActions, ScriptsTurnAPageAndBringABallOnGridHosts) {
    bindingstest::NuvLuaState state;
    frame->frame();  // the scene runs from the first frame on
    const char* script = R"(
local scene = cc.Director:getInstance():getRunningScene()
function redHost()
  local host = cc.NodeGrid:create()
  local red = cc.DrawNode:create()
  red:drawSolidRect({x = 0, y = 0}, {x = 64, y = 64}, {r = 1, g = 0, b = 0, a = 1})
  host:addChild(red)
  scene:addChild(host)
  return host
end
pageHost = redHost()
turn = nuv.PageTurn3DMultiDirection:create(1, {width = 16, height = 16}, {x = 0, y = 0}, {x = 64, y = 0}, true)
turn:retain()  -- kept past its end
pageHost:runAction(turn)
)";
    ASSERT_TRUE(state.run(script)) << state.eval(script);
    frame->frame(0);
    EXPECT_GT(redPixels(), 3000);  // the turn starts flat
    frame->frame(0.5f);
    const int midTurn = redPixels();
    EXPECT_LT(midTurn, 3600);  // part of the page has curled away
    EXPECT_GT(midTurn, 0);
    frame->frame(0.6f);  // the turn ends: the page is hidden
    EXPECT_EQ(state.eval("return tostring(pageHost:isVisible())"), "false");
    frame->frame(0);
    EXPECT_EQ(redPixels(), 0);
    // Calls on the finished action find no target and change nothing.
    EXPECT_EQ(state.eval("return rawequal(turn:update(0.5), turn) and rawequal(turn:stop(), turn)"), "true");
    EXPECT_TRUE(state.run("turn:release()"));

    ASSERT_TRUE(
        state.run("ballHost = redHost() ball = nuv.ApproachingBall:create(2, {width = 8, height = 8}, "
                  "{x = 0, y = 0}, {x = 0, y = 0, z = 100}, 10) ballHost:runAction(ball)"));
    frame->frame(0);
    EXPECT_GT(redPixels(), 0);
    for (int k = 0; k < 4; ++k) frame->frame(0.5f);  // 2 s: depth 200 passes 150
    EXPECT_EQ(state.eval("return tostring(ballHost:isVisible())"), "false");
    EXPECT_EQ(redPixels(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
