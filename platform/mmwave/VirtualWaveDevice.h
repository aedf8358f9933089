#pragma once

// The virtual sound device: a deterministic loopback that stands in for the sound card.
//
// What the output plays goes into an "air" line (stereo as (L+R)/2); the input captures
//   sample(m) = sat16(round(gain * air[p(m) - outPeriod - delayFrames] + dcOffset + noise(m) + mic(m)))
// where p(m) is the output frame sounding at the instant input frame m is sampled. The output
// starts with the first waveOutWrite (an empty queue plays silence), the input with waveInStart.
// Each direction has a hardware period: every period the device moves that many frames, so with a
// period of 4 blocks the callbacks come in bursts of 4. Clock skew (ppm per direction), dropped
// input periods, forced results of chosen calls and injected sources (a sine; samples handed in by
// the caller, e.g. read from a WAV file) are under the test's control; the device reports the true
// echo offset it produced and keeps a record of everything played.
//
// Two modes:
//   Manual:   nothing moves until the test calls advanceUs / runUntil; the hardware events and
//             all callbacks run on that calling thread, in time order (output before input at the
//             same instant), bit-exact and faster than real time. Callbacks of one hardware event
//             see the clock step by burstStepUs. Drive it from one thread.
//   Threaded: a scheduler thread paced to the wall clock moves the frames; every handle has its
//             own callback thread (the running application, TSan runs).
//
// Use:
//   auto dev = mm::VirtualWaveDevice::create(mm::VirtualWaveDevice::Mode::Manual, cfg);
//   mm::installWaveBackend(dev);
//   setUsClockSource(&mm::VirtualWaveDevice::clockUs);      // the sound clock follows the device
//   setSoundSleepHook(&mm::VirtualWaveDevice::sleepMs);     // short sleeps advance it (manual)
//   ... waveOutOpen / waveInOpen ...; dev->advanceUs(100000);
//   dev->trueEchoOffsetFrames(outFrame), dev->playedRecord(), dev->stats()
// clockUs / sleepMs act on the device created last (while it exists).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/mmwave/WaveBackend.h"

namespace mm {

class VirtualWaveStream;

// Set-up of a VirtualWaveDevice.
struct VirtualWaveConfig {
    int rate = 44100;  // the default render rate it reports
    RenderFormat::Status renderStatus = RenderFormat::Ok;
    DWORD formats = WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16 | WAVE_FORMAT_48M16 | WAVE_FORMAT_48S16;
    int64_t delayFrames = 1500;  // air path from output to input, in output frames
    double gain = 0.5;
    int dcOffset = 0;
    int noiseAmplitude = 0;  // uniform integer noise in [-a, a], a function of (seed, frame)
    uint64_t seed = 1;
    bool airFromLeftOnly = false;
    int outPeriodFrames = 0;  // hardware period; 0: the size of the first block
    int inPeriodFrames = 0;
    int outSkewPpm = 0;  // the direction's sample clock runs fast by this much (taken at start)
    int inSkewPpm = 0;
    int burstStepUs = 2;
    int64_t playedRecordLimitFrames = int64_t(1) << 22;
};

class VirtualWaveDevice : public WaveBackend, public std::enable_shared_from_this<VirtualWaveDevice> {
public:
    enum class Mode { Manual, Threaded };

    using Config = VirtualWaveConfig;

    struct Stats {
        int64_t outBlocksDone = 0;
        int64_t outFramesPlayed = 0;   // frames the output pulled, silence included
        int64_t outSilenceFrames = 0;  // frames played while the queue was empty
        int64_t inBlocksDone = 0;
        int64_t inFramesCaptured = 0;  // frames put into blocks
        int64_t inFramesLost = 0;      // dropped periods and frames with no block queued
    };

    static std::shared_ptr<VirtualWaveDevice> create(Mode mode, const Config& config = Config());
    // NUV_VIRTUAL_DELAY_FRAMES, _GAIN, _NOISE, _SEED, _RATE; a bad value is logged and the default
    // kept.
    static Config configFromEnvironment();

    ~VirtualWaveDevice() override;

    Mode mode() const { return mode_; }
    Config config() const;

    // --- clock ---
    int64_t nowUs() const;
    static int64_t clockUs();     // the latest device's clock; a steady clock when there is none
    static void sleepMs(int ms);  // manual: advances the latest device, then runs the pump
    void setSleepPump(std::function<void()> pump);

    // --- manual driving (refused in threaded mode, and from inside a callback of this drive) ---
    bool advanceUs(int64_t us);
    // Advances event by event until done() is true (checked before every event) or limitUs of
    // virtual time have passed; returns done().
    bool runUntil(const std::function<bool()>& done, int64_t limitUs);

    // --- sources mixed into the capture ---
    void injectSine(double hz, double amplitude);
    // Mono samples at the input rate, from the next captured frame on (from the start when the
    // input is not capturing yet).
    void injectSamples(std::vector<int16_t> samples, bool loop);
    void clearInjected();

