/*
 * Simulates a sound card whose output is heard again by its input, delayed, scaled and mixed with
 * noise or injected signal. Each running direction produces ticks, one per period, at times
 * computed from its start. An output tick moves queued frames into a ring called air, and an input
 * tick reads that ring to fill the input's blocks. In manual mode advanceUs and runUntil walk the
 * ticks and deliver callbacks inline; in threaded mode a scheduler thread follows the wall clock
 * and the streams use their own threads. Device and streams share m_, which methods ending in
 * Locked expect to be held.
 */
#include "platform/mmwave/VirtualWaveDevice.h"

#include <pthread.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mmwave/WaveStream.h"

namespace mm {

namespace {
// Keeps the device (and so the mutex the stream uses) alive until the stream itself is gone:
// as the first base it is destroyed after WaveStream.
struct DeviceHolder {
    explicit DeviceHolder(std::shared_ptr<VirtualWaveDevice> d) : device_(std::move(d)) {}
    std::shared_ptr<VirtualWaveDevice> device_;
};
}  // namespace

// A handle of the virtual device. It shares the device's mutex, so the device's hardware events
// and the queue rules see one consistent state.
class VirtualWaveStream : private DeviceHolder, public WaveStream {
public:
    // device_ is set before WaveStream is built because DeviceHolder is the earlier base, so
    // device_->m_ can be passed on here. The parameter has been moved from by then and must not be
    // used for it.
    VirtualWaveStream(std::shared_ptr<VirtualWaveDevice> device, WaveDirection dir, const WAVEFORMATEX& fmt,
                      DWORD_PTR callback, DWORD_PTR instance, void* handle, Dispatch dispatch)
        : DeviceHolder(std::move(device)), WaveStream(dir, fmt, callback, instance, handle, device_->m_, dispatch) {}
    // The thread is stopped while this class still exists, since its overridden hooks can no
    // longer be reached once WaveStream's own destructor runs.
    ~VirtualWaveStream() override { shutdownThread(); }

