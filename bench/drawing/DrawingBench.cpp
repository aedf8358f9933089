// Frames of N textured 32 x 32 sprites (one shared texture) drawn by the director in an
// 800 x 600 window under Xvfb/llvmpipe, beside Debian's love 11.4 drawing the same sprites at
// the same positions (bench/drawing/love), started by this program in alternating rounds of 60
// frames each. Counters: wall time and process CPU time per frame (median of the rounds' medians,
// and the least frame), frames per second, draw calls per frame, and the rounds' ratios to love's
// medians of the same round (median and min). Without a display or without love the comparison is
// skipped.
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

constexpr int kWidth = 800, kHeight = 600, kFrames = 60, kWarmup = 10, kRounds = 7;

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

    cocos2d::Director* director = cocos2d::Director::getInstance();
    cocos2d::Scene* scene = cocos2d::Scene::create();
    cocos2d::Texture2D* texture = makeTexture();
    unsigned long long seed = 12345;  // the same positions as love's
    auto rand = [&seed](int m) {
        seed = (seed * 1103515245ULL + 12345ULL) % 2147483648ULL;
        return static_cast<int>(seed % static_cast<unsigned long long>(m));
    };
    for (int i = 0; i < n; ++i) {
        cocos2d::Sprite* s = cocos2d::Sprite::createWithTexture(texture);
        s->setAnchorPoint(cocos2d::Vec2(0, 0));  // love draws from the top-left corner
        const int x = rand(kWidth - 32), y = rand(kHeight - 32);
        s->setPosition(static_cast<float>(x), static_cast<float>(kHeight - 32 - y));
        scene->addChild(s);
    }
    texture->release();
    director->replaceScene(scene);
    cocos2d::PoolManager::getInstance()->clear();
    // One round: love draws its frames in its own process, then the director draws as many (or
    // the other way round, alternating); each side's medians over the round's frames are kept,
    // and the round's ratios of ours to love's.
    using bench_support::SideBySide;
    std::vector<double> wallMs, cpuMs, loveWallMs, loveCpuMs, wallRatios, cpuRatios, wallMin, cpuMin;
    auto drawOurs = [&] {
        for (int i = 0; i < kWarmup; ++i) director->drawScene(1.0f / 60);
        std::vector<double> wall, cpu;
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpuSeconds();
        for (int i = 0; i < kFrames; ++i) {
            director->drawScene(1.0f / 60);
            const auto t1 = std::chrono::steady_clock::now();
            const double c1 = cpuSeconds();
            wall.push_back(std::chrono::duration<double>(t1 - t0).count() * 1e3);
            cpu.push_back((c1 - c0) * 1e3);
            t0 = t1;
            c0 = c1;
        }
        wallMs.push_back(SideBySide::median(wall));
        cpuMs.push_back(SideBySide::median(cpu));
        wallMin.push_back(*std::min_element(wall.begin(), wall.end()));
        cpuMin.push_back(*std::min_element(cpu.begin(), cpu.end()));
    };
    bool loveRan = true;
    for (auto _ : state) {
        std::map<std::string, double> love;
        if (wallMs.size() % 2 == 0) {
            love = runLove(n);
            drawOurs();
        } else {
            drawOurs();
            love = runLove(n);
        }
        if (!love.count("frame_ms_median") || love["frame_ms_median"] <= 0 || love["cpu_ms_median"] <= 0) {
            loveRan = false;
            continue;
        }
        loveWallMs.push_back(love["frame_ms_median"]);
        loveCpuMs.push_back(love["cpu_ms_median"]);
        wallRatios.push_back(wallMs.back() / loveWallMs.back());
        cpuRatios.push_back(cpuMs.back() / loveCpuMs.back());
        state.counters["love_draw_calls"] = love["draw_calls"];
    }
    state.counters["frame_ms_min"] = *std::min_element(wallMin.begin(), wallMin.end());
    state.counters["frame_ms_median"] = SideBySide::median(wallMs);
    state.counters["cpu_ms_min"] = *std::min_element(cpuMin.begin(), cpuMin.end());
    state.counters["cpu_ms_median"] = SideBySide::median(cpuMs);
    state.counters["fps_median"] = 1e3 / SideBySide::median(wallMs);
    state.counters["draw_calls"] = static_cast<double>(director->getRenderer()->getDrawnBatches());
    if (loveRan && !wallRatios.empty()) {
        state.counters["love_frame_ms_median"] = SideBySide::median(loveWallMs);
        state.counters["love_cpu_ms_median"] = SideBySide::median(loveCpuMs);
        SideBySide::reportValues(state, "frame_ratio_to_love", wallRatios);
        SideBySide::reportValues(state, "cpu_ratio_to_love", cpuRatios);
    }
    director->replaceScene(cocos2d::Scene::create());
    director->drawScene(0);
}
BENCHMARK(BM_TexturedSprites)->Arg(1000)->Arg(10000)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
