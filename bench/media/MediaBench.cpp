// Media decoding throughput beside the ffmpeg command decoding the same file to null in the same
// run, and the main-thread CPU that one second of a playing movie costs.
//
// Counters: frames_per_s / pictures_per_s (our throughput), ratio_to_ffmpeg (our wall time over
// the ffmpeg command's for the same streams, pictures as RGBA; the goal is 1.3 or less). The
// command's time for one decode is the difference between reading the file five times and once
// in one process (the least of three runs each), so its start-up drops out; BM_Ffmpeg* repeat
// that one decode as our benchmarks repeat theirs, so both spreads show side by side. The
// command decodes with one codec thread, as ours do, to s16 interleaved sound and RGBA
// pictures. Each benchmark runs five repetitions and reports their median and min;
// cpu_share_of_a_core is the main thread's share of one core for one second of a playing movie.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/media/FfmpegFile.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"

extern char** environ;

namespace {

constexpr double kSeconds = 20.0;
constexpr int kRate = 44100;

bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string makeMovie(const char* name, const char* seconds, bool video) {
    const std::string p = std::string("/tmp/nuv_bench_") + name + "_" + std::to_string(getpid()) + ".mp4";
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    if (video) a.insert(a.end(), {"-f", "lavfi", "-i", std::string("testsrc2=s=640x360:r=25:d=") + seconds});
    a.insert(a.end(), {"-f", "lavfi", "-i", std::string("sine=f=441:sample_rate=44100:d=") + seconds, "-ac", "2"});
    if (video) a.insert(a.end(), {"-c:v", "mpeg4", "-q:v", "4"});
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-t", seconds, p});
    run(a);
    return p;
}

// A 20-second movie, and 200 seconds of sound alone (long enough for its decoding to outweigh
// the command's start).
const std::string& movie() {
    static const std::string path = makeMovie("movie", "20", true);
    return path;
}
const std::string& sound() {
    static const std::string path = makeMovie("sound", "200", false);
    return path;
}
struct RemoveFixtures {
    ~RemoveFixtures() {
        for (const std::string* p : {&movie(), &sound()}) std::remove(p->c_str());
    }
} removeFixtures;

// The least wall time of three runs of the ffmpeg command decoding the streams of a file to null,
// the file read loops + 1 times over.
double ffmpegRunSeconds(const std::string& file, bool audio, bool video, int loops, int runs = 3) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        std::vector<std::string> a = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1"};
        if (loops > 0) a.insert(a.end(), {"-stream_loop", std::to_string(loops)});
        a.insert(a.end(), {"-i", file});
        if (!audio) a.push_back("-an");
        // Sound comes out as signed 16-bit interleaved, as the signals take it.
        if (audio) a.insert(a.end(), {"-c:a", "pcm_s16le"});
        if (!video) a.push_back("-vn");
        // Pictures come out as RGBA, as the movie takes them.
        if (video) a.insert(a.end(), {"-pix_fmt", "rgba"});
        a.insert(a.end(), {"-f", "null", "-"});
        const auto t0 = std::chrono::steady_clock::now();
        run(a);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The ffmpeg command's time for one decode of a file: the difference between reading it five
// times and once in one process, so that the command's start-up drops out. Measured once per
// process, so every repetition is compared with the same figure.
double ffmpegSeconds(const std::string& file, bool audio, bool video) {
    static std::map<std::string, double> measured;
    const std::string key = file + (audio ? "+a" : "") + (video ? "+v" : "");
    auto it = measured.find(key);
    if (it != measured.end()) return it->second;
    const double d = (ffmpegRunSeconds(file, audio, video, 4) - ffmpegRunSeconds(file, audio, video, 0)) / 4;
    return measured[key] = d > 1e-4 ? d : 1e-4;
}

// One decode by the ffmpeg command, as above but from single runs, so that its spread shows
// beside ours.
double ffmpegOneDecodeSeconds(const std::string& file, bool audio, bool video) {
    const double d = (ffmpegRunSeconds(file, audio, video, 4, 1) - ffmpegRunSeconds(file, audio, video, 0, 1)) / 4;
    return d > 1e-4 ? d : 1e-4;
}

double minOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

struct Rig {
    Rig() : ring(kRate, true, kRate, 0), mixer(nullptr, &ring, 256, 1024) { ring.clear(); }
    SamplesBuffer ring;
    SignalMixer mixer;
};

// The reference itself, repeated like the benchmarks beside it: the ffmpeg command's time for
// one decode of the sound and of the movie's pictures.
void BM_FfmpegSound(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(ffmpegOneDecodeSeconds(sound(), true, false));
}
void BM_FfmpegPictures(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(ffmpegOneDecodeSeconds(movie(), false, true));
}

// The whole sound decoded and converted into a sample-buffer signal.
void BM_WholeFileSound(benchmark::State& state) {
    Rig rig;
    const double reference = ffmpegSeconds(sound(), true, false);
    double total = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        SamplesBufferSignal* s = SamplesBufferSignal::createFromFile(&rig.mixer, sound(), 0.0f);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s) frames += s->getFrameTimeDurationOfFile();
        delete s;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["ratio_to_ffmpeg"] = total / double(state.iterations()) / reference;
}

