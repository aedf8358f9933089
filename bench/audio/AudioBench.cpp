// Segment kernels beside a plain scalar loop, their own scalar set and the machine's memory
// bandwidth; WAV reading beside sox reading the same file. Every comparison runs subject and
// reference in interleaved rounds in this program (bench/support/SideBySide.h) and prints the
// minimum and median of the per-round ratios as counters (speedup = reference time / subject time).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/analysis/SegmentKernels.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/files/WavFile.h"
#include "bench/support/SideBySide.h"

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

// Calls per round so that each side of a round handles about half a million elements.
int callsFor(int n) { return std::max(1, 524288 / n); }

// The kernel over ring windows at a lag that moves across the ring (so windows wrap now and
// then, as in a lag search) beside the plain scalar loop on non-wrapping windows at the same
// places (no segment cutting).
template <class Kernel, class Scalar>
void kernelBesideScalar(benchmark::State& state, Kernel kernel, Scalar scalar) {
    const int n = int(state.range(0));
    Rings& r = rings();
    RingOperand ra(r.a), rb(r.b);
    int lag = 0, scalarLag = 0;
    bench_support::SideBySide rounds;
    for (auto _ : state) {
        rounds.round(
            [&] {
                scalarLag = (scalarLag + 977) % kRing;
                const int16_t* pa = scalarLag + n > kRing ? ra.first : ra.first + scalarLag;
                benchmark::DoNotOptimize(scalar(pa, rb.first + (pa - ra.first) / 2, n));
            },
            [&] {
                lag = (lag + 977) % kRing;
                benchmark::DoNotOptimize(kernel(ra, rb, ra.first + lag, rb.first + (kRing - 1 - lag), n));
            },
            callsFor(n));
    }
    rounds.report(state);
}

void BM_SumSquaredDifferencesOverRings_VsScalarLoop(benchmark::State& state) {
    kernelBesideScalar(state, iiSumSquaredDifferencesOverRings, scalarSsd);
}

void BM_DotProductOverRings_VsScalarLoop(benchmark::State& state) {
    kernelBesideScalar(state, iiDotProductOverRings, scalarDot);
}

void BM_DotProductFloat(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<float> a(size_t(n) + 1, 0.5f), b(size_t(n) + 1, 0.25f);
    for (auto _ : state) benchmark::DoNotOptimize(dotProductFloat(a.data(), b.data() + 1, n));
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 8);
}

// Squared differences on a 4096-element window with the instruction set of the argument beside
// the kernels' own scalar set.
void BM_SsdIsa_VsScalarSet(benchmark::State& state) {
    const KernelIsa saved = segmentKernelIsa();
    const KernelIsa isa = KernelIsa(state.range(0));
    if (!selectSegmentKernelIsa(isa)) {
        state.SkipWithError("not supported here");
        return;
    }
    state.SetLabel(segmentKernelIsaName(isa));
    Rings& r = rings();
    auto run = [&](KernelIsa set) {
        return [&r, set] {
            selectSegmentKernelIsa(set);
            benchmark::DoNotOptimize(iiSumSquaredDifferences(r.a.samplesStart(), r.b.samplesStart(), 4096));
        };
    };
    bench_support::SideBySide rounds;
    for (auto _ : state) rounds.round(run(KernelIsa::Scalar), run(isa), callsFor(4096));
    rounds.report(state);
    selectSegmentKernelIsa(saved);
}

// A streaming sum over 64 MiB: the read bound of memory.
constexpr size_t kStreamBytes = size_t(64) << 20;

int64_t streamingSum() {
    static std::vector<int64_t> v(kStreamBytes / 8, 3);
    int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (size_t i = 0; i + 4 <= v.size(); i += 4) {
        s0 += v[i];
        s1 += v[i + 1];
        s2 += v[i + 2];
        s3 += v[i + 3];
    }
    return s0 + s1 + s2 + s3;
}

