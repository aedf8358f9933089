// Mix cost per 256-frame block and rate-converter throughput beside libsamplerate (linear) and
// the speexdsp resampler (quality 3).

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <vector>

#include "audio/signals/SampleRateConverter.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "audio/signals/SineSignal.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;

std::vector<int16_t> tone(int rate, int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[size_t(i)] = int16_t(std::lrint(12000 * std::sin(2 * M_PI * 1000.0 * i / rate)));
    return v;
}

// n signals (half sample buffers looping one second, half sines), mixed from the callback.
void BM_MixBlock(benchmark::State& state) {
    const int n = int(state.range(0));
    SamplesBuffer ring(kRate * 5, true, kRate, 0);
    ring.clear();
    SignalMixer mixer(nullptr, &ring, kBlock, 4096);
    SamplesBuffer samples(kRate, true, kRate, 0);
    const auto t = tone(kRate, kRate * 2);
    std::copy(t.begin(), t.end(), samples.samplesStart());
    std::vector<SignalBase*> signals;
    for (int i = 0; i < n; ++i) {
        SignalBase* s;
        if (i % 2 == 0) {
            s = new SamplesBufferSignal(&mixer, &samples, 0.0f);
            s->setAmplitude(0.7f);
        } else {
            auto* sine = new SineSignal(&mixer);
            sine->setForMidiNote(float(48 + i));
            s = sine;
        }
        s->schedule(1, 0, 0, 0, 0, 0);
        mixer.addSignal(s);
        signals.push_back(s);
    }
    int64_t frameTime = 0;
    for (auto _ : state) {
        mixer.mixFrames(frameTime, kBlock, nullptr);
        frameTime += kBlock;
        ring.iiToProcessFrame.store(frameTime);
        ring.advanceReadFrames(kBlock);
    }
    // Elapsed time per block over the block's duration.
    state.counters["block_fraction"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (SignalBase* s : signals) delete s;
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(8)->Arg(32);

const std::vector<int16_t>& source() {
    static const std::vector<int16_t> s = tone(44100, 44100);
    return s;
}

void BM_ConvertOwn(benchmark::State& state) {
    const auto& src = source();
    std::vector<int16_t> out(size_t(48000 * 2 + 64));
    for (auto _ : state) {
        SampleRateConverter c;
        c.init(false, 44100, 48000);
        c.setMaxDestFrames(int(src.size()));
        c.psDest = out.data();
        c.appendPacket(src.data(), int(src.size()));
        benchmark::DoNotOptimize(c.convertPacket());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_ConvertOwn);

void BM_ConvertLibsamplerateLinear(benchmark::State& state) {
    const auto& src = source();
    std::vector<float> in(src.size()), out(size_t(48000 + 64));
    for (auto _ : state) {
        src_short_to_float_array(src.data(), in.data(), int(src.size()));
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = long(src.size());
        d.data_out = out.data();
        d.output_frames = long(out.size());
        d.src_ratio = 48000.0 / 44100.0;
        benchmark::DoNotOptimize(src_simple(&d, SRC_LINEAR, 1));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_ConvertLibsamplerateLinear);

void BM_ConvertSpeexQuality3(benchmark::State& state) {
    const auto& src = source();
    std::vector<int16_t> out(size_t(48000 + 64));
    int err = 0;
    SpeexResamplerState* r = speex_resampler_init(1, 44100, 48000, 3, &err);
    for (auto _ : state) {
        speex_resampler_reset_mem(r);
        spx_uint32_t inLen = spx_uint32_t(src.size()), outLen = spx_uint32_t(out.size());
        benchmark::DoNotOptimize(speex_resampler_process_int(r, 0, src.data(), &inLen, out.data(), &outLen));
    }
    speex_resampler_destroy(r);
    state.SetItemsProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_ConvertSpeexQuality3);

}  // namespace

BENCHMARK_MAIN();