    // These forwarders open the protected queue operations to the device's tick code, which calls
    // them with m_ held. The offset is in bytes and returned by reference, so a tick moves it on
    // frame by frame.
    WAVEHDR* frontLocked() const { return queue_.empty() ? nullptr : queue_.front(); }
    DWORD& frontOffsetLocked() { return frontOffset_; }
    void completeLocked(DWORD bytes) { completeFrontLocked(bytes); }
    bool deliverLocked(std::unique_lock<std::mutex>& lock) { return deliverPendingLocked(lock); }
    int frameBytes() const { return bytesPerFrame(); }

protected:
    void onSubmittedLocked() override { device_->submittedLocked(*this); }
    MMRESULT onStartLocked() override { return device_->inputStartLocked(*this); }
    void onStopLocked() override { device_->inputStopLocked(); }
    void onResetLocked() override { device_->resetLocked(*this); }
    void onCloseLocked() override { device_->closedLocked(*this); }
    void beforeCallbackLocked() override { device_->stampLocked(); }
};

namespace {

// Holds no ownership. It names the device created last, whose time clockUs and sleepMs follow, and
// the destructor takes it out again.
std::atomic<VirtualWaveDevice*> g_clockDevice{nullptr};

using i128 = __int128;

// C++ division rounds toward zero, which would bend the time line where values turn negative, as
// when input starts before output. Here -7 / 2 gives -4, not -3, and ceilDiv(7, 2) gives 4.
i128 floorDiv(i128 a, i128 b) {
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
i128 ceilDiv(i128 a, i128 b) { return -floorDiv(-a, b); }

// Clamps instead of wrapping, so a loud sum of echo, noise and injected signal clips: 40000
// becomes 32767.
int16_t sat16(long v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

// A pure function of x with no generator state, so the noise of a frame depends on the seed and
// the frame number alone and a run can be repeated exactly.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Rates other than 44100 fall to the 48 kHz flags and channel counts other than 1 to stereo, so
// the answer has meaning for 16-bit mono or stereo at those two rates.
DWORD formatFlag(const WAVEFORMATEX& f) {
    if (f.nSamplesPerSec == 44100) return f.nChannels == 1 ? WAVE_FORMAT_4M16 : WAVE_FORMAT_4S16;
    return f.nChannels == 1 ? WAVE_FORMAT_48M16 : WAVE_FORMAT_48S16;
}

constexpr int64_t kNever = INT64_MAX;
constexpr int64_t kMicro = 1000000;

// Takes the text only if all of it is one number in range: "12x" and an empty text are refused.
// errno is cleared first because strtoll sets it on overflow but does not reset it. *value is
// written on success only.
bool parseLong(const char* text, long long* value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
    return true;
}

}  // namespace

// The new device becomes the process clock even if an older one still exists. The scheduler starts
// after construction has finished, since its thread uses the members at once.
std::shared_ptr<VirtualWaveDevice> VirtualWaveDevice::create(Mode mode, const Config& config) {
    std::shared_ptr<VirtualWaveDevice> device(new VirtualWaveDevice(mode, config));
    g_clockDevice.store(device.get());
    if (mode == Mode::Threaded) device->startScheduler();
    return device;
}

VirtualWaveDevice::VirtualWaveDevice(Mode mode, const Config& config)
    : mode_(mode), cfg_(config), wallStart_(std::chrono::steady_clock::now()) {
    if (cfg_.rate != 44100 && cfg_.rate != 48000 && cfg_.rate <= 0) cfg_.rate = 44100;
    if (cfg_.delayFrames < 0) cfg_.delayFrames = 0;
    if (cfg_.noiseAmplitude < 0) cfg_.noiseAmplitude = 0;
    if (cfg_.outPeriodFrames < 0) cfg_.outPeriodFrames = 0;
    if (cfg_.inPeriodFrames < 0) cfg_.inPeriodFrames = 0;
    if (cfg_.burstStepUs < 0) cfg_.burstStepUs = 0;
}

VirtualWaveDevice::~VirtualWaveDevice() {
    VirtualWaveDevice* self = this;
    // Clears the clock only if it still points here, so a device created later stays registered.
    // self is a copy because a failed exchange overwrites it.
    g_clockDevice.compare_exchange_strong(self, nullptr);
    {
        // The flag is set under m_ so that the scheduler cannot check it, miss the notification
        // and then go to sleep. The thread uses this object directly, so it is joined before the
        // members go.
        std::lock_guard<std::mutex> lock(m_);
        stopScheduler_ = true;
    }
    schedCv_.notify_all();
    if (scheduler_.joinable()) scheduler_.join();
}

VirtualWaveDevice::Config VirtualWaveDevice::configFromEnvironment() {
    Config c;
    long long v = 0;
    // The default given here is text for the log alone. The value really used is the one already
    // in Config, so the two must be kept in step.
    auto bad = [](const char* name, const char* text, const char* range, const char* def) {
        mmwaveLog("%s=%s refused (expected %s); using %s", name, text, range, def);
    };
    if (const char* t = std::getenv("NUV_VIRTUAL_DELAY_FRAMES")) {
        if (parseLong(t, &v) && v >= 0 && v <= 480000)
            c.delayFrames = v;
        else
            bad("NUV_VIRTUAL_DELAY_FRAMES", t, "0 to 480000", "1500");
    }
    if (const char* t = std::getenv("NUV_VIRTUAL_GAIN")) {
        char* end = nullptr;
        errno = 0;
        const double g = std::strtod(t, &end);
        // An empty text needs its own test because strtod then stops at the terminator, just as
        // after a full parse. isfinite refuses "nan" and "inf", which strtod accepts.
        if (*t && errno == 0 && *end == '\0' && std::isfinite(g) && g >= 0.0 && g <= 4.0)
            c.gain = g;
        else
            bad("NUV_VIRTUAL_GAIN", t, "0 to 4", "0.5");
    }
    if (const char* t = std::getenv("NUV_VIRTUAL_NOISE")) {
        if (parseLong(t, &v) && v >= 0 && v <= 32767)
            c.noiseAmplitude = static_cast<int>(v);
        else
            bad("NUV_VIRTUAL_NOISE", t, "0 to 32767", "0");
    }
    if (const char* t = std::getenv("NUV_VIRTUAL_SEED")) {
        if (parseLong(t, &v) && v >= 0)
            c.seed = static_cast<uint64_t>(v);
        else
            bad("NUV_VIRTUAL_SEED", t, "a whole number from 0", "1");
    }
    if (const char* t = std::getenv("NUV_VIRTUAL_RATE")) {
        if (parseLong(t, &v) && (v == 44100 || v == 48000))
            c.rate = static_cast<int>(v);
        else
            bad("NUV_VIRTUAL_RATE", t, "44100 or 48000", "44100");
    }
    c.playedRecordLimitFrames = 0;  // the running application keeps no record
    return c;
}

VirtualWaveDevice::Config VirtualWaveDevice::config() const {
    std::lock_guard<std::mutex> lock(m_);
    return cfg_;
}

// ---------------------------------------------------------------- clock

int64_t VirtualWaveDevice::wallUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wallStart_).count();
}

// For callers holding m_, under which the stores to now_ are made, so a relaxed load is enough.
// nowUs reads without the lock and pairs its acquire with the release stores.
int64_t VirtualWaveDevice::nowLocked() const {
    return mode_ == Mode::Manual ? now_.load(std::memory_order_relaxed) : wallUs();
}

int64_t VirtualWaveDevice::nowUs() const {
    return mode_ == Mode::Manual ? now_.load(std::memory_order_acquire) : wallUs();
}

int64_t VirtualWaveDevice::clockUs() {
    if (VirtualWaveDevice* d = g_clockDevice.load()) return d->nowUs();
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// With a manual device no real time passes: the virtual clock moves on and the ticks due run
// inside this call. A zero or negative ms still runs ticks already due and the pump.
void VirtualWaveDevice::sleepMs(int ms) {
    VirtualWaveDevice* d = g_clockDevice.load();
    if (!d || d->mode_ == Mode::Threaded) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    d->advanceUs(ms > 0 ? int64_t(ms) * 1000 : 0);
    std::function<void()> pump;
    {
        // The pump is copied under the lock and called without it, so it may call device methods
        // that take m_ themselves.
        std::lock_guard<std::mutex> lock(d->m_);
        pump = d->pump_;
    }
    if (pump) pump();
}

void VirtualWaveDevice::setSleepPump(std::function<void()> pump) {
    std::lock_guard<std::mutex> lock(m_);
    pump_ = std::move(pump);
}

// Spreads the callbacks of one event over time. With burstStepUs = 50 and an event at 10000,
// successive callbacks see 10000, 10050 and 10100. The clock only moves forward, so a stamp older
// than now_ leaves it alone.
void VirtualWaveDevice::stampLocked() {
    if (mode_ != Mode::Manual || !advancing_) return;
    const int64_t t = eventTime_ + int64_t(burst_) * cfg_.burstStepUs;
    ++burst_;
    if (t > now_.load(std::memory_order_relaxed)) now_.store(t, std::memory_order_release);
}

// ---------------------------------------------------------------- event timing

int64_t VirtualWaveDevice::outTickTime(int64_t tick) const {
    // Each tick is computed from t0, so rounding does not add up. Period 441 at 44100 Hz puts tick
    // 1 at 10000 us; with +100 ppm it falls at 9999. The product passes 64 bits after about 209 s
    // at that rate, hence i128.
    const i128 num = i128(tick) * out_.period * 1000000 * kMicro;
    const i128 den = i128(out_.rate) * (kMicro + out_.ppm);
    return out_.t0 + int64_t(floorDiv(num, den));
}

int64_t VirtualWaveDevice::inTickTime(int64_t tick) const {
    const i128 num = i128(tick) * in_.period * 1000000 * kMicro;
    const i128 den = i128(in_.rate) * (kMicro + in_.ppm);
    return in_.t0 + int64_t(floorDiv(num, den));
}

int64_t VirtualWaveDevice::nextEventLocked() const {
    int64_t t = kNever;
    // ticks + 1 because a tick closes its period: the first one comes a full period after t0.
    if (out_.running && out_.period > 0) t = std::min(t, outTickTime(out_.ticks + 1));
    if (in_.running && in_.period > 0) t = std::min(t, inTickTime(in_.ticks + 1));
    return t;
}

// p(m): the output frame sounding when input frame m is sampled.
int64_t VirtualWaveDevice::outPositionOfInput(int64_t m) const {
    // a is the time of input frame m since the output's start, in microseconds times inScale,
    // which keeps it a whole number until the single division. With equal 44100 Hz rates and input
    // started 10000 us later, m = 0 gives output frame 441.
    const i128 inScale = i128(in_.rate) * (kMicro + in_.ppm);
    const i128 a = i128(in_.t0 - out_.t0) * inScale + i128(m) * kMicro * kMicro;
    const i128 b = i128(out_.rate) * (kMicro + out_.ppm);
    return int64_t(floorDiv(a * b, inScale * kMicro * kMicro));
}

void VirtualWaveDevice::processEventLocked(int64_t t) {
    // When both directions fall due at the same instant the output goes first, so the air already
    // holds the frames the input tick may read.
    if (out_.running && out_.period > 0 && outTickTime(out_.ticks + 1) <= t) outTickLocked();
    if (in_.running && in_.period > 0 && inTickTime(in_.ticks + 1) <= t) inTickLocked();
}

void VirtualWaveDevice::dispatchLocked(std::unique_lock<std::mutex>& lock) {
    // Output first: its stamps are never newer than the input's of the same instant.
    if (auto s = out_.stream) s->deliverLocked(lock);
    // The copied shared_ptr keeps the stream alive through delivery even if closedLocked empties
    // the slot meanwhile.
    if (auto s = in_.stream) s->deliverLocked(lock);
}

bool VirtualWaveDevice::stepLocked(std::unique_lock<std::mutex>& lock, int64_t target) {
    const int64_t t = nextEventLocked();
    if (t == kNever || t > target) return false;
    // now_ may already be past t, because the stamps of an earlier burst can run beyond the next
    // event. It is then left as it is.
    if (t > now_.load(std::memory_order_relaxed)) now_.store(t, std::memory_order_release);
    eventTime_ = t;
    burst_ = 0;
    processEventLocked(t);
    dispatchLocked(lock);
    return true;
}

bool VirtualWaveDevice::advanceUs(int64_t us) {
    std::unique_lock<std::mutex> lock(m_);
    if (mode_ != Mode::Manual) {
        mmwaveLog("VirtualWaveDevice::advanceUs ignored: the device runs on its own thread");
        return false;
    }
    // Delivery gets the lock by reference, so holding m_ is not what keeps a second advance out.
    // The flag does: a callback that calls sleepMs does not move the clock from inside a step.
    if (advancing_) {
        mmwaveLog("VirtualWaveDevice::advanceUs ignored: called while the device is being advanced");
        return false;
    }
    if (us < 0) us = 0;
    advancing_ = true;
    const int64_t target = now_.load(std::memory_order_relaxed) + us;
    while (stepLocked(lock, target)) {
    }
    // Closes the gap between the last event and the target. Stamps may have carried now_ past the
    // target, and then it stays there.
    if (target > now_.load(std::memory_order_relaxed)) now_.store(target, std::memory_order_release);
    advancing_ = false;
    return true;
}

bool VirtualWaveDevice::runUntil(const std::function<bool()>& done, int64_t limitUs) {
    std::unique_lock<std::mutex> lock(m_);
    if (mode_ != Mode::Manual || advancing_) {
        mmwaveLog("VirtualWaveDevice::runUntil ignored: not a manual device, or already advancing");
        return false;
    }
    const int64_t end = now_.load(std::memory_order_relaxed) + std::max<int64_t>(limitUs, 0);
    for (;;) {
        // done runs without m_ and with advancing_ false, so it may query the device. It is asked
        // before the first step and after each one, so on success the clock stays at the event
        // that satisfied it, not at the limit.
        lock.unlock();
        if (done()) return true;
        lock.lock();
        advancing_ = true;
        const bool stepped = stepLocked(lock, end);
        advancing_ = false;
        if (!stepped) break;
    }
    if (end > now_.load(std::memory_order_relaxed)) now_.store(end, std::memory_order_release);
    lock.unlock();
    return done();
}

void VirtualWaveDevice::startScheduler() {
    scheduler_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "nuv-vdevice");
        schedulerMain();
    });
}

