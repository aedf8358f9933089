/*
 * Moves wave blocks between the queue and ALSA's ring on one thread per stream. threadMain loops
 * under m_: it delivers finished blocks, lets serviceOutLocked or serviceInLocked transfer frames,
 * then sleeps without the lock for the time they returned or until wakeLocked signals the eventfd.
 * The PCM is configured at the first service pass that needs it, from the block size found then.
 * Progress is counted in frames, taken from ALSA's delay or, for the null device, from the steady
 * clock.
 */
#include "platform/mmwave/AlsaWaveStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/mmwave/AlsaWaveBackend.h"

namespace mm {

// On success the stream owns both the PCM and the eventfd. On failure nothing stays open and *out
// is left as it was.
MMRESULT AlsaWaveStream::create(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance,
                                void* handle, const std::string& device, std::shared_ptr<WaveStream>* out) {
    snd_pcm_t* pcm = nullptr;
    const int err =
        snd_pcm_open(&pcm, device.c_str(), dir == WaveDirection::Out ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                     SND_PCM_NONBLOCK);
    if (err < 0) {
        AlsaWaveBackend::noteError(AlsaWaveBackend::deviceText(dir, device), "snd_pcm_open", err);
        return err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        snd_pcm_close(pcm);
        return MMSYSERR_NOMEM;
    }
    out->reset(new AlsaWaveStream(dir, fmt, callback, instance, handle, pcm, fd));
    return MMSYSERR_NOERROR;
}

AlsaWaveStream::AlsaWaveStream(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance,
                               void* handle, snd_pcm_t* pcm, int eventFd)
    : WaveStream(dir, fmt, callback, instance, handle, ownMutex_, Dispatch::OwnThread), pcm_(pcm), eventFd_(eventFd) {
    // The null PCM takes and gives frames without any delay, so its progress has to be computed
    // from elapsed time.
    paced_ = snd_pcm_type(pcm_) == SND_PCM_TYPE_NULL;
}

AlsaWaveStream::~AlsaWaveStream() {
    // The thread uses pcm_ and eventFd_, so it has to end before either is closed.
    shutdownThread();
    if (pcm_) snd_pcm_close(pcm_);
    ::close(eventFd_);
}

// Takes m_ itself, so the caller must not hold it. Setting pcm_ to null makes threadMain skip its
// service calls and keeps the destructor from closing the PCM twice.
void AlsaWaveStream::onClosedUnlocked() {
    std::lock_guard<std::mutex> lock(m_);
    if (!pcm_) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

// The thread sleeps in ppoll, so it needs a readable descriptor to wake. The eventfd keeps its
// count, so a signal sent between the unlock and the ppoll is not lost.
void AlsaWaveStream::wakeLocked() {
    WaveStream::wakeLocked();
    const uint64_t one = 1;
    ssize_t ignored = write(eventFd_, &one, sizeof one);
    (void)ignored;
}

void AlsaWaveStream::waitForWake(int64_t us) {
    // A negative time means no known deadline. It becomes 100 ms, so the thread looks again about
    // ten times a second even without a wake.
    if (us < 0 || us > 100000) us = 100000;
    struct pollfd p = {eventFd_, POLLIN, 0};
    const struct timespec ts = {time_t(us / 1000000), long(us % 1000000) * 1000};
    if (ppoll(&p, 1, &ts, nullptr) > 0) {
        // One read sets the counter back to zero, so several wakes before it cost a single pass.
        uint64_t value;
        ssize_t ignored = read(eventFd_, &value, sizeof value);
        (void)ignored;
    }
}

// Frames due by the clock since pacedBase_, on top of pacedFrames_. At 44100 Hz, 500000 us after
// the base gives 22050 + pacedFrames_.
int64_t AlsaWaveStream::elapsedFrames() const {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - pacedBase_).count();
    return us * int64_t(fmt_.nSamplesPerSec) / 1000000 + pacedFrames_;
}

// Keeps the sleep between 0.1 and 20 ms. At 44100 Hz, 441 frames give 10000 us, while 4410 frames
// would be 100000 us and are cut to 20000, so long blocks are polled several times.
int64_t AlsaWaveStream::framesToUs(int64_t frames) const {
    const int64_t us = frames * 1000000 / int64_t(fmt_.nSamplesPerSec);
    return std::clamp<int64_t>(us, 100, 20000);
}

// Runs once per stream: the first block's size shapes the ring and later blocks do not change it.
// A failure is remembered in configureFailed_, so later passes do not repeat it.
bool AlsaWaveStream::configureLocked(int blockFrames) {
    if (configured_) return true;
    if (configureFailed_ || !pcm_) return false;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm_, hw);
    if (err >= 0) err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm_, hw, fmt_.nChannels);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm_, hw, fmt_.nSamplesPerSec, 0);
    snd_pcm_uframes_t period = snd_pcm_uframes_t(std::max(blockFrames, 16));
    // Room for eight periods or 200 ms, whichever is more. With 1024 frames at 44100 Hz, 8192 is
    // less than 8820, so 8820 is requested; the device may settle on a nearby size.
    snd_pcm_uframes_t buffer = std::max<snd_pcm_uframes_t>(period * 8, fmt_.nSamplesPerSec / 5);
    int dir = 0;
    if (err >= 0) snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir);
    if (err >= 0) snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    if (err >= 0) err = snd_pcm_hw_params(pcm_, hw);
    if (err >= 0) {
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_sw_params_current(pcm_, sw);
        snd_pcm_uframes_t realPeriod = period;
        snd_pcm_hw_params_get_period_size(hw, &realPeriod, &dir);
        snd_pcm_sw_params_set_avail_min(pcm_, sw, realPeriod);
        // Playback starts by itself once the first block's worth of frames is in the ring. Capture
        // is started explicitly in serviceInLocked.
        snd_pcm_sw_params_set_start_threshold(
            pcm_, sw, dir_ == WaveDirection::Out ? snd_pcm_uframes_t(std::max(blockFrames, 1)) : buffer);
        err = snd_pcm_sw_params(pcm_, sw);
    }
    if (err < 0) {
        AlsaWaveBackend::noteError(std::string(), "configuring the PCM", err);
        configureFailed_ = true;
        return false;
    }
    // Holds one period of input, for capture while no block is queued.
    scratch_.resize(size_t(period) * fmt_.nBlockAlign);
    configured_ = true;
    pacedBase_ = std::chrono::steady_clock::now();
    pacedFrames_ = 0;
    return true;
}

