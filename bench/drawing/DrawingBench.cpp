// Frames of N textured 32 x 32 sprites (one shared texture) drawn by the director in an
// 800 x 600 window under Xvfb/llvmpipe, beside Debian's love 11.4 drawing the same sprites at
// the same positions (bench/drawing/love), run in the same program. Counters: wall time and
// process CPU time per frame (min and median), frames per second, draw calls per frame, and
// the ratios to love's medians. Without a display or without love the comparison is skipped.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/SideBySide.h"
#include "engine/CCDirector.h"
#include "engine/CCGLView.h"
#include "engine/CCNode.h"
#include "engine/CCRenderer.h"
#include "engine/CCSprite.h"
#include "engine/CCTexture2D.h"
#include "engine/MainThread.h"

namespace {

// kFrames is both the benchmark's fixed iteration count and the second argument given to love, so
// changing it changes both sides together.
constexpr int kWidth = 800, kHeight = 600, kFrames = 60, kWarmup = 10;

// The process clock adds up the time of all threads, so a frame's CPU time can exceed its wall
// time when the GL driver rasterises on worker threads.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// love's figures for n sprites: frame_ms_median, cpu_ms_median, draw_calls, ...
std::map<std::string, double> runLove(int n) {
    std::map<std::string, double> out;
    const std::string cmd = "love " NUV_SOURCE_DIR "/bench/drawing/love " + std::to_string(n) + " " +
                            std::to_string(kFrames) + " 2>/dev/null";
    // popen starts a shell, so a missing love still yields a pipe; it shows only as no output,
    // which leaves the map empty.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        if (s.rfind("love ", 0) != 0) continue;
        size_t pos = 5;
        while (pos < s.size()) {
            // For "love frame_ms_median=2.5 draw_calls=1", pos starts at 5, eq is 20 and end is
            // 24, so the value is the 3 characters from 21 and pos moves on to 25. If no separator
            // follows, substr clips at the end of the string and the loop stops.
            const size_t eq = s.find('=', pos), end = s.find_first_of(" \n", eq);
            if (eq == std::string::npos) break;
            out[s.substr(pos, eq - pos)] = atof(s.substr(eq + 1, end - eq - 1).c_str());
            pos = end == std::string::npos ? s.size() : end + 1;
        }
    }
    pclose(p);
    return out;
}

// Built on the first get() and shared by both sprite counts. _ok is set last, so an early return
// in the constructor makes the later runs skip as well.
class Window {
public:
    static Window& get() {
        static Window w;
        return w;
    }
    bool ok() const { return _ok; }

private:
    Window() {
        if (!getenv("DISPLAY")) return;
        setenv("NUV_NO_VSYNC", "1", 1);
        cocos2d::MainThread::init();
        auto* view = cocos2d::GLViewImpl::createWithRect("sprites", cocos2d::Rect(0, 0, kWidth, kHeight));
        if (!view || !view->getWindow()) return;
        cocos2d::Director::getInstance()->setOpenGLView(view);
        cocos2d::PoolManager::getInstance()->clear();
        _ok = true;
    }
    bool _ok = false;
};

// The caller owns the returned reference and must release it. Red ramps along x and green along y
// from 0 to 255; step 16 gives 131.
cocos2d::Texture2D* makeTexture() {
    std::vector<unsigned char> px(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            unsigned char* p = &px[(y * 32 + x) * 4];
            p[0] = static_cast<unsigned char>(x * 255 / 31);
            p[1] = static_cast<unsigned char>(y * 255 / 31);
            p[2] = 128;
            p[3] = 255;
        }
    auto* t = new cocos2d::Texture2D();
    t->initWithData(px.data(), static_cast<ssize_t>(px.size()), cocos2d::Texture2D::PixelFormat::RGBA8888, 32, 32,
                    cocos2d::Size(32, 32));
    return t;
}

void BM_TexturedSprites(benchmark::State& state) {
    if (!Window::get().ok()) {
        state.SkipWithError("no GL window (no DISPLAY)");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    // love runs to its end here, before the timed loop, so the two programs do not compete for the
    // CPU.
    std::map<std::string, double> love = runLove(n);

    cocos2d::Director* director = cocos2d::Director::getInstance();
    cocos2d::Scene* scene = cocos2d::Scene::create();
    cocos2d::Texture2D* texture = makeTexture();
    unsigned long long seed = 12345;  // the same positions as love's
    auto rand = [&seed](int m) {
        // The state stays below 2^31, so the product fits in 64 bits. From 12345 it goes to
        // 1406932606, then 654583775, which puts the first sprite at x = 382, y = 127. Drawing y
        // before x would change every position.
        seed = (seed * 1103515245ULL + 12345ULL) % 2147483648ULL;
        return static_cast<int>(seed % static_cast<unsigned long long>(m));
    };
    for (int i = 0; i < n; ++i) {
        cocos2d::Sprite* s = cocos2d::Sprite::createWithTexture(texture);
        s->setAnchorPoint(cocos2d::Vec2(0, 0));  // love draws from the top-left corner
        const int x = rand(kWidth - 32), y = rand(kHeight - 32);
        // The engine's y axis points up, so y = 127 becomes 441: the sprite's top edge is at 473,
        // 127 below the window's top.
        s->setPosition(static_cast<float>(x), static_cast<float>(kHeight - 32 - y));
        scene->addChild(s);
    }
    texture->release();
    director->replaceScene(scene);
    // The pool is emptied only once the director holds the scene, which would otherwise be freed.
    cocos2d::PoolManager::getInstance()->clear();
    for (int i = 0; i < kWarmup; ++i) director->drawScene(1.0f / 60);

    std::vector<double> wall, cpu;
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpuSeconds();
    for (auto _ : state) {
        director->drawScene(1.0f / 60);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = cpuSeconds();
        wall.push_back(std::chrono::duration<double>(t1 - t0).count());
        cpu.push_back(c1 - c0);
        // One frame's end is the next one's start, so no time falls between samples.
        t0 = t1;
        c0 = c1;
    }
    using bench_support::SideBySide;
    const double wallMedianMs = SideBySide::median(wall) * 1e3;
    const double cpuMedianMs = SideBySide::median(cpu) * 1e3;
    state.counters["frame_ms_min"] = *std::min_element(wall.begin(), wall.end()) * 1e3;
    state.counters["frame_ms_median"] = wallMedianMs;
    state.counters["cpu_ms_min"] = *std::min_element(cpu.begin(), cpu.end()) * 1e3;
    state.counters["cpu_ms_median"] = cpuMedianMs;
    state.counters["fps_median"] = 1e3 / wallMedianMs;
    // Read before the empty scene below is drawn, so the count belongs to a frame with sprites.
    state.counters["draw_calls"] = static_cast<double>(director->getRenderer()->getDrawnBatches());
    if (love.count("frame_ms_median") && love["frame_ms_median"] > 0) {
        state.counters["love_frame_ms_median"] = love["frame_ms_median"];
        state.counters["love_cpu_ms_median"] = love["cpu_ms_median"];
        state.counters["love_draw_calls"] = love["draw_calls"];
        state.counters["frame_ratio_to_love"] = wallMedianMs / love["frame_ms_median"];
        state.counters["cpu_ratio_to_love"] = cpuMedianMs / love["cpu_ms_median"];
    }
    director->replaceScene(cocos2d::Scene::create());
    // Drawing once carries out the scene swap, so this run's sprites are gone before the next
    // count starts.
    director->drawScene(0);
}
BENCHMARK(BM_TexturedSprites)->Arg(1000)->Arg(10000)->Iterations(kFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