// The sound streamed through a file signal's ring, refilled as the engine frames do.
void BM_StreamedSound(benchmark::State& state) {
    Rig rig;
    const double reference = ffmpegSeconds(sound(), true, false);
    double total = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        FileSignal* s = FileSignal::createFromFile(&rig.mixer, sound());
        if (s && s->schedule(1, 1, 0, 0, 0, 0)) {
            const int64_t n = s->getFrameTimeDurationOfFile();
            for (int64_t played = 0; played < n + 2048; played += 735) {
                // The mixer's reads: the read position moves one engine frame on.
                for (int k = 0; k < 735; ++k) s->dGetNext(0);
                s->replenishCircularSamplesBuffer();
            }
            frames += n;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        delete s;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["ratio_to_ffmpeg"] = total / double(state.iterations()) / reference;
}

// Every picture decoded and converted to RGBA, in order.
void BM_Pictures(benchmark::State& state) {
    const double reference = ffmpegSeconds(movie(), false, true);
    double total = 0;
    int64_t pictures = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<PlayableMediaFile> m(PlayableMediaFile::createAtUnitScale(movie(), false));
        auto* f = static_cast<FfmpegFile*>(m.get());
        f->yKeepAudioPackets = false;
        const int64_t before = f->iiPicturesDecoded();
        for (int d = 0; d < int(kSeconds * kRate); d += kRate / 25) m->yPrepareVideoFrameAtAudioFrameTime(d);
        pictures += f->iiPicturesDecoded() - before;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["pictures_per_s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    state.counters["ratio_to_ffmpeg"] = total / double(state.iterations()) / reference;
}

// One second of a playing movie whose sound streams from the same media object: 60 picture
// choices and 60 refills. The CPU time per iteration is the main thread's share of one core.
void BM_PlayingMovieSecond(benchmark::State& state) {
    Rig rig;
    std::shared_ptr<PlayableMediaFile> m(PlayableMediaFile::createAtUnitScale(movie(), false));
    FileSignal* s = FileSignal::createFromFileObject(&rig.mixer, m);
    s->schedule(1, 0, 0, 0, 0, 0);
    m->yCatchUpVideoAfterSeek(0, 0, true);
    int64_t clock = 0;
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        for (int draw = 0; draw < 60; ++draw) {
            for (int k = 0; k < 735; ++k) s->dGetNext(0);
            s->replenishCircularSamplesBuffer();
            m->yPrepareVideoFrameAtAudioFrameTime(int(clock % int64_t((kSeconds - 1) * kRate)));
            clock += 735;
        }
    }
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    state.counters["cpu_share_of_a_core"] = cpu / double(state.iterations());
    delete s;
}

}  // namespace

// Five repetitions each, reported as median and min.
#define NUV_MEDIA_BENCH(fn)               \
    BENCHMARK(fn)                         \
        ->Unit(benchmark::kMillisecond)   \
        ->UseRealTime()                   \
        ->Repetitions(5)                  \
        ->ComputeStatistics("min", minOf) \
        ->ReportAggregatesOnly(true)
#define NUV_FFMPEG_BENCH(fn)              \
    BENCHMARK(fn)                         \
        ->Unit(benchmark::kMillisecond)   \
        ->UseManualTime()                 \
        ->Iterations(1)                   \
        ->Repetitions(5)                  \
        ->ComputeStatistics("min", minOf) \
        ->ReportAggregatesOnly(true)
NUV_FFMPEG_BENCH(BM_FfmpegSound);
NUV_MEDIA_BENCH(BM_WholeFileSound);
NUV_MEDIA_BENCH(BM_StreamedSound);
NUV_FFMPEG_BENCH(BM_FfmpegPictures);
NUV_MEDIA_BENCH(BM_Pictures);
NUV_MEDIA_BENCH(BM_PlayingMovieSecond);

// The decoder's progress lines would come once per iteration: the engine's log and the program's
// own channel are silenced while the benchmarks run.
int main(int argc, char** argv) {
    cocos2d::setLogSink([](const char*) {});
    LoggerState::yLogToConsole = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