void VirtualWaveDevice::schedulerMain() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stopScheduler_) {
        const int64_t t = nextEventLocked();
        const int64_t now = wallUs();
        if (t > now) {
            // kNever must not be added to wallStart_, as the sum would overflow, so an idle device
            // sleeps in slices of 100 ms. Starting or closing a stream notifies schedCv_ to end
            // the wait early.
            const int64_t wakeAt = t == kNever ? now + 100000 : t;
            schedCv_.wait_until(lock, wallStart_ + std::chrono::microseconds(wakeAt));
            continue;
        }
        // A late thread works through the missed events one by one at their nominal times, so no
        // period is skipped. Callbacks are not delivered here: the streams of a threaded device
        // have their own threads.
        eventTime_ = t;
        processEventLocked(t);
    }
}

// ---------------------------------------------------------------- the hardware

int16_t VirtualWaveDevice::airAt(int64_t a) const {
    // Silence outside what the ring holds: before the start, not yet played, or already
    // overwritten. The mask works as a modulo because submittedLocked makes the size a power of
    // two.
    if (a < 0 || a >= out_.dac || a < out_.dac - int64_t(out_.air.size())) return 0;
    return out_.air[size_t(a & out_.airMask)];
}

void VirtualWaveDevice::outTickLocked() {
    OutState& o = out_;
    VirtualWaveStream& s = *o.stream;
    ++o.ticks;
    const int bpf = s.frameBytes();
    for (int i = 0; i < o.period; ++i) {
        int16_t l = 0, r = 0;
        if (WAVEHDR* h = s.frontLocked()) {
            DWORD& off = s.frontOffsetLocked();
            int16_t frame[2];
            // Two samples is the largest frame that fits here, so bpf must be 2 or 4. In mono
            // frame[1] is not filled, so r repeats l.
            std::memcpy(frame, h->lpData + off, size_t(bpf));
            l = frame[0];
            r = o.channels == 2 ? frame[1] : l;
            off += DWORD(bpf);
            ++o.written;
            if (off >= h->dwBufferLength) {
                s.completeLocked(0);
                ++stats_.outBlocksDone;
            }
        } else {
            ++o.silence;
            ++stats_.outSilenceFrames;
            // Each entry pairs the frames written so far with the total silence by then. 100
            // frames, 30 silent, 50 frames and 10 silent give (100, 30) and (150, 40). One gap
            // updates a single entry, even across ticks.
            if (!o.silenceAt.empty() && o.silenceAt.back().first == o.written)
                o.silenceAt.back().second = o.silence;
            else
                o.silenceAt.emplace_back(o.written, o.silence);
        }
        const int air = cfg_.airFromLeftOnly ? l : (int(l) + int(r)) >> 1;
        o.air[size_t(o.dac & o.airMask)] = int16_t(air);
        ++o.dac;
        ++stats_.outFramesPlayed;
        if (int64_t(played_.size()) < cfg_.playedRecordLimitFrames * o.channels) {
            played_.push_back(l);
            if (o.channels == 2) played_.push_back(r);
        }
    }
}

