// Echo-offset search, echo cancellation and pitch detection beside reference implementations.

#include <benchmark/benchmark.h>

#include <aubio/aubio.h>
#include <fftw3.h>
#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/analysis/NoteConversions.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/buffers/SamplesBuffer.h"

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
    ring.yWriteBytes(s, n * 2);
    ring.pbFreeLive.store(ring.loadFree());
    ring.iiFreeFrameLive.fetch_add(n);
    ring.iiFreeFrame.store(ring.iiFreeFrameLive.load());
}

// ---- Echo-offset search ----

constexpr int kDelay = 1234;
constexpr int64_t kLoopStart = 20000;

struct SearchScene {
    SearchScene() : out(220500, true, kRate, 0), in(220500, false, kRate, 0) {
        out.clear();
        in.clear();
        std::vector<double> s = gaussian(60000, 1000, 1), noise = gaussian(220500, 5000, 2);  // echo 20 dB under
        for (int i = 0; i < 60000; ++i) out.samplesStart()[2 * (kLoopStart + i)] = sat16(s[size_t(i)]);
        for (int i = 0; i < 220500; ++i) {
            int t = i - kDelay;
            double e = t >= kLoopStart && t < kLoopStart + 60000 ? 0.5 * s[size_t(t - kLoopStart)] : 0.0;
            in.samplesStart()[i] = sat16(e + noise[size_t(i)]);
        }
        in.copyPostGuard();
        in.iiFreeFrameLive.store(220500);
        search.initEchoOffsetSearch(&out, &in, kLoopStart);
        search.yEnoughWaveInSignalForSearches(kLoopStart);
    }
    SamplesBuffer out, in;
    EchoOffsetSearch search;
};

SearchScene& searchScene() {
    static SearchScene scene;
    return scene;
}

void BM_EchoOffsetSearch_Direct(benchmark::State& state) {
    SearchScene& sc = searchScene();
    int found = 0;
    for (auto _ : state) benchmark::DoNotOptimize(found = sc.search.iDoEchoOffsetSearch());
    state.counters["found_offset"] = found;
    state.counters["true_offset"] = kDelay;
}
BENCHMARK(BM_EchoOffsetSearch_Direct)->Unit(benchmark::kMillisecond);

