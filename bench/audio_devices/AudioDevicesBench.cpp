// Cost of the sound devices' real-time work, as a fraction of the real-time length of one block
// (counters "rt_fraction_min" and "rt_fraction_median" over rounds of kPassesPerRound passes each:
// 0.01 means the work takes 1% of the time the block plays):
//   ProcessToDate  one processing pass (commit, DC filter, transfer to the cleaned ring, mix
//                  ahead) over one block of new input;
//   CallbackPair   one wave-in block (live write, clocks, drift tracking) plus one wave-out block
//                  (mix from the callback, copy out, clocks).
// The devices run on the virtual device in manual mode: nothing moves between the passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "bench/support/SideBySide.h"
#include "engine/CCLog.h"
#include "platform/mmwave/VirtualWaveDevice.h"
#include "shell/base/Clocks.h"
#include "shell/base/Logging.h"

namespace {

constexpr int kPassesPerRound = 200;

struct Rig {
    explicit Rig(int frames) {
        cocos2d::setLogSink([](const char*) {});
        LoggerState::logLevelThreshold = 1;  // the devices' level-2 lines stay quiet
        dev = mm::VirtualWaveDevice::create(mm::VirtualWaveDevice::Mode::Manual);
        mm::installWaveBackend(dev);
        setUsClockSource(&mm::VirtualWaveDevice::clockUs);
        sound = new SoundObject(0);
        ok = sound->startSound(eBasic, frames, frames, 4, 4) && sound->getWaveIo()->yDevicesOpen();
        if (!ok) return;
        sound->setDevicesState(eDeviceActive);
        dev->advanceUs(20000);
        sound->processToDate();
        sound->startHandlingDroppedBlocks();
    }
    ~Rig() {
        SoundObject::destroyInstance();
        setUsClockSource(nullptr);
        mm::installWaveBackend(nullptr);
        cocos2d::setLogSink(nullptr);
    }
    std::shared_ptr<mm::VirtualWaveDevice> dev;
    SoundObject* sound = nullptr;
    bool ok = false;
};

void ProcessToDate(benchmark::State& state) {
    const int frames = int(state.range(0));
    Rig rig(frames);
    if (!rig.ok) {
        state.SkipWithError("virtual device did not open");
        return;
    }
    rig.sound->setMixFromCallback(false);  // the pass also mixes ahead
    WaveInDevice* in = rig.sound->waveIn();
    WaveIo* io = rig.sound->getWaveIo();
    const double blockSeconds = double(frames) / 44100.0;
    std::vector<double> fractions;
    for (auto _ : state) {
        double spent = 0;
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            // One more block of input, as the callback would have delivered it.
            in->poRing->iiFreeFrameLive.fetch_add(frames);
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(io->processToDate());
            spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        state.SetIterationTime(spent);
        fractions.push_back(spent / (kPassesPerRound * blockSeconds));
    }
    bench_support::SideBySide::reportValues(state, "rt_fraction", fractions);
}

void CallbackPair(benchmark::State& state) {
    const int frames = int(state.range(0));
    Rig rig(frames);
    if (!rig.ok) {
        state.SkipWithError("virtual device did not open");
        return;
    }
    WaveInDevice* in = rig.sound->waveIn();
    WaveOutDevice* out = rig.sound->waveOut();
    std::vector<char> inBlock(size_t(in->iCallbackBufferBytes), 3);
    std::vector<char> outBlock(size_t(out->iCallbackBufferBytes), 0);
    const double blockSeconds = double(frames) / 44100.0;
    std::vector<double> fractions;
    for (auto _ : state) {
        double spent = 0;
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            // Keep the input ring from overflowing: the processing side has taken everything.
            in->poRing->iiToProcessFrame.store(in->poRing->iiFreeFrameLive.load());
            in->poRing->iiFreeFrame.store(in->poRing->iiFreeFrameLive.load());
            const auto t0 = std::chrono::steady_clock::now();
            out->onWaveBlock(outBlock.data());
            in->onWaveBlock(inBlock.data());
            spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            benchmark::DoNotOptimize(outBlock.data());
        }
        state.SetIterationTime(spent);
        fractions.push_back(spent / (kPassesPerRound * blockSeconds));
    }
    bench_support::SideBySide::reportValues(state, "rt_fraction", fractions);
}

}  // namespace

BENCHMARK(ProcessToDate)->Arg(64)->Arg(256)->Arg(1024)->UseManualTime()->Iterations(15);
BENCHMARK(CallbackPair)->Arg(64)->Arg(256)->Arg(1024)->UseManualTime()->Iterations(15);

BENCHMARK_MAIN();
