/*
 * Moves each block from queue_ to pending_ when it is done, then hands it to the user's callback
 * with the mutex released. Back ends take part through the hooks and completeFrontLocked, while
 * deliverPendingLocked makes the queued callbacks, either on the stream's own thread or on the
 * thread that drives it. The counters posted_ and delivered_ let reset and close wait until the
 * messages queued so far have had their callbacks. A header must be prepared before it is
 * submitted, and the blocks must be returned before close succeeds.
 */
#include "platform/mmwave/WaveStream.h"

#include <pthread.h>

namespace mm {

WaveStream::WaveStream(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance, void* handle,
                       std::mutex& mutex, Dispatch dispatch)
    : dir_(dir), fmt_(fmt), callback_(callback), instance_(instance), handle_(handle), m_(mutex), dispatch_(dispatch) {}

WaveStream::~WaveStream() { shutdownThread(); }

void WaveStream::shutdownThread() {
    std::unique_lock<std::mutex> lock(m_);
    // close clears this flag before it joins, so a later destructor does not join a second time.
    if (!threadStarted_) return;
    threadStarted_ = false;
    stopThread_ = true;
    wakeLocked();
    lock.unlock();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // last reference dropped on its own thread: it ends by itself
        else
            thread_.join();
    }
}

void WaveStream::announceOpen() {
    std::unique_lock<std::mutex> lock(m_);
    // Queued before the thread exists, so OPEN is ahead of whatever is posted afterwards.
    postLocked(dir_ == WaveDirection::Out ? WOM_OPEN : WIM_OPEN, nullptr);
    if (dispatch_ == Dispatch::OwnThread) {
        threadStarted_ = true;
        thread_ = std::thread([this] {
            // Named for profilers, debuggers and the tests that watch the callback threads.
            pthread_setname_np(pthread_self(), dir_ == WaveDirection::Out ? "nuv-wave-out" : "nuv-wave-in");
            threadMain();
        });
    } else {
        deliverPendingLocked(lock);
    }
}

void WaveStream::threadMain() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        deliverPendingLocked(lock);
        // Leaves only with an empty list, so a CLOSE posted just before the stop request still
        // reaches the user.
        if (stopThread_ && pending_.empty()) break;
        cv_.wait(lock, [this] { return !pending_.empty() || stopThread_; });
    }
}

void WaveStream::wakeLocked() { cv_.notify_all(); }

bool WaveStream::insideOwnThreadLocked() const {
    const auto self = std::this_thread::get_id();
    if (dispatch_ == Dispatch::OwnThread && threadStarted_ && thread_.get_id() == self) return true;
    // Covers inline delivery, where the driving thread counts as inside only while it is
    // delivering.
    return dispatching_ && dispatcher_ == self;
}