// Reference: the same windows correlated with one real FFT of 32768 points (FFTW).
void BM_EchoOffsetSearch_FftwReference(benchmark::State& state) {
    SearchScene& sc = searchScene();
    const int w = sc.search.iSummingWindowFrames, lags = sc.search.iLagCount, n = 32768;
    const int a = 0;
    const int b = sc.search.iReferenceStartFrame + a;
    float* ref = fftwf_alloc_real(n);
    float* mic = fftwf_alloc_real(n);
    float* corr = fftwf_alloc_real(n);
    fftwf_complex* fr = fftwf_alloc_complex(n / 2 + 1);
    fftwf_complex* fm = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan pr = fftwf_plan_dft_r2c_1d(n, ref, fr, FFTW_MEASURE);
    fftwf_plan pm = fftwf_plan_dft_r2c_1d(n, mic, fm, FFTW_MEASURE);
    fftwf_plan pi = fftwf_plan_dft_c2r_1d(n, fm, corr, FFTW_MEASURE);
    int found = 0;
    for (auto _ : state) {
        std::fill(ref, ref + n, 0.0f);
        std::fill(mic, mic + n, 0.0f);
        const int16_t* r = sc.search.referenceRing()->samplesStart();
        for (int i = 0; i < w; ++i) ref[i] = r[a + i];
        for (int i = 0; i < w + lags; ++i) mic[i] = sc.in.samplesStart()[(b + sc.search.iMinLagFrames + i + 220500) % 220500];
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
        found = sc.search.iMinLagFrames + best;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found_offset"] = found;
    state.counters["true_offset"] = kDelay;
    fftwf_destroy_plan(pr);
    fftwf_destroy_plan(pm);
    fftwf_destroy_plan(pi);
    fftwf_free(ref);
    fftwf_free(mic);
    fftwf_free(corr);
    fftwf_free(fr);
    fftwf_free(fm);
}
BENCHMARK(BM_EchoOffsetSearch_FftwReference)->Unit(benchmark::kMillisecond);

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

std::vector<int16_t> runRecorded(const EchoScene& sc, int frames) {
    SamplesBuffer capture(220500, false, kRate, 0), cleaned(220500, false, kRate, 0);
    capture.clear();
    cleaned.clear();
    std::atomic<int> offset{kEchoDelay};
    RecordedEchoCanceller c(&offset, &capture, &cleaned);
    std::vector<int16_t> out;
    out.reserve(size_t(frames));
    bool scheduled = false;
    for (int i = 0; i < frames; i += 512) {
        int n = std::min(512, frames - i);
        appendCaptured(capture, sc.mic.data() + i, n);
        int done = c.subtractToDate();
        if (done == 0) done = cleaned.iTransferAllFrom(capture);
        capture.iiToProcessFrame.store(capture.iiFreeFrame.load());
        const int16_t* p = reinterpret_cast<const int16_t*>(cleaned.loadToProcess());
        for (int k = 0; k < done; ++k) {
            out.push_back(*p);
            if (++p >= cleaned.samplesEnd()) p = cleaned.samplesStart();
        }
        cleaned.advanceReadFrames(done);
        if (!scheduled && capture.iiFreeFrameLive.load() >= 3 * kPeriod + kEchoDelay) {
            c.createEchoRecordingFromMicInput(kPeriod + kEchoDelay, kSound, kPeriod);
            c.createEchoRecordingFromMicInput(2 * kPeriod + kEchoDelay, kSound, kPeriod);
            c.selectBestRecording();
            c.schedule(3 * kPeriod + kEchoDelay);
            scheduled = true;
        }
    }
    return out;
}

void BM_RecordedEchoCanceller_PerSecond(benchmark::State& state) {
    const EchoScene& sc = echoScene();
    const int frames = kPeriod * kLoops;
    double erle = sc.erle(runRecorded(sc, frames), 5 * kPeriod);
    for (auto _ : state) benchmark::DoNotOptimize(runRecorded(sc, frames));
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    state.counters["audio_s_per_iter"] = double(frames) / kRate;
    state.counters["ERLE_dB"] = erle;
}
BENCHMARK(BM_RecordedEchoCanceller_PerSecond)->Unit(benchmark::kMillisecond);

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

void BM_SpeexEchoCanceller_PerSecond(benchmark::State& state) {
    const EchoScene& sc = echoScene();
    const int frames = kPeriod * kLoops;
    double erle = sc.erle(runSpeex(sc, frames), 5 * kPeriod);
    for (auto _ : state) benchmark::DoNotOptimize(runSpeex(sc, frames));
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    state.counters["audio_s_per_iter"] = double(frames) / kRate;
    state.counters["ERLE_dB"] = erle;
}
BENCHMARK(BM_SpeexEchoCanceller_PerSecond)->Unit(benchmark::kMillisecond);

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
        int moved = cleaned.iTransferAllFrom(capture);
        notes.processToDate();
        cleaned.advanceReadFrames(moved);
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

void BM_PitchDetection_PerSecond(benchmark::State& state) {
    const NoteScene& sc = noteScene();
    double accuracy = runNotes(sc, 256, true);
    for (auto _ : state) benchmark::DoNotOptimize(runNotes(sc, 256, false));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.samples.size()));
    state.counters["audio_s_per_iter"] = double(sc.samples.size()) / kRate;
    state.counters["note_accuracy"] = accuracy;
}
BENCHMARK(BM_PitchDetection_PerSecond)->Unit(benchmark::kMillisecond);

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

void BM_AubioYin_PerSecond(benchmark::State& state) {
    const NoteScene& sc = noteScene();
    double accuracy = runAubio(sc, 256, true);
    for (auto _ : state) benchmark::DoNotOptimize(runAubio(sc, 256, false));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sc.samples.size()));
    state.counters["audio_s_per_iter"] = double(sc.samples.size()) / kRate;
    state.counters["note_accuracy"] = accuracy;
}
BENCHMARK(BM_AubioYin_PerSecond)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