void VirtualWaveDevice::loseFrameLocked(int64_t m) {
    ++in_.lost;
    ++stats_.inFramesLost;
    if (!in_.lostRuns.empty()) {
        LostRun& last = in_.lostRuns.back();
        // Adjacent losses grow one run, so a long gap costs one entry. before keeps the losses
        // ahead of the run, without the current frame, which in_.lost already includes.
        if (last.start + last.count == m) {
            ++last.count;
            return;
        }
    }
    in_.lostRuns.push_back(LostRun{m, 1, in_.lost - 1});
}

int64_t VirtualWaveDevice::lostBefore(int64_t m) const {
    int64_t lost = 0;
    // Runs are in order of start, so the search ends at the first one at or after m. With 5 frames
    // lost from 10 and 4 from 30, lostBefore(20) is 5 and lostBefore(32) is 5 + 2 = 7.
    for (const LostRun& r : in_.lostRuns) {
        if (r.start >= m) break;
        lost = r.before + std::min(r.count, m - r.start);
    }
    return lost;
}

int16_t VirtualWaveDevice::captureLocked(int64_t m) const {
    double v = cfg_.dcOffset;
    // A period of output enters the air only at the tick that ends it. Taking one period off the
    // position makes sure the frame has been written, so the whole echo path is period plus
    // delayFrames.
    if (out_.running && out_.period > 0) v += cfg_.gain * airAt(outPositionOfInput(m) - out_.period - cfg_.delayFrames);
    if (cfg_.noiseAmplitude > 0) {
        // An amplitude of 3 gives a span of 7 and so noise from -3 to 3.
        const uint64_t span = uint64_t(cfg_.noiseAmplitude) * 2 + 1;
        v +=
            double(int64_t(splitmix64(cfg_.seed ^ (uint64_t(m) * 0xD1B54A32D192ED03ull)) % span) - cfg_.noiseAmplitude);
    }
    // Sine and samples count from the same micStart_, so injecting either one restarts the other
    // as well.
    const int64_t k = m - micStart_;
    if (sineAmp_ != 0.0 && k >= 0)
        v += sineAmp_ * std::sin(2.0 * 3.14159265358979323846 * sineHz_ * double(k) / double(in_.rate));
    if (!mic_.empty() && k >= 0) {
        if (micLoop_)
            v += mic_[size_t(k % int64_t(mic_.size()))];
        else if (k < int64_t(mic_.size()))
            v += mic_[size_t(k)];
    }
    return sat16(std::lround(v));
}