MMRESULT WaveStream::prepare(WAVEHDR* hdr) {
    std::lock_guard<std::mutex> lock(m_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    // Blocks must hold whole frames: with 4-byte stereo frames 4096 bytes pass, while 4098 leave a
    // remainder of 2 and are refused.
    if (!hdr->lpData || hdr->dwBufferLength == 0 || hdr->dwBufferLength % bytesPerFrame() != 0)
        return MMSYSERR_INVALPARAM;
    if (hdr->dwFlags & WHDR_PREPARED) {
        if (hdr->reserved == reinterpret_cast<DWORD_PTR>(handle_)) return MMSYSERR_NOERROR;
        return MMSYSERR_INVALPARAM;  // prepared for another handle
    }
    hdr->dwFlags = (hdr->dwFlags & WHDR_DONE) | WHDR_PREPARED;
    hdr->reserved = reinterpret_cast<DWORD_PTR>(handle_);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::unprepare(WAVEHDR* hdr) {
    std::lock_guard<std::mutex> lock(m_);
    if (!(hdr->dwFlags & WHDR_PREPARED)) return MMSYSERR_NOERROR;
    if (hdr->reserved != reinterpret_cast<DWORD_PTR>(handle_)) return MMSYSERR_INVALPARAM;
    // WHDR_INQUEUE is cleared at delivery, not at completion, so a finished block still waiting
    // for its callback also counts as playing.
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    hdr->reserved = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::submit(WAVEHDR* hdr) {
    std::unique_lock<std::mutex> lock(m_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    if (!(hdr->dwFlags & WHDR_PREPARED) || hdr->reserved != reinterpret_cast<DWORD_PTR>(handle_))
        return WAVERR_UNPREPARED;
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (dir_ == WaveDirection::In) hdr->dwBytesRecorded = 0;
    queue_.push_back(hdr);
    onSubmittedLocked();
    wakeLocked();
    if (nestedArmed_ && insideOwnThreadLocked()) {
        // Disarmed before the call, so a submit made by the nested callback does not nest again.
        // This message bypasses pending_ and the delivery counters.
        nestedArmed_ = false;
        const UINT msg = nestedMsg_;
        lock.unlock();
        callUser(msg, nullptr);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::start() {
    std::lock_guard<std::mutex> lock(m_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    if (started_) return MMSYSERR_NOERROR;
    const MMRESULT r = onStartLocked();
    // A failed start leaves started_ false, so the caller can try again.
    if (r != MMSYSERR_NOERROR) return r;
    started_ = true;
    wakeLocked();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::stop() {
    std::unique_lock<std::mutex> lock(m_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    if (!started_) return MMSYSERR_NOERROR;
    started_ = false;
    onStopLocked();
    // Only a partly filled front block is returned, with the bytes it has; untouched blocks stay
    // queued for the next start.
    if (!queue_.empty() && frontOffset_ > 0) {
        completeFrontLocked(frontOffset_);
        if (!insideOwnThreadLocked() && dispatch_ == Dispatch::Inline) deliverPendingLocked(lock);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::reset() {
    std::unique_lock<std::mutex> lock(m_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    started_ = false;
    onResetLocked();
    bool first = true;
    while (!queue_.empty()) {
        // With three input blocks queued and 400 bytes in the first, they come back with 400, 0
        // and 0 bytes recorded. Output ignores the argument.
        completeFrontLocked(dir_ == WaveDirection::In && first ? frontOffset_ : 0);
        first = false;
    }
    frontOffset_ = 0;
    if (insideOwnThreadLocked()) return MMSYSERR_NOERROR;  // delivered once this callback returns
    waitDelivered(lock, posted_);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::close() {
    std::unique_lock<std::mutex> lock(m_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    // Refused inside a callback because close waits for that same callback to return and would
    // block forever.
    if (insideOwnThreadLocked()) return MMSYSERR_HANDLEBUSY;
    if (!queue_.empty() || pendingData_ > 0) return WAVERR_STILLPLAYING;
    closing_ = true;
    started_ = false;
    onCloseLocked();
    // Posted before stopThread_ is set, so the thread finds CLOSE in its list before it may end.
    postLocked(dir_ == WaveDirection::Out ? WOM_CLOSE : WIM_CLOSE, nullptr);
    if (dispatch_ == Dispatch::OwnThread && threadStarted_) {
        stopThread_ = true;
        threadStarted_ = false;
        wakeLocked();
        lock.unlock();
        thread_.join();
    } else {
        waitDelivered(lock, posted_);
        lock.unlock();
    }
    onClosedUnlocked();
    return MMSYSERR_NOERROR;
}

void WaveStream::waitDelivered(std::unique_lock<std::mutex>& lock, uint64_t target) {
    // Does nothing when another thread is already delivering; the wait below then relies on that
    // thread's progress. With delivered_ at 3 and a target of 5, it lasts for two more callbacks.
    if (dispatch_ == Dispatch::Inline) deliverPendingLocked(lock);
    cv_.wait(lock, [&] { return delivered_ >= target; });
}

void WaveStream::armNestedCallback(UINT msg) {
    std::lock_guard<std::mutex> lock(m_);
    nestedMsg_ = msg;
    nestedArmed_ = true;
}

void WaveStream::postMessage(UINT msg) {
    std::unique_lock<std::mutex> lock(m_);
    if (closing_) return;
    postLocked(msg, nullptr);
}

void WaveStream::completeFrontLocked(DWORD bytesRecorded) {
    if (queue_.empty()) return;
    WAVEHDR* hdr = queue_.front();
    queue_.pop_front();
    if (dir_ == WaveDirection::In) hdr->dwBytesRecorded = bytesRecorded;
    frontOffset_ = 0;
    pending_.push_back(Message{dir_ == WaveDirection::Out ? WOM_DONE : WIM_DATA, hdr});
    ++pendingData_;
    ++posted_;
    wakeLocked();
}

void WaveStream::postLocked(UINT msg, WAVEHDR* hdr) {
    pending_.push_back(Message{msg, hdr});
    if (hdr) ++pendingData_;
    ++posted_;
    wakeLocked();
}

bool WaveStream::deliverPendingLocked(std::unique_lock<std::mutex>& lock) {
    // Also stops re-entry from a callback, which keeps messages in order and one at a time.
    if (dispatching_) return false;
    dispatching_ = true;
    dispatcher_ = std::this_thread::get_id();
    while (!pending_.empty()) {
        const Message msg = pending_.front();
        pending_.pop_front();
        if (msg.hdr) {
            --pendingData_;
            // Flags change before the callback, so it can submit the same header again. The header
            // is not touched after the call, since the callback may have reused it.
            msg.hdr->dwFlags = (msg.hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        }
        beforeCallbackLocked();
        lock.unlock();
        callUser(msg.msg, msg.hdr);
        lock.lock();
        // Counted after the callback returns, even when no callback was given, so waiters do not
        // hang on a stream without one.
        ++delivered_;
        cv_.notify_all();
    }
    dispatching_ = false;
    dispatcher_ = std::thread::id();
    cv_.notify_all();
    return true;
}

void WaveStream::callUser(UINT msg, WAVEHDR* hdr) {
    if (!callback_) return;
    const auto p1 = reinterpret_cast<DWORD_PTR>(hdr);
    if (dir_ == WaveDirection::Out)
        reinterpret_cast<WaveOutProc>(callback_)(static_cast<HWAVEOUT>(handle_), msg, instance_, p1, 0);
    else
        reinterpret_cast<WaveInProc>(callback_)(static_cast<HWAVEIN>(handle_), msg, instance_, p1, 0);
}

}  // namespace mm