bool AlsaWaveStream::recoverLocked(int err) {
    if (err == -EPIPE) ++xruns_;
    err = snd_pcm_recover(pcm_, err, 1);
    if (err < 0) {
        AlsaWaveBackend::noteError(std::string(), "recovering the PCM", err);
        return false;
    }
    // snd_pcm_recover leaves the PCM prepared but not running. Playback starts again as writes
    // fill the ring; capture needs the explicit start this flag requests.
    if (dir_ == WaveDirection::In) needStart_ = true;
    return true;
}

void AlsaWaveStream::threadMain() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        deliverPendingLocked(lock);
        if (stopThread_) {
            // The thread ends only when pending_ is empty, so finished blocks are still delivered
            // during a shutdown.
            if (pending_.empty()) break;
            continue;
        }
        int64_t waitUs = -1;
        if (pcm_ && !closing_) waitUs = dir_ == WaveDirection::Out ? serviceOutLocked() : serviceInLocked();
        // Finished blocks go out on the next turn without a sleep in between.
        if (!pending_.empty() || stopThread_) continue;
        lock.unlock();
        waitForWake(waitUs);
        lock.lock();
    }
}

// Returns the microseconds to wait, or -1 when only a wake brings new work. The first
// writtenBlocks_ entries of queue_ are wholly handed to ALSA, and endPos_ holds the end position
// of each, so both always change together. writeOffset_ belongs to the block after them.
int64_t AlsaWaveStream::serviceOutLocked() {
    if (queue_.empty()) return -1;
    if (!configureLocked(int(queue_.front()->dwBufferLength / fmt_.nBlockAlign))) return -1;
    const int bpf = fmt_.nBlockAlign;
    if (paced_) {
        const int64_t elapsed = elapsedFrames();
        if (elapsed > totalFrames_) {  // ran dry: what comes next plays from now
            pacedBase_ = std::chrono::steady_clock::now();
            // Without this, a gap would swallow sound: with 1000 frames written and 5000 elapsed,
            // the next 4000 would count as played at once.
            pacedFrames_ = totalFrames_;
        }
    }
    int guard = 0;
    // The cap bounds the time m_ is held in one pass; blocks left over wait for the next.
    while (writtenBlocks_ < queue_.size() && guard++ < 64) {
        WAVEHDR* h = queue_[writtenBlocks_];
        const snd_pcm_uframes_t frames = (h->dwBufferLength - writeOffset_) / DWORD(bpf);
        const snd_pcm_sframes_t r = snd_pcm_writei(pcm_, h->lpData + writeOffset_, frames);
        if (r == -EAGAIN) break;
        if (r < 0) {
            if (!recoverLocked(int(r))) return 20000;
            // What was in the ring is gone: those blocks count as played.
            continue;
        }
        writeOffset_ += DWORD(r) * DWORD(bpf);
        totalFrames_ += r;
        if (writeOffset_ < h->dwBufferLength) break;  // the ring is full
        endPos_.push_back(totalFrames_);
        ++writtenBlocks_;
        writeOffset_ = 0;
    }
    // This start value also serves a recovered error below: the ring was lost, so all written
    // blocks complete.
    int64_t consumed = totalFrames_;
    if (paced_) {
        consumed = std::min(elapsedFrames(), totalFrames_);
    } else {
        snd_pcm_sframes_t avail = 0, delay = 0;
        const int err = snd_pcm_avail_delay(pcm_, &avail, &delay);
        if (err < 0) {
            if (!recoverLocked(err)) return 20000;
        } else {
            // Frames written minus frames not yet heard. With blocks ending at 1024 and 2048 and a
            // delay of 700, consumed is 1348: the first block completes and the second has 700
            // frames to go.
            consumed = totalFrames_ - std::max<snd_pcm_sframes_t>(delay, 0);
        }
    }
    while (!endPos_.empty() && consumed >= endPos_.front()) {
        endPos_.pop_front();
        --writtenBlocks_;
        completeFrontLocked(0);
    }
    if (!endPos_.empty()) return framesToUs(endPos_.front() - consumed);
    // No block is wholly written yet, for instance one longer than the ring, so look again soon to
    // write more.
    if (writtenBlocks_ < queue_.size()) return 2000;
    return -1;
}