void VirtualWaveDevice::inTickLocked() {
    InState& n = in_;
    VirtualWaveStream& s = *n.stream;
    ++n.ticks;
    // A dropped period loses its frames even with blocks queued, and those blocks keep their place
    // and offset. sampled still advances, so the gap stays visible in the time line.
    const bool drop = n.dropPeriods > 0;
    if (drop) --n.dropPeriods;
    const int bpf = s.frameBytes();
    for (int i = 0; i < n.period; ++i, ++n.sampled) {
        WAVEHDR* h = s.frontLocked();
        if (drop || !h) {
            loseFrameLocked(n.sampled);
            continue;
        }
        const int16_t v = captureLocked(n.sampled);
        DWORD& off = s.frontOffsetLocked();
        const int16_t frame[2] = {v, v};
        std::memcpy(h->lpData + off, frame, size_t(bpf));
        off += DWORD(bpf);
        ++stats_.inFramesCaptured;
        if (off >= h->dwBufferLength) {
            s.completeLocked(h->dwBufferLength);
            ++stats_.inBlocksDone;
        }
    }
}

// ---------------------------------------------------------------- stream hooks

void VirtualWaveDevice::submittedLocked(VirtualWaveStream& s) {
    // The first output block starts the clock; later ones just join the queue. From then on the
    // output runs until the handle is closed, playing silence when it has nothing.
    if (s.direction() != WaveDirection::Out || out_.running) return;
    OutState& o = out_;
    o.running = true;
    o.t0 = nowLocked();
    o.rate = int(s.format().nSamplesPerSec);
    o.channels = s.format().nChannels;
    o.ppm = cfg_.outSkewPpm;
    const WAVEHDR* first = s.frontLocked();
    o.period = cfg_.outPeriodFrames > 0 ? cfg_.outPeriodFrames : int(first->dwBufferLength / DWORD(s.frameBytes()));
    o.ticks = o.dac = o.written = o.silence = 0;
    o.silenceAt.clear();
    // Room for the delay, four periods and 2^18 frames of margin, rounded up to a power of two.
    // Delay 1500 and period 441 need 265408 and get 524288.
    size_t size = 1;
    const int64_t needed = cfg_.delayFrames + 4 * int64_t(o.period) + (int64_t(1) << 18);
    while (int64_t(size) < needed) size <<= 1;
    o.air.assign(size, 0);
    o.airMask = int64_t(size) - 1;
    playedChannels_ = o.channels;
    schedCv_.notify_all();
}

