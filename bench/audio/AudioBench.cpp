// Segment kernels against a scalar loop and the machine's memory bandwidth; WAV reading against
// sox reading the same file. Ratios are printed as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/analysis/SegmentKernels.h"
#include "audio/files/WavFile.h"

namespace {

constexpr int kRing = 1 << 16;

struct Rings {
    SamplesBuffer a{kRing, false, 48000, 0};
    SamplesBuffer b{kRing, false, 48000, 0};
    Rings() {
        std::mt19937 rng(1);
        for (int i = 0; i < kRing; ++i) {
            a.samplesStart()[i] = int16_t(rng());
            b.samplesStart()[i] = int16_t(rng());
        }
        a.copyPostGuard();
        b.copyPostGuard();
    }
};

Rings& rings() {
    static Rings r;
    return r;
}

// Plain scalar loops over the same windows (the compiler may vectorise them as it likes).
__attribute__((noinline)) int64_t scalarSsd(const int16_t* a, const int16_t* b, int n) {
    int64_t s = 0;
    for (int i = 0; i < n; ++i) {
        int64_t d = int64_t(a[i]) - b[i];
        s += d * d;
    }
    return s;
}

__attribute__((noinline)) int64_t scalarDot(const int16_t* a, const int16_t* b, int n) {
    int64_t s = 0;
    for (int i = 0; i < n; ++i) s += int64_t(a[i]) * b[i];
    return s;
}

// Moves the lag across the ring so windows wrap now and then, as in a lag search.
template <class F>
void runWindows(benchmark::State& state, F kernel) {
    const int n = int(state.range(0));
    Rings& r = rings();
    RingOperand ra(r.a), rb(r.b);
    int lag = 0;
    for (auto _ : state) {
        lag = (lag + 977) % kRing;
        benchmark::DoNotOptimize(kernel(ra, rb, ra.first + lag, rb.first + (kRing - 1 - lag), n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
    state.counters["elements/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}

void BM_SumSquaredDifferencesOverRings(benchmark::State& state) {
    runWindows(state, [](const RingOperand& a, const RingOperand& b, const int16_t* p, const int16_t* q, int n) {
        return iiSumSquaredDifferencesOverRings(a, b, p, q, n);
    });
}

void BM_DotProductOverRings(benchmark::State& state) {
    runWindows(state, [](const RingOperand& a, const RingOperand& b, const int16_t* p, const int16_t* q, int n) {
        return iiDotProductOverRings(a, b, p, q, n);
    });
}

// The scalar reference on non-wrapping windows at the same places (no segment cutting).
void BM_ScalarSsd(benchmark::State& state) {
    runWindows(state, [](const RingOperand& a, const RingOperand& b, const int16_t* p, const int16_t* q, int n) {
        (void)q;
        const int16_t* pa = p - a.first + n > a.length ? a.first : p;
        return scalarSsd(pa, b.first + (pa - a.first) / 2, n);
    });
}

void BM_ScalarDot(benchmark::State& state) {
    runWindows(state, [](const RingOperand& a, const RingOperand& b, const int16_t* p, const int16_t* q, int n) {
        (void)q;
        const int16_t* pa = p - a.first + n > a.length ? a.first : p;
        return scalarDot(pa, b.first + (pa - a.first) / 2, n);
    });
}

void BM_DotProductFloat(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<float> a(size_t(n) + 1, 0.5f), b(size_t(n) + 1, 0.25f);
    for (auto _ : state) benchmark::DoNotOptimize(dotProductFloat(a.data(), b.data() + 1, n));
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 8);
}

// Each kernel set on a 4096-element window, to compare the instruction sets directly.
void BM_SsdIsa(benchmark::State& state) {
    KernelIsa saved = segmentKernelIsa();
    if (!selectSegmentKernelIsa(KernelIsa(state.range(0)))) {
        state.SkipWithError("not supported here");
        return;
    }
    state.SetLabel(segmentKernelIsaName(KernelIsa(state.range(0))));
    Rings& r = rings();
    for (auto _ : state) benchmark::DoNotOptimize(iiSumSquaredDifferences(r.a.samplesStart(), r.b.samplesStart(), 4096));
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 4);
    selectSegmentKernelIsa(saved);
}

// Memory bandwidth bounds: a streaming sum over 64 MiB (read bound) and memcpy (copy bound).
void BM_StreamingSumBandwidth(benchmark::State& state) {
    const size_t n = size_t(64) << 20;
    static std::vector<int64_t> v(n / 8, 3);
    for (auto _ : state) {
        int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            s0 += v[i];
            s1 += v[i + 1];
            s2 += v[i + 2];
            s3 += v[i + 3];
        }
        benchmark::DoNotOptimize(s0 + s1 + s2 + s3);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_MemcpyBandwidth(benchmark::State& state) {
    const size_t n = size_t(64) << 20;
    static std::vector<char> src(n, 1), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// A 30 s stereo 44.1 kHz file (5.3 MB), read whole into a SamplesBuffer.
std::string wavPath() {
    static std::string path = [] {
        std::string p = "/tmp/nuv_bench_audio_" + std::to_string(getpid()) + ".wav";
        SamplesBuffer b(44100 * 30, true, 44100, 0);
        std::mt19937 rng(3);
        for (int i = 0; i < b.iFrames; ++i) b.samplesStart()[i] = int16_t(rng() >> 20);
        b.writeWavFile(p.c_str());
        std::atexit([] { std::remove(("/tmp/nuv_bench_audio_" + std::to_string(getpid()) + ".wav").c_str()); });
        return p;
    }();
    return path;
}

void BM_WavRead(benchmark::State& state) {
    std::string path = wavPath();
    int64_t bytes = 0;
    for (auto _ : state) {
        WavFile w;
        if (!w.openForReading(path.c_str())) {
            state.SkipWithError("could not read");
            return;
        }
        SamplesBuffer b(int(w.iDataBytes / w.iBlockAlign), w.iChannels == 2, int(w.iSampleRate), 0);
        int n = w.readBytes(b.pbStart, int(w.iDataBytes));
        b.advanceWriteBytes(n);
        bytes += n;
        benchmark::DoNotOptimize(b.samplesStart()[100]);
    }
    state.SetBytesProcessed(bytes);
}

// sox reading the same file to the null output (process start included: that is what a user
// waits for as well). Timed by hand, one run per iteration.
void BM_SoxRead(benchmark::State& state) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    std::string cmd = "sox '" + wavPath() + "' -n 2>/dev/null";
    int64_t bytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(cmd.c_str());
        auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("sox failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        bytes += 44100 * 30 * 4;
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(BM_SumSquaredDifferencesOverRings)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_ScalarSsd)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_DotProductOverRings)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_ScalarDot)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_DotProductFloat)->Arg(40)->Arg(4096);
BENCHMARK(BM_SsdIsa)->DenseRange(0, 2);
BENCHMARK(BM_StreamingSumBandwidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBandwidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
