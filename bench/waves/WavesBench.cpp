// Frames with a wave sprite of 4,096 points over the microphone ring of a sound system on the
// manual virtual device, drawn by the director in a 1024 x 256 window under Xvfb/llvmpipe.
// The reference, measured in the same run with frames alternating, is an engine draw node that
// clears and adds the same 4,096-point polyline from a fixed array every frame: the same GL
// work without reading the ring. Counters: process CPU time per frame (min and median) of
// both, the ratio of the medians, and wall time per frame. Skipped without a display.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "bench/support/SideBySide.h"
#include "cc/waves/WaveSprite.h"
#include "engine/CCDirector.h"
#include "engine/CCDrawNode.h"
#include "engine/CCGLView.h"
#include "engine/CCNode.h"
#include "engine/MainThread.h"
#include "platform/mmwave/VirtualWaveDevice.h"

namespace {

constexpr int kWidth = 1024, kHeight = 256, kPoints = 4096, kWarmup = 10;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The reference: the same polyline from a fixed array, rebuilt every frame.
class FixedPolyline : public cocos2d::DrawNode {
public:
    static FixedPolyline* create(const std::vector<cocos2d::Vec2>& points) {
        auto* n = new FixedPolyline(points);
        n->init();
        n->autorelease();
        return n;
    }
    void draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) override {
        clear();
        drawPoly(_points.data(), static_cast<unsigned int>(_points.size()), false, cocos2d::Color4F(0, 1, 0, 1));
        DrawNode::draw(renderer, transform, flags);
    }

private:
    explicit FixedPolyline(const std::vector<cocos2d::Vec2>& points) : DrawNode(2.0f), _points(points) {}
    std::vector<cocos2d::Vec2> _points;
};

void BM_WaveSpriteFrame(benchmark::State& state) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no GL window (no DISPLAY)");
        return;
    }
    setenv("NUV_NO_VSYNC", "1", 1);
    cocos2d::MainThread::init();
    auto* view = cocos2d::GLViewImpl::createWithRect("waves", cocos2d::Rect(0, 0, kWidth, kHeight));
    if (!view || !view->getWindow()) {
        state.SkipWithError("no GL window");
        return;
    }
    cocos2d::Director* director = cocos2d::Director::getInstance();
    director->setOpenGLView(view);
    cocos2d::PoolManager::getInstance()->clear();

    auto device = mm::VirtualWaveDevice::create(mm::VirtualWaveDevice::Mode::Manual);
    mm::installWaveBackend(device);
    auto* sound = new SoundObject(0);
    if (!sound->startSound(eBasic, 512, 512, 2, 2)) {
        state.SkipWithError("no sound system on the virtual device");
        delete sound;
        return;
    }
    SamplesBuffer* ring = sound->getWaveIo()->poWaveInDevice->poRing.get();
    int16_t* s = ring->samplesStart();
    for (int f = 0; f < ring->iSampleFrames; ++f) s[f] = static_cast<int16_t>(12000 * std::sin(f * 0.05));

    cocos2d::Scene* scene = cocos2d::Scene::create();
    WaveSprite* wave = WaveSprite::create(eMicInputWave, kPoints, kHeight / 2, kHeight, cocos2d::Color4F(0, 1, 0, 1));
    std::vector<cocos2d::Vec2> points(kPoints);
    for (int i = 0; i < kPoints; ++i)
        points[static_cast<size_t>(i)] =
            cocos2d::Vec2(static_cast<float>(i), static_cast<float>(kHeight / 2 + 60 * std::sin(i * 0.05)));
    FixedPolyline* reference = FixedPolyline::create(points);
    scene->addChild(wave);
    scene->addChild(reference);
    director->runWithScene(scene);
    cocos2d::PoolManager::getInstance()->clear();
    for (int i = 0; i < kWarmup; ++i) director->drawScene(1.0f / 60);

    std::vector<double> waveCpu, refCpu, waveWall;
    bool waveFrame = true;
    for (auto _ : state) {
        wave->setVisible(waveFrame);
        reference->setVisible(!waveFrame);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds();
        director->drawScene(1.0f / 60);
        glFinish();
        const double c = cpuSeconds() - c0;
        if (waveFrame) {
            waveCpu.push_back(c);
            waveWall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        } else {
            refCpu.push_back(c);
        }
        waveFrame = !waveFrame;
    }
    using bench_support::SideBySide;
    if (!waveCpu.empty() && !refCpu.empty()) {
        state.counters["cpu_ms_min"] = *std::min_element(waveCpu.begin(), waveCpu.end()) * 1e3;
        state.counters["cpu_ms_median"] = SideBySide::median(waveCpu) * 1e3;
        state.counters["ref_cpu_ms_min"] = *std::min_element(refCpu.begin(), refCpu.end()) * 1e3;
        state.counters["ref_cpu_ms_median"] = SideBySide::median(refCpu) * 1e3;
        state.counters["cpu_ratio_to_ref"] = SideBySide::median(waveCpu) / SideBySide::median(refCpu);
        state.counters["frame_ms_median"] = SideBySide::median(waveWall) * 1e3;
    }
    director->releaseSceneAndSchedules();
    SoundObject::destroyInstance();
    mm::installWaveBackend(nullptr);
    director->finish(true);
}
BENCHMARK(BM_WaveSpriteFrame)->Iterations(240)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