// Input frames are numbered from 0 again at each start, and the loss records are cleared with
// them. micStart_ = 0 lets a signal injected beforehand begin with the first frame.
MMRESULT VirtualWaveDevice::inputStartLocked(VirtualWaveStream& s) {
    InState& n = in_;
    n.running = true;
    n.t0 = nowLocked();
    n.rate = int(s.format().nSamplesPerSec);
    n.channels = s.format().nChannels;
    // Like the output's, the skew is copied at the start. Tick times are computed from t0, so a
    // change in mid-run would shift the ticks already past.
    n.ppm = cfg_.inSkewPpm;
    const WAVEHDR* first = s.frontLocked();
    n.period = cfg_.inPeriodFrames > 0 ? cfg_.inPeriodFrames
               : first                 ? int(first->dwBufferLength / DWORD(s.frameBytes()))
                                       : 512;
    n.ticks = n.sampled = n.lost = 0;
    n.lostRuns.clear();
    micStart_ = 0;
    schedCv_.notify_all();
    return MMSYSERR_NOERROR;
}

// There is no direction check here, so a stop must come from an input handle. The stream keeps its
// slot and may be started again.
void VirtualWaveDevice::inputStopLocked() { in_.running = false; }

void VirtualWaveDevice::resetLocked(VirtualWaveStream& s) {
    if (s.direction() == WaveDirection::In) in_.running = false;
    // The output keeps running: an empty queue plays silence.
}

