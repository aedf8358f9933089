// The real nuvplayer draws a wave sprite of its microphone, 3D lines and a draw node from a
// script in a real window (Xvfb): the test reads the window's pixels from the X server while
// the scene shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

// Last: Xlib's macros (None, Bool, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using nuvtest::readFile;
using nuvtest::writeFile;

constexpr int kWidth = 320, kHeight = 240;

// A sound system on the virtual device plays a looping tone the virtual microphone hears; the
// script draws a microphone graph (green) around y = 180, red 3D lines across y = 60 and a draw
// node's rectangle, drawn red and recoloured blue. After 30 frames it writes "ready" and keeps
// drawing until the test writes "done".
const char* kPremain = R"(
local wr = cc.FileUtils:getInstance():getWritablePath()
local function exists(name) local f = io.open(wr .. name, "r") if f then f:close() end return f ~= nil end
local function writeOut(name, text) local f = assert(io.open(wr .. name, "w")) f:write(text) f:close() end
local d = cc.Director:getInstance()
d:setOpenGLView(cc.GLViewImpl:createWithRect("waves", {x = 0, y = 0, width = 320, height = 240}))
local scene = cc.Scene:create()
d:runWithScene(scene)
local sound = nuv.SoundObject:new()
assert(sound:startSound(nuv.eWithPitchOnly), "no sound")
sound:setDevicesState(nuv.eDeviceActive)
sound:startSoundProcessingThread()
local sine = nuv.SineSignal:create(sound:getSignalMixer())
sine:appendMidiNote(69, 44100, 127)
sine:startUseOfMidiNotes()
sound:addSignal(sine)
local wave = nuv.WaveSprite:create(0, 320, 180, 100, {r = 0, g = 1, b = 0, a = 1})
scene:addChild(wave)
local lines = nuv.DrawNode3D:create()
for y = 58, 62 do lines:drawLine({x = 0, y = y, z = 0}, {x = 320, y = y, z = 0}, {r = 1, g = 0, b = 0, a = 1}) end
scene:addChild(lines)
local panel = nuv.NUV_DrawNode:create()
panel:drawSolidRect({x = 250, y = 100}, {x = 310, y = 140}, {r = 1, g = 0, b = 0, a = 1})
panel:setColor({r = 0, g = 0, b = 255})
scene:addChild(panel)
local frames, scheduled = 0, false
d:getScheduler():scheduleScriptFunc(function()
  frames = frames + 1
  if not scheduled and sound:iiGetFrameTime() > 4410 then sine:schedule(0, 0) scheduled = true end
  if frames == 30 then writeOut("ready", "1") end
  if exists("done") or frames > 3000 then d:endToLua() end
end, 0, false)
)";

struct Shot {
    bool ok = false;
    std::vector<unsigned long> px;  // 0xRRGGBB, rows top first
    unsigned long at(int x, int glY) const { return px[static_cast<size_t>(kHeight - 1 - glY) * kWidth + x]; }
};

Shot grab() {
    Shot s;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return s;
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (img) {
        s.px.resize(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                s.px[static_cast<size_t>(y) * kWidth + x] = XGetPixel(img, x, y) & 0xFFFFFF;
        XDestroyImage(img);
        s.ok = true;
    }
    XCloseDisplay(dpy);
    return s;
}

bool green(unsigned long p) { return ((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) < 80 && (p & 0xFF) < 80; }
bool red(unsigned long p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 50 && (p & 0xFF) < 50; }

TEST(WavesScenario, MicrophoneWaveLinesAndDrawNodeAppearInTheWindow) {
    if (!getenv("DISPLAY")) NUV_SKIP_WITHOUT_DISPLAY("no display");
    nuvtest::TempDir res, wr;
    writeFile(res / "_useFolderScripts", "");
    writeFile(res / "src/premain.lua", kPremain);
    auto run = std::async(std::launch::async, [&] {
        return nuvtest::runPlayer({{"NUV_RESOURCE_ROOT", res.path()},
                                   {"NUV_WRITABLE_PATH", wr.path()},
                                   {"NUV_AUDIO", "virtual"},
                                   {"NUV_BROWSER_PORT", "0"}},
                                  60);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (readFile(wr / "ready").empty() && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The tone is heard a moment after it is scheduled: wait for a shot with a wave in it.
    Shot shot;
    int waveTop = -1, waveBottom = kHeight, greenPixels = 0;
    for (int attempt = 0; attempt < 100 && !readFile(wr / "ready").empty(); ++attempt) {
        shot = grab();
        if (!shot.ok) break;
        waveTop = -1, waveBottom = kHeight, greenPixels = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (green(shot.at(x, y))) {
                    ++greenPixels;
                    waveTop = std::max(waveTop, y);
                    waveBottom = std::min(waveBottom, y);
                }
        if (waveTop - waveBottom > 10) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    writeFile(wr / "done", "1");
    nuvtest::PlayerResult r = run.get();
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(shot.ok) << "no X image";
    // The red lines: rows 58 to 62 across the window.
    for (int x : {20, 160, 300}) EXPECT_TRUE(red(shot.at(x, 60))) << std::hex << shot.at(x, 60);
    EXPECT_FALSE(red(shot.at(160, 120)));
    // The rectangle, every vertex recoloured at once.
    EXPECT_EQ(shot.at(280, 120), 0x0000FFul) << std::hex << shot.at(280, 120);
    EXPECT_EQ(shot.at(240, 120), 0ul) << std::hex << shot.at(240, 120);
    // The wave: a polyline within its full-scale band (180 +- 50) that leaves the centre line.
    EXPECT_GT(greenPixels, kWidth / 2);
    EXPECT_GT(waveTop - waveBottom, 10) << "the microphone heard no tone";
    EXPECT_LE(waveTop, 180 + 51);
    EXPECT_GE(waveBottom, 180 - 51);
    EXPECT_EQ(r.output.find("OpenGL error"), std::string::npos) << r.output;
}

}  // namespace
