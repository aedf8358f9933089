// Echo-offset search, echo cancellation and pitch detection beside reference implementations.

#include <aubio/aubio.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/analysis/NoteConversions.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/buffers/SamplesBuffer.h"
#include "bench/support/SideBySide.h"

namespace {
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

int16_t sat16(double v) {
    v = std::lround(v);
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

std::vector<double> gaussian(int n, double sigma, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd(0, sigma);
    std::vector<double> v(static_cast<size_t>(n));
    for (auto& x : v) x = nd(rng);
    return v;
}

void appendCaptured(SamplesBuffer& ring, const int16_t* s, int n) {
    ring.writeFramesAt(ring.iiFreeFrameLive.load(), s, n);
    ring.iiFreeFrameLive.fetch_add(n);
    ring.iiFreeFrame.store(ring.iiFreeFrameLive.load());
}

// ---- Echo-offset search ----

constexpr int kDelay = 1234;
constexpr int64_t kLoopStart = 20000;
constexpr int kRingFrames = 220500;

// A noise burst played from kLoopStart and heard kDelay frames later 20 dB under the input's noise;
// the search set up with the given summing window and the default lags.
struct SearchScene {
    explicit SearchScene(int window) : out(kRingFrames, true, kRate, 0), in(kRingFrames, false, kRate, 0) {
        out.clear();
        in.clear();
        const int burst = 3 * window + 8192 + 512;
        std::vector<double> s = gaussian(burst, 1000, 1), noise = gaussian(kRingFrames, 5000, 2);
        for (int i = 0; i < burst; ++i) out.samplesStart()[2 * (kLoopStart + i)] = sat16(s[size_t(i)]);
        for (int i = 0; i < kRingFrames; ++i) {
            int t = i - kDelay;
            double e = t >= kLoopStart && t < kLoopStart + burst ? 0.5 * s[size_t(t - kLoopStart)] : 0.0;
            in.samplesStart()[i] = sat16(e + noise[size_t(i)]);
        }
        in.copyPostGuard();
        in.iiFreeFrameLive.store(kRingFrames);
        search.initEchoOffsetSearch(&out, &in, kLoopStart, window);
        search.yEnoughWaveInSignalForSearches(kLoopStart);
    }
    SamplesBuffer out, in;
    EchoOffsetSearch search;
};

SearchScene& searchScene(int window) {
    static std::map<int, std::unique_ptr<SearchScene>> scenes;
    auto& scene = scenes[window];
    if (!scene) scene.reset(new SearchScene(window));
    return *scene;
}

// Reference: the same windows correlated by FFTW in single precision (plans measured once):
// one real transform of each side, the cross spectrum, one inverse, the strongest |lag|.
class FftwFloatCorrelation {
public:
    explicit FftwFloatCorrelation(SearchScene& scene) : sc(scene) {
        w = sc.search.iSummingWindowFrames;
        lags = sc.search.iLagCount;
        n = 1;
        while (n < w + lags) n *= 2;
        ref = fftwf_alloc_real(size_t(n));
        mic = fftwf_alloc_real(size_t(n));
        corr = fftwf_alloc_real(size_t(n));
        fr = fftwf_alloc_complex(size_t(n) / 2 + 1);
        fm = fftwf_alloc_complex(size_t(n) / 2 + 1);
        pr = fftwf_plan_dft_r2c_1d(n, ref, fr, FFTW_MEASURE);
        pm = fftwf_plan_dft_r2c_1d(n, mic, fm, FFTW_MEASURE);
        pi = fftwf_plan_dft_c2r_1d(n, fm, corr, FFTW_MEASURE);
    }
    ~FftwFloatCorrelation() {
        fftwf_destroy_plan(pr);
        fftwf_destroy_plan(pm);
        fftwf_destroy_plan(pi);
        fftwf_free(ref);
        fftwf_free(mic);
        fftwf_free(corr);
        fftwf_free(fr);
        fftwf_free(fm);
    }
    // The windows are copied as the search copies its own: in at most two straight runs of the
    // ring (no per-sample wrap), converted to float on the way; only the zero padding is cleared.
    int run() {
        const int16_t* r = sc.search.referenceRing()->samplesStart();
        const int b = sc.search.iReferenceStartFrame;
        convert(r, w, ref);
        std::fill(ref + w, ref + n, 0.0f);
        const int first = ((b + sc.search.iMinLagFrames) % kRingFrames + kRingFrames) % kRingFrames;
        const int head = std::min(w + lags, kRingFrames - first);
        convert(sc.in.samplesStart() + first, head, mic);
        convert(sc.in.samplesStart(), w + lags - head, mic + head);
        std::fill(mic + w + lags, mic + n, 0.0f);
        fftwf_execute(pr);
        fftwf_execute(pm);
        for (int k = 0; k <= n / 2; ++k) {  // mic x conj(ref)
            float re = fm[k][0] * fr[k][0] + fm[k][1] * fr[k][1];
            float im = fm[k][1] * fr[k][0] - fm[k][0] * fr[k][1];
            fm[k][0] = re;
            fm[k][1] = im;
        }
        fftwf_execute(pi);
        int best = 0;
        for (int i = 1; i < lags; ++i)
            if (std::fabs(corr[i]) > std::fabs(corr[best])) best = i;
        return sc.search.iMinLagFrames + best;
    }

private:
    static void convert(const int16_t* from, int count, float* to) {
        for (int i = 0; i < count; ++i) to[i] = from[i];
    }

    SearchScene& sc;
    int w = 0, lags = 0, n = 0;
    float *ref, *mic, *corr;
    fftwf_complex *fr, *fm;
    fftwf_plan pr, pm, pi;
};

// The search (both per-lag arrays and the lag, exact) beside the FFTW float correlation of the
// same windows, 12288 lags; the argument is the summing window. ratio = search / FFTW float.
void searchBesideFftw(benchmark::State& state, LagCorrelationMethod method) {
    SearchScene& sc = searchScene(int(state.range(0)));
    sc.search.setCorrelationMethod(method);
    FftwFloatCorrelation fftw(sc);
    sc.search.iDoEchoOffsetSearch();  // plans made, memory touched
    bench_support::SideBySide rounds;
    int found = 0, reference = 0;
    for (auto _ : state) {
        rounds.round([&] { benchmark::DoNotOptimize(reference = fftw.run()); },
                     [&] { benchmark::DoNotOptimize(found = sc.search.iDoEchoOffsetSearch()); });
    }
    rounds.report(state);
    state.counters["found_offset"] = found;
    state.counters["fftw_offset"] = reference;
    state.counters["true_offset"] = kDelay;
}

void BM_EchoOffsetSearch_VsFftwFloat(benchmark::State& state) {
    searchBesideFftw(state, LagCorrelationMethod::Automatic);
}
BENCHMARK(BM_EchoOffsetSearch_VsFftwFloat)->Arg(4096)->Arg(15360)->Arg(49152)->Iterations(41);

// The direct kernel (window x lags multiply-adds) beside the same reference.
void BM_EchoOffsetSearchDirect_VsFftwFloat(benchmark::State& state) {
    searchBesideFftw(state, LagCorrelationMethod::Direct);
}
BENCHMARK(BM_EchoOffsetSearchDirect_VsFftwFloat)->Arg(15360)->Iterations(9);

// Where the cost estimate hands over between the two methods: the FFT beside the direct kernel
// on a 15360-frame window for a range of lag counts (ratio = FFT / direct; the estimate picks the
// direct kernel below about 150 lags at this window).
void BM_LagCorrelationFft_VsDirect(benchmark::State& state) {
    const int window = 15360, lags = int(state.range(0));
    std::mt19937 rng(5);
    std::vector<int16_t> ref(static_cast<size_t>(window)), span(static_cast<size_t>(window + lags));
    for (auto& v : ref) v = int16_t(rng() >> 20);
    for (auto& v : span) v = int16_t(rng() >> 20);
    std::vector<int64_t> dots(static_cast<size_t>(lags));
    auto run = [&](LagCorrelationMethod m) {
        correlateAtEveryLag(ref.data(), window, span.data(), lags, dots.data(), m);
        benchmark::DoNotOptimize(dots.data());
    };
    run(LagCorrelationMethod::Fft);
    bench_support::SideBySide rounds;
    for (auto _ : state)
        rounds.round([&] { run(LagCorrelationMethod::Direct); }, [&] { run(LagCorrelationMethod::Fft); });
    rounds.report(state);
    state.SetLabel(correlateAtEveryLag(ref.data(), window, span.data(), lags, dots.data()) == LagCorrelationMethod::Fft
                       ? "automatic: fft"
                       : "automatic: direct");
}
BENCHMARK(BM_LagCorrelationFft_VsDirect)->RangeMultiplier(2)->Range(64, 1024)->Iterations(21);

// ---- Echo cancellation: a repeating noise burst heard after 1500 frames at gain 0.5, mic noise
// 30 dB under the echo ----

constexpr int kPeriod = 13230, kSound = 8820, kEchoDelay = 1500, kLoops = 20;

struct EchoScene {
    EchoScene() {
        std::vector<double> sound = gaussian(kSound, 4000, 3);
        const int n = kPeriod * kLoops;
        std::vector<double> noise = gaussian(n, 63, 4);
        far.assign(size_t(n), 0);
        mic.assign(size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            if (i % kPeriod < kSound) far[size_t(i)] = sat16(sound[size_t(i % kPeriod)]);
            int t = i - kEchoDelay;
            double e = t >= 0 ? 0.5 * far[size_t(t)] : 0.0;
            mic[size_t(i)] = sat16(e + noise[size_t(i)]);
        }
    }
    // ERLE over the echo frames from frame first on.
    double erle(const std::vector<int16_t>& cleaned, int first) const {
        double em = 0, ec = 0;
        for (int i = first; i < int(cleaned.size()); ++i) {
            if ((i - kEchoDelay) % kPeriod >= kSound) continue;
            em += double(mic[size_t(i)]) * mic[size_t(i)];
            ec += double(cleaned[size_t(i)]) * cleaned[size_t(i)];
        }
        return 10 * std::log10(em / std::max(ec, 1.0));
    }
    std::vector<int16_t> far, mic;
};

EchoScene& echoScene() {
    static EchoScene scene;
    return scene;
}

// The recorded canceller over the scene's microphone input, fed block by block as the device
// does. Set up once: the recordings are made and selected during the first pass (one log line),
// and later passes go on cancelling the repeating echo with the same canceller.
class RecordedRun {
public:
    explicit RecordedRun(const EchoScene& scene)
        : sc(scene),
          capture(220500, false, kRate, 0),
          cleaned(220500, false, kRate, 0),
          c(&offset, &capture, &cleaned) {
        capture.clear();
        cleaned.clear();
    }
    // Feeds frames more frames (the scene repeating); the cleaned frames go to out when given.
    void feed(int frames, std::vector<int16_t>* out) {
        const int n = int(sc.mic.size());
        for (int done = 0; done < frames;) {
            const int at = int(fed % n);
            const int block = std::min({512, frames - done, n - at});
            appendCaptured(capture, sc.mic.data() + at, block);
            fed += block;
            done += block;
            // Until the recordings exist the input passes through unchanged, as on the device.
            int moved = scheduled ? c.subtractToDate() : 0;
            const int64_t from = capture.iiToProcessFrame.load();
            if (moved == 0) moved = cleaned.writeUnprocessedFrom(capture);
            capture.iiToProcessFrame.store(capture.iiFreeFrame.load());
            for (int k = 0; k < moved; ++k)
                if (out) out->push_back(*cleaned.at(from + k));
            cleaned.iiToProcessFrame.store(from + moved);
            if (!scheduled && capture.iiFreeFrameLive.load() >= 3 * kPeriod + kEchoDelay) {
                c.createEchoRecordingFromMicInput(kPeriod + kEchoDelay, kSound, kPeriod);
                c.createEchoRecordingFromMicInput(2 * kPeriod + kEchoDelay, kSound, kPeriod);
                c.selectBestRecording();
                c.schedule(3 * kPeriod + kEchoDelay);
                scheduled = true;
            }
        }
    }

private:
    const EchoScene& sc;
    SamplesBuffer capture, cleaned;
    std::atomic<int> offset{kEchoDelay};
    RecordedEchoCanceller c;
    bool scheduled = false;
    int64_t fed = 0;
};

std::vector<int16_t> runSpeex(const EchoScene& sc, int frames) {
    const int block = 256;
    SpeexEchoState* st = speex_echo_state_init(block, 4096);
    int rate = kRate;
    speex_echo_ctl(st, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    std::vector<int16_t> out(size_t(frames), 0);
    for (int i = 0; i + block <= frames; i += block)
        speex_echo_cancellation(st, sc.mic.data() + i, sc.far.data() + i, out.data() + i);
    speex_echo_state_destroy(st);
    return out;
}

// The recorded canceller beside speexdsp's canceller (256-frame blocks, 4096-frame filter), each
// cancelling 6 s of audio per round. ratio = recorded / speexdsp; ERLE over the echo frames.
void BM_RecordedEchoCanceller_VsSpeex(benchmark::State& state) {
    const EchoScene& sc = echoScene();
    const int frames = kPeriod * kLoops;
    RecordedRun recorded(sc);
    std::vector<int16_t> first;
    recorded.feed(frames, &first);
    std::vector<int16_t> second;
    recorded.feed(frames, &second);
    state.counters["ERLE_dB"] = sc.erle(first, 5 * kPeriod);
    state.counters["ERLE_dB_later"] = sc.erle(second, 0);
    state.counters["speex_ERLE_dB"] = sc.erle(runSpeex(sc, frames), 5 * kPeriod);
    bench_support::SideBySide rounds;
    for (auto _ : state)
        rounds.round([&] { benchmark::DoNotOptimize(runSpeex(sc, frames)); }, [&] { recorded.feed(frames, nullptr); });
    rounds.report(state);
    state.counters["audio_s_per_round"] = double(frames) / kRate;
}
BENCHMARK(BM_RecordedEchoCanceller_VsSpeex)->Iterations(7)->Unit(benchmark::kMillisecond);

// ---- Pitch detection: a sequence of notes 40..90, 0.25 s each, at 0.3 full scale ----

struct NoteScene {
    NoteScene() {
        for (int note = 40; note <= 90; note += 2) {
            double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (int i = 0; i < kRate / 4; ++i) {
                samples.push_back(sat16(9830 * std::sin(2 * kPi * hz * i / kRate)));
                truth.push_back(note);
            }
        }
    }
    std::vector<int16_t> samples;
    std::vector<int> truth;
};

NoteScene& noteScene() {
    static NoteScene scene;
    return scene;
}

// Fraction of pitched passes whose note is right (passes fully inside one note).
double runNotes(const NoteScene& sc, int block, bool count) {
    SamplesBuffer capture(220500, false, kRate, 0), cleaned(220500, false, kRate, pitchGuardFrames(kRate));
    capture.clear();
    cleaned.clear();
    NotesFromWave notes(&capture, &cleaned);
    int right = 0, judged = 0;
    for (int i = 0; i + block <= int(sc.samples.size()); i += block) {
        appendCaptured(capture, sc.samples.data() + i, block);
        const int64_t from = capture.iiToProcessFrame.load();
        const int moved = cleaned.writeUnprocessedFrom(capture);
        capture.iiToProcessFrame.store(from + moved);
        notes.processToDate();
        cleaned.iiToProcessFrame.store(from + moved);
        NoteBuffRec r;
        while (notes.getNextNoteBuffRec(r)) {
            if (!count) continue;
            int end = i + block, start = end - 1200;
            if (start < 0 || sc.truth[size_t(start)] != sc.truth[size_t(end - 1)]) continue;
            ++judged;
            if ((r.iType == ePitchStart || r.iType == ePitchChange) && r.iMnote == sc.truth[size_t(end - 1)]) ++right;
        }
    }
    return judged ? double(right) / judged : 0.0;
}

double runAubio(const NoteScene& sc, int hop, bool count) {
    aubio_pitch_t* p = new_aubio_pitch("yin", 1100, uint_t(hop), kRate);
    aubio_pitch_set_tolerance(p, 0.3f);
    aubio_pitch_set_unit(p, "midi");
    fvec_t* in = new_fvec(uint_t(hop));
    fvec_t* out = new_fvec(1);
    int right = 0, judged = 0;
    for (int i = 0; i + hop <= int(sc.samples.size()); i += hop) {
        for (int k = 0; k < hop; ++k) in->data[k] = sc.samples[size_t(i + k)] / 32768.0f;
        aubio_pitch_do(p, in, out);
        if (!count) continue;
        int end = i + hop, start = end - 1200;
        if (start < 0 || sc.truth[size_t(start)] != sc.truth[size_t(end - 1)]) continue;
        ++judged;
        if (out->data[0] > 0 && int(std::lround(out->data[0])) == sc.truth[size_t(end - 1)]) ++right;
    }
    del_fvec(in);
    del_fvec(out);
    del_aubio_pitch(p);
    return judged ? double(right) / judged : 0.0;
}

// Note detection with energy beside aubio's yin (1100-frame window, 256-frame hop) over the
// same notes. ratio = ours / aubio; note_accuracy: passes inside one note that name it right.
void BM_PitchDetection_VsAubioYin(benchmark::State& state) {
    const NoteScene& sc = noteScene();
    state.counters["note_accuracy"] = runNotes(sc, 256, true);
    state.counters["aubio_note_accuracy"] = runAubio(sc, 256, true);
    bench_support::SideBySide rounds;
    for (auto _ : state)
        rounds.round([&] { benchmark::DoNotOptimize(runAubio(sc, 256, false)); },
                     [&] { benchmark::DoNotOptimize(runNotes(sc, 256, false)); });
    rounds.report(state);
    state.counters["audio_s_per_round"] = double(sc.samples.size()) / kRate;
}
BENCHMARK(BM_PitchDetection_VsAubioYin)->Iterations(9)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