// Assigning a fresh state drops the device's reference to the stream, so the caller must hold its
// own. The pointer test keeps a repeated close from clearing a slot that a newer handle has taken.
void VirtualWaveDevice::closedLocked(VirtualWaveStream& s) {
    if (s.direction() == WaveDirection::Out && out_.stream.get() == &s) {
        out_ = OutState();
    } else if (s.direction() == WaveDirection::In && in_.stream.get() == &s) {
        in_ = InState();
    }
    schedCv_.notify_all();
}

// ---------------------------------------------------------------- control

void VirtualWaveDevice::injectSine(double hz, double amplitude) {
    std::lock_guard<std::mutex> lock(m_);
    sineHz_ = hz;
    sineAmp_ = amplitude;
    micStart_ = in_.running ? in_.sampled : 0;
}

void VirtualWaveDevice::injectSamples(std::vector<int16_t> samples, bool loop) {
    std::lock_guard<std::mutex> lock(m_);
    mic_ = std::move(samples);
    micLoop_ = loop;
    micStart_ = in_.running ? in_.sampled : 0;
}

void VirtualWaveDevice::clearInjected() {
    std::lock_guard<std::mutex> lock(m_);
    sineHz_ = sineAmp_ = 0;
    mic_.clear();
}

void VirtualWaveDevice::failNextCall(WaveCall call, WaveDirection dir, MMRESULT result, int times) {
    std::lock_guard<std::mutex> lock(m_);
    // Entries queue up in call order: failing twice with one code and then once with another
    // yields the first code twice, the second once, then no error.
    if (times > 0 && result != MMSYSERR_NOERROR) forced_.push_back(Forced{call, dir, result, times});
}

MMRESULT VirtualWaveDevice::takeForcedResult(WaveCall call, WaveDirection dir) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = forced_.begin(); it != forced_.end(); ++it) {
        if (it->call != call || it->dir != dir) continue;
        // Copied before erase, which destroys the entry.
        const MMRESULT r = it->result;
        if (--it->remaining <= 0) forced_.erase(it);
        return r;
    }
    return MMSYSERR_NOERROR;
}

void VirtualWaveDevice::dropInputPeriods(int periods) {
    std::lock_guard<std::mutex> lock(m_);
    if (periods > 0) in_.dropPeriods += periods;
}

void VirtualWaveDevice::setSkewPpm(WaveDirection dir, int ppm) {
    std::lock_guard<std::mutex> lock(m_);
    // The limits keep kMicro + ppm well above zero, as the tick times divide by it. A new value is
    // used from the next start of that direction.
    if (ppm <= -500000 || ppm >= 500000) {
        mmwaveLog("VirtualWaveDevice::setSkewPpm(%d) refused (expected -499999 to 499999)", ppm);
        return;
    }
    (dir == WaveDirection::Out ? cfg_.outSkewPpm : cfg_.inSkewPpm) = ppm;
}

void VirtualWaveDevice::setDefaultRender(RenderFormat::Status status, int rate) {
    std::lock_guard<std::mutex> lock(m_);
    cfg_.renderStatus = status;
    cfg_.rate = rate;
}

bool VirtualWaveDevice::armNestedCallback(WaveDirection dir, UINT msg) {
    std::shared_ptr<VirtualWaveStream> s;
    {
        std::lock_guard<std::mutex> lock(m_);
        // m_ is also the stream's mutex and is not recursive, so the stream is called after the
        // lock is released. The shared_ptr copy keeps it alive until then.
        s = dir == WaveDirection::Out ? out_.stream : in_.stream;
    }
    if (!s) return false;
    s->armNestedCallback(msg);
    return true;
}

bool VirtualWaveDevice::postCallbackMessage(WaveDirection dir, UINT msg) {
    std::shared_ptr<VirtualWaveStream> s;
    {
        std::lock_guard<std::mutex> lock(m_);
        s = dir == WaveDirection::Out ? out_.stream : in_.stream;
    }
    if (!s) return false;
    s->postMessage(msg);
    return true;
}