    // --- faults ---
    void failNextCall(WaveCall call, WaveDirection dir, MMRESULT result, int times = 1);
    void dropInputPeriods(int periods);           // the next periods' frames are lost
    void setSkewPpm(WaveDirection dir, int ppm);  // applies from that direction's next start
    void setDefaultRender(RenderFormat::Status status, int rate);
    // The next waveOutWrite/waveInAddBuffer made inside a callback of the open handle delivers msg
    // nested in that callback. Returns false when no handle of that direction is open.
    bool armNestedCallback(WaveDirection dir, UINT msg);
    bool postCallbackMessage(WaveDirection dir, UINT msg);

    // --- ground truth ---
    // Interleaved samples of everything the output played (its format's channels).
    std::vector<int16_t> playedRecord() const;
    int playedChannels() const;
    // Input frame index (frames put into blocks since the latest waveInStart) that captures output
    // frame outFrame (frames played from blocks since the first write), minus outFrame. Frames
    // still to come assume no further silence or loss. Empty when a direction is not running or
    // the frame sounded before the capture started.
    std::optional<int64_t> trueEchoOffsetFrames(int64_t outFrame) const;
    Stats stats() const;

    // --- WaveBackend ---
    const char* name() const override { return "virtual"; }
    MMRESULT getDevCaps(WaveDirection dir, DWORD* formats, WORD* channels, char* name, std::size_t nameSize) override;
    MMRESULT checkFormat(WaveDirection dir, const WAVEFORMATEX& fmt) override;
    MMRESULT open(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance, void* handle,
                  std::shared_ptr<WaveStream>* stream) override;
    RenderFormat defaultRenderFormat() override;
    MMRESULT takeForcedResult(WaveCall call, WaveDirection dir) override;

private:
    friend class VirtualWaveStream;

    struct OutState {
        std::shared_ptr<VirtualWaveStream> stream;
        bool running = false;
        int64_t t0 = 0;
        int period = 0, rate = 44100, channels = 2, ppm = 0;
        int64_t ticks = 0, dac = 0, written = 0, silence = 0;
        std::vector<std::pair<int64_t, int64_t>> silenceAt;  // (written index, total silence after)
        std::vector<int16_t> air;
        int64_t airMask = 0;
    };
    struct LostRun {
        int64_t start, count, before;
    };
    struct InState {
        std::shared_ptr<VirtualWaveStream> stream;
        bool running = false;
        int64_t t0 = 0;
        int period = 0, rate = 44100, channels = 1, ppm = 0;
        int64_t ticks = 0, sampled = 0, lost = 0;
        std::vector<LostRun> lostRuns;
        int dropPeriods = 0;
    };
    struct Forced {
        WaveCall call;
        WaveDirection dir;
        MMRESULT result;
        int remaining;
    };

    VirtualWaveDevice(Mode mode, const Config& config);
    void startScheduler();
    void schedulerMain();

    int64_t nowLocked() const;
    int64_t wallUs() const;
    int64_t nextEventLocked() const;
    int64_t outTickTime(int64_t tick) const;
    int64_t inTickTime(int64_t tick) const;
    bool stepLocked(std::unique_lock<std::mutex>& lock, int64_t target);
    void processEventLocked(int64_t t);
    void dispatchLocked(std::unique_lock<std::mutex>& lock);
    void outTickLocked();
    void inTickLocked();
    int16_t captureLocked(int64_t m) const;
    int64_t outPositionOfInput(int64_t m) const;
    int16_t airAt(int64_t a) const;
    int64_t lostBefore(int64_t m) const;
    void loseFrameLocked(int64_t m);

    // Called by the streams with the mutex held.
    void submittedLocked(VirtualWaveStream& s);
    MMRESULT inputStartLocked(VirtualWaveStream& s);
    void inputStopLocked();
    void resetLocked(VirtualWaveStream& s);
    void closedLocked(VirtualWaveStream& s);
    void stampLocked();

    const Mode mode_;
    mutable std::mutex m_;  // guards everything here and the streams' queues
    std::condition_variable schedCv_;
    Config cfg_;
    const std::chrono::steady_clock::time_point wallStart_;
    std::atomic<int64_t> now_{0};
    int64_t eventTime_ = 0;
    int burst_ = 0;
    bool advancing_ = false;
    OutState out_;
    InState in_;
    std::vector<int16_t> played_;
    int playedChannels_ = 2;
    double sineHz_ = 0, sineAmp_ = 0;
    std::vector<int16_t> mic_;
    bool micLoop_ = false;
    int64_t micStart_ = 0;
    std::vector<Forced> forced_;
    Stats stats_;
    std::function<void()> pump_;
    bool stopScheduler_ = false;
    std::thread scheduler_;
};

}  // namespace mm