// The kernels on 4096-element windows in cache (argument 0: squared differences, 1: dot
// product), reading as many bytes as the streaming sum does, beside it. speedup = the kernel's
// bytes per second / the streaming sum's.
void BM_KernelsInCache_VsStreamingSum(benchmark::State& state) {
    const bool dot = state.range(0) == 1;
    state.SetLabel(dot ? "dot product" : "squared differences");
    Rings& r = rings();
    const int calls = int(kStreamBytes / (4096 * 4));
    bench_support::SideBySide rounds;
    streamingSum();
    for (auto _ : state) {
        rounds.round(
            [&] { benchmark::DoNotOptimize(streamingSum()); },
            [&] {
                for (int i = 0; i < calls; ++i) {
                    const int16_t* a = r.a.samplesStart() + (i & 7) * 4096;
                    const int16_t* b = r.b.samplesStart() + (i & 7) * 4096;
                    benchmark::DoNotOptimize(dot ? iiDotProductInt16(a, b, 4096) : iiSumSquaredDifferences(a, b, 4096));
                }
            });
    }
    rounds.report(state);
    state.counters["stream_GBps"] = double(kStreamBytes) / (state.counters["ref_us"] * 1e3);
    state.counters["kernel_GBps"] = double(kStreamBytes) / (state.counters["subject_us"] * 1e3);
}

void BM_MemcpyBandwidth(benchmark::State& state) {
    static std::vector<char> src(kStreamBytes, 1), dst(kStreamBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kStreamBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStreamBytes));
}

// A 30 s stereo 44.1 kHz file (5.3 MB), read whole into a SamplesBuffer.
std::string wavPath() {
    static std::string path = [] {
        std::string p = "/tmp/nuv_bench_audio_" + std::to_string(getpid()) + ".wav";
        SamplesBuffer b(44100 * 30, true, 44100, 0);
        std::mt19937 rng(3);
        for (int i = 0; i < b.iFrames; ++i) b.samplesStart()[i] = int16_t(rng() >> 20);
        writeWavFile(p.c_str(), b.span());
        std::atexit([] { std::remove(("/tmp/nuv_bench_audio_" + std::to_string(getpid()) + ".wav").c_str()); });
        return p;
    }();
    return path;
}

// The file read whole into a SamplesBuffer beside sox reading it to the null output (process
// start included: that is what a user waits for as well), one of each per round.
void BM_WavRead_VsSox(benchmark::State& state) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::string path = wavPath();
    const std::string cmd = "sox '" + path + "' -n 2>/dev/null";
    bool failed = false;
    auto sox = [&] { failed |= std::system(cmd.c_str()) != 0; };
    auto own = [&] {
        WavFile w;
        if (!w.openForReading(path.c_str())) {
            failed = true;
            return;
        }
        SamplesBuffer b(int(w.iDataBytes / w.iBlockAlign), w.iChannels == 2, int(w.iSampleRate), 0);
        int n = w.readBytes(b.pbStart, int(w.iDataBytes));
        b.iiFreeFrame.store(n / b.iBytesPerSampleFrame);
        benchmark::DoNotOptimize(b.samplesStart()[100]);
    };
    sox();  // the file and sox's binary in the page cache
    own();
    bench_support::SideBySide rounds;
    for (auto _ : state) rounds.round(sox, own);
    if (failed) {
        state.SkipWithError("reading failed");
        return;
    }
    rounds.report(state);
}

}  // namespace

BENCHMARK(BM_SumSquaredDifferencesOverRings_VsScalarLoop)->RangeMultiplier(4)->Range(64, 4096)->Iterations(21);
BENCHMARK(BM_DotProductOverRings_VsScalarLoop)->RangeMultiplier(4)->Range(64, 4096)->Iterations(21);
BENCHMARK(BM_DotProductFloat)->Arg(40)->Arg(4096);
BENCHMARK(BM_SsdIsa_VsScalarSet)->Arg(int(KernelIsa::Sse2))->Arg(int(KernelIsa::Avx2))->Iterations(21);
BENCHMARK(BM_KernelsInCache_VsStreamingSum)->Arg(0)->Arg(1)->Iterations(11);
BENCHMARK(BM_MemcpyBandwidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavRead_VsSox)->Iterations(7);

BENCHMARK_MAIN();