// ---------------------------------------------------------------- ground truth

std::vector<int16_t> VirtualWaveDevice::playedRecord() const {
    std::lock_guard<std::mutex> lock(m_);
    return played_;
}

int VirtualWaveDevice::playedChannels() const {
    std::lock_guard<std::mutex> lock(m_);
    return playedChannels_;
}

VirtualWaveDevice::Stats VirtualWaveDevice::stats() const {
    std::lock_guard<std::mutex> lock(m_);
    return stats_;
}

std::optional<int64_t> VirtualWaveDevice::trueEchoOffsetFrames(int64_t outFrame) const {
    std::lock_guard<std::mutex> lock(m_);
    if (!out_.running || !in_.running || out_.period <= 0 || outFrame < 0) return std::nullopt;
    // Counts the silent frames played ahead of outFrame, turning its place in the application's
    // data into a frame of the DAC's time line. For a frame not yet written, only silence so far
    // is known.
    int64_t shift = 0;
    for (const auto& s : out_.silenceAt) {
        if (s.first > outFrame) break;
        shift = s.second;
    }
    // Smallest m with p(m) - period - delay >= dac frame of outFrame.
    const i128 target = i128(outFrame + shift) + out_.period + cfg_.delayFrames;
    const i128 inScale = i128(in_.rate) * (kMicro + in_.ppm);
    const i128 a = i128(in_.t0 - out_.t0) * inScale;
    const i128 b = i128(out_.rate) * (kMicro + out_.ppm);
    const i128 c = inScale * kMicro * kMicro;
    // This inverts outPositionOfInput, rounding up twice to get the first frame that reaches the
    // target. With equal starts and rates, period 441, delay 1500 and no silence or loss, outFrame
    // 0 gives m = 1941.
    const int64_t m = int64_t(ceilDiv(ceilDiv(target * c, b) - a, i128(kMicro) * kMicro));
    if (m < 0) return std::nullopt;
    // Lost frames did not reach the application's blocks, so they are taken off to express the
    // offset in frames it really received.
    return m - lostBefore(m) - outFrame;
}

// ---------------------------------------------------------------- WaveBackend

MMRESULT VirtualWaveDevice::getDevCaps(WaveDirection, DWORD* formats, WORD* channels, char* name,
                                       std::size_t nameSize) {
    std::lock_guard<std::mutex> lock(m_);
    *formats = cfg_.formats;
    *channels = 2;
    std::snprintf(name, nameSize, "%s", "Virtual loopback");
    return MMSYSERR_NOERROR;
}

MMRESULT VirtualWaveDevice::checkFormat(WaveDirection, const WAVEFORMATEX& fmt) {
    std::lock_guard<std::mutex> lock(m_);
    return (cfg_.formats & formatFlag(fmt)) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

MMRESULT VirtualWaveDevice::open(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance,
                                 void* handle, std::shared_ptr<WaveStream>* stream) {
    std::lock_guard<std::mutex> lock(m_);
    auto& slot = dir == WaveDirection::Out ? out_.stream : in_.stream;
    // One handle per direction: the slot stays taken until closedLocked empties it.
    if (slot) return MMSYSERR_ALLOCATED;
    const auto dispatch = mode_ == Mode::Manual ? WaveStream::Dispatch::Inline : WaveStream::Dispatch::OwnThread;
    // The stream holds the device and the slot holds the stream, a cycle that keeps both alive
    // until the handle is closed. shared_from_this requires the device to be owned by a
    // shared_ptr, as create arranges.
    auto s = std::make_shared<VirtualWaveStream>(shared_from_this(), dir, fmt, callback, instance, handle, dispatch);
    if (dir == WaveDirection::Out) {
        out_ = OutState();
        out_.stream = s;
    } else {
        in_ = InState();
        in_.stream = s;
    }
    *stream = s;
    return MMSYSERR_NOERROR;
}

RenderFormat VirtualWaveDevice::defaultRenderFormat() {
    std::lock_guard<std::mutex> lock(m_);
    // Without an Ok status the configured rate is not passed on; the caller gets the status with
    // 44100.
    if (cfg_.renderStatus != RenderFormat::Ok) return RenderFormat{cfg_.renderStatus, 44100};
    return RenderFormat{RenderFormat::Ok, cfg_.rate};
}

}  // namespace mm
