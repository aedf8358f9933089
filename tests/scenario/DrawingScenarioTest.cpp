// The real nuvplayer under Xvfb drawing from Lua: a scripted drawing, a draw node, a sprite
// moved by an action and a grid host, captured from a frame the director drew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/CCImage.h"
#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

namespace {

// Runs the player as a process of its own on one Lua script, has it save one drawn frame as a PNG,
// and then checks single pixels of that picture and lines of the log. run() lays out the script,
// passes the folders and the frame number through the environment, waits for the player and
// decodes the picture. at() reads the decoded picture, so it needs a run() whose load succeeded. A
// test calls run() once, since the PNG's bytes are kept after the first read.
struct Pixel {
    int r, g, b;
};

class DrawingScenario : public ::testing::Test {
protected:
    nuvtest::TempDir res, wr;
    cocos2d::Image* image = nullptr;

    // Also runs after a failed ASSERT or a skip; in a skipped test run() was never reached and the
    // pointer is still null.
    void TearDown() override {
        if (image) image->release();
    }
    // Runs the script until it ends the director; the frame given is captured.
    nuvtest::PlayerResult run(const std::string& script, int frame) {
        nuvtest::writeFile(res / "_useFolderScripts", "");
        nuvtest::writeFile(res / "src/premain.lua", script);
        std::map<std::string, std::string> env = {{"NUV_RESOURCE_ROOT", res.path()},
                                                  {"NUV_WRITABLE_PATH", wr.path()},
                                                  {"NUV_AUDIO", "virtual"},
                                                  {"NUV_CAPTURE_PNG", wr / "frame.png"},
                                                  {"NUV_CAPTURE_FRAME", std::to_string(frame)}};
        auto r = nuvtest::runPlayer(env, 60);
        image = new cocos2d::Image();
        // The result is only stored, because a gtest ASSERT cannot be used in a function that
        // returns a value. The test asserts it later, together with the player's log.
        loaded = image->initWithImageData(reinterpret_cast<const unsigned char*>(png().data()),
                                          static_cast<ssize_t>(png().size()));
        return r;
    }
    const std::string& png() {
        if (pngData.empty()) pngData = nuvtest::readFile(wr / "frame.png");
        return pngData;
    }
    // (x, y) with y counted from the bottom, as the scene counts.
    Pixel at(int x, int y) const {
        const int h = image->getHeight();
        // Rows are stored from the top, four bytes to a pixel. In a 320x240 picture (60, 60) is
        // row 179, so its bytes start at (179 * 320 + 60) * 4 = 229360. Nothing checks the range:
        // x and y must lie inside the picture.
        const unsigned char* p = image->getData() + (static_cast<size_t>(h - 1 - y) * image->getWidth() + x) * 4;
        return {p[0], p[1], p[2]};
    }
    bool loaded = false;
    std::string pngData;
};

TEST_F(DrawingScenario, ScriptsDrawIntoARealWindow) {
    if (!getenv("DISPLAY")) NUV_SKIP_WITHOUT_DISPLAY("no display");
    // Frame 20 is captured while the script goes on to its 30th callback, so the picture is taken
    // before the director ends.
    auto r = run(R"(
local d = cc.Director:getInstance()
d:setOpenGLView(cc.GLViewImpl:createWithRect("drawing", {x = 0, y = 0, width = 320, height = 240}))
local scene = cc.Scene:create()
-- A scripted drawing: a red quad from its streams, colours per vertex.
local s = nuv.Cc3dDrawingSprite:create(nil, 3, nil, "scenario")
s:setPosition({x = 60, y = 60})
for i = 1, 4 do s:pushColor4F({r = 1, g = 0, b = 0, a = 1}) end
s:gDrawQuad(-40, -40, 0, -40, 40, 0, 40, -40, 0, 40, 40, 0)
-- An unknown token and a count past the streams are refused, not fatal.
s:pushCommandToken(12)
s:pushCommandToken(9):pushInt(1000):pushBool(true)
scene:addChild(s)
-- A draw node: a green rectangle and a blue line.
local dn = cc.DrawNode:create()
dn:drawSolidRect({x = 200, y = 20}, {x = 300, y = 100}, {r = 0, g = 1, b = 0, a = 1})
dn:drawLine({x = 0, y = 200}, {x = 320, y = 200}, {r = 0, g = 0, b = 1, a = 1})
scene:addChild(dn)
-- A node moved by an action sequence; it has arrived when the frame is captured.
local mover = cc.DrawNode:create()
mover:drawSolidRect({x = -10, y = -10}, {x = 10, y = 10}, {r = 1, g = 1, b = 0, a = 1})
mover:setPosition({x = 20, y = 160})
mover:runAction(cc.Sequence:create(cc.DelayTime:create(0.01), cc.MoveTo:create(0.05, {x = 160, y = 160})))
scene:addChild(mover)
d:runWithScene(scene)
local frames = 0
local id
id = d:getScheduler():scheduleScriptFunc(function()
  frames = frames + 1
  if frames == 30 then d:getScheduler():unscheduleScriptEntry(id); d:endToLua() end
end, 0, false)
)",
                 20);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(loaded) << r.output;
    // The size must be right before any pixel is read, because at() computes its offsets from it.
    ASSERT_EQ(image->getWidth(), 320);
    ASSERT_EQ(image->getHeight(), 240);
    auto expect = [this](int x, int y, int red, int green, int blue) {
        Pixel p = at(x, y);
        EXPECT_NEAR(p.r, red, 3) << x << "," << y;
        EXPECT_NEAR(p.g, green, 3) << x << "," << y;
        EXPECT_NEAR(p.b, blue, 3) << x << "," << y;
    };
    // The quad reaches 40 to each side of (60, 60), so it covers 20 to 100: (30, 30) is inside,
    // (110, 60) is background.
    expect(60, 60, 255, 0, 0);
    expect(30, 30, 255, 0, 0);
    expect(110, 60, 0, 0, 0);
    expect(250, 60, 0, 255, 0);
    expect(160, 160, 255, 255, 0);  // moved there by the action
    // The square's starting place is black again, so it was moved and not drawn twice.
    expect(20, 160, 0, 0, 0);
    // The line lies on the border between pixel rows and may be drawn into a neighbouring one, so
    // any of the three rows will do.
    Pixel line = at(160, 200), below = at(160, 199), above = at(160, 201);
    EXPECT_TRUE(line.b > 200 || below.b > 200 || above.b > 200);
    EXPECT_NE(r.output.find("unassigned token 12"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("OpenGL error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Frame 20 captured to"), std::string::npos) << r.output;
}

}  // namespace
