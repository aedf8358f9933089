/*
 * Runs wave playback and capture against a chosen back end and records what the driver callbacks
 * report. A Backend must exist before a Blocks opens its handle, because its constructor installs
 * the device that the wave calls reach and its destructor installs null. Blocks are then prepared
 * and queued, and each finished one comes back through a static callback into handle(), which logs
 * it, runs the test's hooks and may queue it again. Callbacks can arrive on another thread, so the
 * logs sit behind mutexes and the counters are atomic.
 */
#include "WaveTestRig.h"

#include <chrono>
#include <thread>

namespace wavetest {

using namespace mm;

std::string kindName(Kind k) {
    switch (k) {
        case Kind::Manual:
            return "VirtualManual";
        case Kind::Threaded:
            return "VirtualThreaded";
        case Kind::AlsaNull:
            return "AlsaNull";
    }
    return "?";
}

// The derived fields follow from 16-bit samples: 44100 Hz stereo gives a block align of 4 and
// 176400 bytes per second.
WAVEFORMATEX pcm(int rate, int channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = WORD(channels);
    f.nSamplesPerSec = DWORD(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = WORD(channels * 2);
    f.nAvgBytesPerSec = DWORD(rate * channels * 2);
    return f;
}

Backend::Backend(Kind k, const VirtualWaveDevice::Config& cfg) : kind(k) {
    if (k == Kind::AlsaNull) {
        auto alsa = std::make_shared<AlsaWaveBackend>("null", "null");
        installWaveBackend(alsa);
        WAVEOUTCAPS oc;
        WAVEINCAPS ic;
        // Ready needs both directions to answer and to offer 44.1 kHz 16-bit, stereo for output
        // and mono for input. dev stays null for this kind.
        ready_ = waveOutGetDevCaps(WAVE_MAPPER, &oc, sizeof oc) == MMSYSERR_NOERROR &&
                 waveInGetDevCaps(WAVE_MAPPER, &ic, sizeof ic) == MMSYSERR_NOERROR &&
                 (oc.dwFormats & WAVE_FORMAT_4S16) && (ic.dwFormats & WAVE_FORMAT_4M16);
        return;
    }
    dev = VirtualWaveDevice::create(
        k == Kind::Manual ? VirtualWaveDevice::Mode::Manual : VirtualWaveDevice::Mode::Threaded, cfg);
    installWaveBackend(dev);
}

Backend::~Backend() { installWaveBackend(nullptr); }

bool Backend::waitFor(const std::function<bool()>& done, int64_t limitUs) {
    if (kind == Kind::Manual) return dev->runUntil(done, limitUs);
    // limitUs applies to virtual time only; here the bound is 20 seconds of wall time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Backend::idle(int64_t us) {
    if (kind == Kind::Manual)
        dev->advanceUs(us);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

Blocks::Blocks(int count, int frames, int channels)
    : hdrs(size_t(count)), data(size_t(count), std::vector<int16_t>(size_t(frames * channels))) {
    for (int i = 0; i < count; ++i) {
        hdrs[size_t(i)] = WAVEHDR{};
        // The header borrows the inner vector's storage, so data must not be resized while headers
        // are in use. With 256 frames and 2 channels, a block has 512 samples and 1024 bytes.
        hdrs[size_t(i)].lpData = reinterpret_cast<char*>(data[size_t(i)].data());
        hdrs[size_t(i)].dwBufferLength = DWORD(frames * channels * 2);
    }
}

Blocks::~Blocks() {
    if (out || in) resetUnprepareClose();
}

bool Blocks::openOut(const WAVEFORMATEX& fmt) {
    return waveOutOpen(&out, WAVE_MAPPER, &fmt, reinterpret_cast<DWORD_PTR>(&outProc),
                       reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) == MMSYSERR_NOERROR;
}

bool Blocks::openIn(const WAVEFORMATEX& fmt) {
    return waveInOpen(&in, WAVE_MAPPER, &fmt, reinterpret_cast<DWORD_PTR>(&inProc), reinterpret_cast<DWORD_PTR>(this),
                      CALLBACK_FUNCTION) == MMSYSERR_NOERROR;
}

bool Blocks::prepareAndQueue() {
    for (auto& h : hdrs) {
        if (out) {
            // Any nonzero result stops the loop, leaving earlier blocks queued. Those may already
            // be finishing and re-queuing, so the recorded order can interleave.
            if (waveOutPrepareHeader(out, &h, sizeof h) || queue(&h)) return false;
        } else {
            if (waveInPrepareHeader(in, &h, sizeof h) || queue(&h)) return false;
        }
    }
    return true;
}

bool Blocks::resetUnprepareClose() {
    // Must come before the reset, which hands pending blocks back through the callback; re-queuing
    // them would make the unprepare fail.
    requeue = false;
    bool ok = true;
    if (out) {
        // &= does not short-circuit, so cleanup continues after a failed step.
        ok &= waveOutReset(out) == MMSYSERR_NOERROR;
        for (auto& h : hdrs) ok &= waveOutUnprepareHeader(out, &h, sizeof h) == MMSYSERR_NOERROR;
        ok &= waveOutClose(out) == MMSYSERR_NOERROR;
        out = nullptr;
    }
    if (in) {
        ok &= waveInReset(in) == MMSYSERR_NOERROR;
        for (auto& h : hdrs) ok &= waveInUnprepareHeader(in, &h, sizeof h) == MMSYSERR_NOERROR;
        ok &= waveInClose(in) == MMSYSERR_NOERROR;
        in = nullptr;
    }
    // Set after the close calls, so messages delivered during closing are not counted in
    // afterClose.
    closed = true;
    return ok;
}

MMRESULT Blocks::queue(WAVEHDR* hdr) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    const MMRESULT r = out ? waveOutWrite(out, hdr, sizeof *hdr) : waveInAddBuffer(in, hdr, sizeof *hdr);
    if (r == MMSYSERR_NOERROR) queued_.push_back(int(hdr - hdrs.data()));
    return r;
}

std::vector<int> Blocks::queueOrder() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queued_;
}

std::vector<Event> Blocks::events() const {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
}

int Blocks::count(UINT msg) const {
    std::lock_guard<std::mutex> lock(m_);
    int n = 0;
    for (const auto& e : events_) n += e.msg == msg;
    return n;
}

void Blocks::outProc(HWAVEOUT, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR) {
    reinterpret_cast<Blocks*>(inst)->handle(msg, reinterpret_cast<WAVEHDR*>(p1));
}

void Blocks::inProc(HWAVEIN, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR) {
    reinterpret_cast<Blocks*>(inst)->handle(msg, reinterpret_cast<WAVEHDR*>(p1));
}

void Blocks::handle(UINT msg, WAVEHDR* hdr) {
    // A previous depth above zero means another callback is still running, nested or on another
    // thread.
    if (depth.fetch_add(1) > 0) ++nestedSeen;
    if (closed) ++afterClose;
    {
        // Released before the hooks run, so they can call events() or count() without deadlocking.
        std::lock_guard<std::mutex> lock(m_);
        const int index = hdr ? int(hdr - hdrs.data()) : -1;
        events_.push_back(Event{msg, index, hdr ? hdr->dwFlags : 0, hdr ? hdr->dwBytesRecorded : 0});
    }
    if (onAny) onAny(msg, hdr);
    if (hdr && (msg == WOM_DONE || msg == WIM_DATA)) {
        if (onBlock) onBlock(hdr);
        if (requeue) {
            lastRequeue = queue(hdr);
        }
    }
    depth.fetch_sub(1);
}

}  // namespace wavetest