int64_t AlsaWaveStream::serviceInLocked() {
    if (!started_) return -1;
    const int bpf = fmt_.nBlockAlign;
    // With nothing queued, 1024 frames stand in as the block size, so capture runs even before the
    // first block arrives.
    const int block = queue_.empty() ? 1024 : int(queue_.front()->dwBufferLength / DWORD(bpf));
    if (!configureLocked(block)) return -1;
    // Set by start, stop, reset and recovery. Dropping first discards old input, and the counters
    // return to zero together because the pacing below compares them.
    if (needStart_) {
        snd_pcm_drop(pcm_);
        int err = snd_pcm_prepare(pcm_);
        if (err >= 0) err = snd_pcm_start(pcm_);
        if (err < 0) {
            AlsaWaveBackend::noteError(std::string(), "starting the capture", err);
            return 20000;
        }
        needStart_ = false;
        pacedBase_ = std::chrono::steady_clock::now();
        pacedFrames_ = 0;
        totalFrames_ = 0;
    }
    for (int guard = 0; guard < 64; ++guard) {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            if (!recoverLocked(int(avail))) return 20000;
            return 1000;
        }
        // Limits the null device to the clock: with 400 frames elapsed and 160 read, at most 240
        // are taken now.
        if (paced_) avail = std::min<snd_pcm_sframes_t>(avail, elapsedFrames() - totalFrames_);
        if (avail <= 0) break;
        WAVEHDR* h = queue_.empty() ? nullptr : queue_.front();
        const snd_pcm_uframes_t room =
            h ? (h->dwBufferLength - frontOffset_) / DWORD(bpf) : scratch_.size() / size_t(bpf);
        const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), room);
        const snd_pcm_sframes_t r = snd_pcm_readi(pcm_, h ? h->lpData + frontOffset_ : scratch_.data(), n);
        if (r == -EAGAIN) break;
        if (r < 0) {
            if (!recoverLocked(int(r))) return 20000;
            return 1000;
        }
        totalFrames_ += r;
        // Input is read and dropped while no block is queued, which keeps the ring from
        // overrunning; lostFrames_ counts it.
        if (!h) {
            lostFrames_ += r;
            continue;
        }
        frontOffset_ += DWORD(r) * DWORD(bpf);
        // A block completes only when full; a partly filled one stays in front and frontOffset_
        // marks where the next read goes on.
        if (frontOffset_ >= h->dwBufferLength) completeFrontLocked(h->dwBufferLength);
    }
    const int64_t need = queue_.empty() ? block : int64_t((queue_.front()->dwBufferLength - frontOffset_) / DWORD(bpf));
    return framesToUs(need);
}

// Only asks for the start; the thread performs it. An ALSA failure there is therefore recorded
// through noteError and retried, not returned from here.
MMRESULT AlsaWaveStream::onStartLocked() {
    needStart_ = true;
    return MMSYSERR_NOERROR;
}

void AlsaWaveStream::onStopLocked() {
    if (pcm_ && configured_) snd_pcm_drop(pcm_);
    needStart_ = true;
}

void AlsaWaveStream::onResetLocked() {
    if (!pcm_) return;
    if (configured_) {
        snd_pcm_drop(pcm_);
        // A dropped PCM accepts no frames until it is prepared again.
        snd_pcm_prepare(pcm_);
    }
    needStart_ = true;
    // These three describe the same written blocks and are cleared together; a leftover end
    // position would be matched to a new block.
    endPos_.clear();
    writtenBlocks_ = 0;
    writeOffset_ = 0;
    pacedBase_ = std::chrono::steady_clock::now();
    // totalFrames_ is kept, so the paced clock goes on from it and the next playback block is due
    // its full length from now.
    pacedFrames_ = totalFrames_;
}

}  // namespace mm
