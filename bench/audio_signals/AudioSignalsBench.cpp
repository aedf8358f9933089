// Mix cost per 256-frame block beside a plain loop doing the same arithmetic, and rate-converter
// throughput beside libsamplerate (linear) and the speexdsp resampler (quality 3).

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/signals/SampleRateConverter.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;

std::vector<int16_t> tone(int rate, int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[size_t(i)] = int16_t(std::lrint(12000 * std::sin(2 * M_PI * 1000.0 * i / rate)));
    return v;
}

// n sample-buffer signals, each with its own stereo buffer and read position and a gain of its
// own, looping, mixed from the callback one 256-frame block per pass; beside it, in the same
// iterations (in alternating order), a plain loop doing the same arithmetic over copies of the
// same buffers: per-signal gain with saturation, a 32-bit sum, the mix gain, saturation to 16
// bits. Reported: mixer time per block (the iteration time), the plain loop's, their ratio and
// the mixer's share of the block's real-time duration.
struct PlainSource {
    std::vector<int16_t> samples;  // stereo
    size_t frame = 0;
    float gain = 1.0f;
};

int16_t plainSaturate(float v) {
    if (!(v == v)) return 0;
    return v >= 32767.0f ? int16_t(32767) : v <= -32768.0f ? int16_t(-32768) : int16_t(v);
}

void plainMix(std::vector<PlainSource>& sources, float g, int16_t* out, int frames) {
    int32_t acc[2 * kBlock] = {};
    for (PlainSource& s : sources) {
        const size_t length = s.samples.size() / 2;
        for (int i = 0; i < frames; ++i) {
            acc[2 * i] += plainSaturate(float(s.samples[2 * s.frame]) * s.gain);
            acc[2 * i + 1] += plainSaturate(float(s.samples[2 * s.frame + 1]) * s.gain);
            if (++s.frame == length) s.frame = 0;
        }
    }
    for (int i = 0; i < 2 * frames; ++i) out[i] = plainSaturate(float(acc[i]) * g);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_MixBlockVsPlainLoop(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int n = int(state.range(0));
    cocos2d::setLogSink([](const char*) {});  // the set-up's "addSignal" lines, at every run
    SamplesBuffer ring(kRate * 5, true, kRate, 0);
    ring.clear();
    SignalMixer mixer(nullptr, &ring, kBlock, 4096);
    std::vector<std::unique_ptr<SamplesBuffer>> buffers;
    std::vector<SignalBase*> signals;
    std::vector<PlainSource> plain(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int frames = kRate / 2 + i * 701;  // every buffer its own length
        auto b = std::make_unique<SamplesBuffer>(frames, true, kRate, 0);
        const auto t = tone(kRate, 2 * frames);
        std::copy(t.begin(), t.end(), b->samplesStart());
        auto* s = new SamplesBufferSignal(&mixer, b.get(), 0.0f);
        s->setAmplitude(0.5f + 0.03f * float(i));
        s->schedule(1, 0, 0, 0, 0, 0);
        mixer.addSignal(s);
        signals.push_back(s);
        plain[size_t(i)].samples.assign(b->samplesStart(), b->samplesStart() + 2 * frames);
        plain[size_t(i)].gain = s->fGain;
        buffers.push_back(std::move(b));
    }
    mixer.setAmplitude(float(n) * 0.5f);
    const float g = mixer.fGainForCount;
    std::vector<int16_t> plainOut(2 * kBlock);
    int64_t frameTime = 0;
    double mixSeconds = 0, plainSeconds = 0;
    bool plainFirst = false;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (plainFirst) plainMix(plain, g, plainOut.data(), kBlock);
        const auto t1 = Clock::now();
        mixer.mixFrames(frameTime, kBlock, nullptr);
        const auto t2 = Clock::now();
        if (!plainFirst) plainMix(plain, g, plainOut.data(), kBlock);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(plainOut.data());
        benchmark::ClobberMemory();
        const double mix = std::chrono::duration<double>(t2 - t1).count();
        mixSeconds += mix;
        plainSeconds += std::chrono::duration<double>(plainFirst ? t1 - t0 : t3 - t2).count();
        state.SetIterationTime(mix);
        plainFirst = !plainFirst;
        frameTime += kBlock;
        ring.iiToProcessFrame.store(frameTime);
    }
    const double blocks = double(state.iterations());
    state.counters["plain_us"] = plainSeconds / blocks * 1e6;
    state.counters["ratio_to_plain"] = mixSeconds / plainSeconds;
    state.counters["block_pct"] = mixSeconds / blocks / (double(kBlock) / kRate) * 100.0;
    for (SignalBase* s : signals) delete s;
    cocos2d::setLogSink({});
}
BENCHMARK(BM_MixBlockVsPlainLoop)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);

const std::vector<int16_t>& source() {
    static const std::vector<int16_t> s = tone(44100, 44100);
    return s;
}

// One second of mono 44100 Hz converted to 48000 Hz by the own converter, libsamplerate's linear
// converter and the speexdsp resampler (quality 3), each once per iteration in rotating order.
// Reported: the own converter's time (the iteration time), its frames per second, and its
// throughput over each of the others'.
void BM_ConvertOwnVsLibraries(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& src = source();
    std::vector<int16_t> own(size_t(48000 * 2 + 64)), speexOut(size_t(48000 + 64));
    std::vector<float> in(src.size()), lsrOut(size_t(48000 + 64));
    int err = 0;
    SpeexResamplerState* speex = speex_resampler_init(1, 44100, 48000, 3, &err);
    auto runOwn = [&] {
        SampleRateConverter c;
        c.init(false, 44100, 48000);
        c.setMaxDestFrames(int(src.size()));
        c.psDest = own.data();
        c.appendPacket(src.data(), int(src.size()));
        benchmark::DoNotOptimize(c.convertPacket());
    };
    auto runLibsamplerate = [&] {
        src_short_to_float_array(src.data(), in.data(), int(src.size()));
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = long(src.size());
        d.data_out = lsrOut.data();
        d.output_frames = long(lsrOut.size());
        d.src_ratio = 48000.0 / 44100.0;
        benchmark::DoNotOptimize(src_simple(&d, SRC_LINEAR, 1));
    };
    auto runSpeex = [&] {
        speex_resampler_reset_mem(speex);
        spx_uint32_t inLen = spx_uint32_t(src.size()), outLen = spx_uint32_t(speexOut.size());
        benchmark::DoNotOptimize(speex_resampler_process_int(speex, 0, src.data(), &inLen, speexOut.data(), &outLen));
    };
    double seconds[3] = {0, 0, 0};
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3;
            const auto t0 = Clock::now();
            if (which == 0)
                runOwn();
            else if (which == 1)
                runLibsamplerate();
            else
                runSpeex();
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            seconds[which] += t;
            if (which == 0) state.SetIterationTime(t);
        }
        ++round;
    }
    speex_resampler_destroy(speex);
    state.counters["own_Mframes_per_s"] = double(state.iterations()) * double(src.size()) / seconds[0] / 1e6;
    state.counters["x_libsamplerate"] = seconds[1] / seconds[0];
    state.counters["x_speex_q3"] = seconds[2] / seconds[0];
}
BENCHMARK(BM_ConvertOwnVsLibraries)->UseManualTime()->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);

}  // namespace

BENCHMARK_MAIN();
