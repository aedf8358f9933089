#pragma once

// One open wave handle: the block queue with the WinMM rules (header flags, completion in queue
// order, reset, close) and the delivery of callbacks. Back ends derive from it and move blocks
// through the queue; they never call the user's callback themselves.
//
// Locking: every field below is guarded by the mutex given at construction (a back end may share
// one mutex between its streams). The user callback is always called with that mutex released,
// so it may call waveOutWrite / waveInAddBuffer / waveXReset on its own handle.
//
// Delivery: Dispatch::OwnThread streams deliver on their own thread (threadMain, which a back end
// may replace by its own I/O loop that calls deliverPendingLocked). Dispatch::Inline streams are
// delivered by whoever drives them (the virtual device in manual mode), through
// deliverPendingLocked; only one thread delivers at a time.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/mmwave/BlockQueue.h"
#include "platform/mmwave/WaveBackend.h"

namespace mm {

class WaveStream {
public:
    enum class Dispatch { Inline, OwnThread };

    WaveStream(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance, void* handle,
               std::mutex& mutex, Dispatch dispatch);
    virtual ~WaveStream();
    WaveStream(const WaveStream&) = delete;
    WaveStream& operator=(const WaveStream&) = delete;

    WaveDirection direction() const { return dir_; }
    const WAVEFORMATEX& format() const { return fmt_; }
    void* handle() const { return handle_; }

    // Starts the callback thread (OwnThread) and queues the OPEN message.
    void announceOpen();

    MMRESULT prepare(WAVEHDR* hdr);
    MMRESULT unprepare(WAVEHDR* hdr);
    MMRESULT submit(WAVEHDR* hdr);  // waveOutWrite / waveInAddBuffer
    MMRESULT start();               // input only
    MMRESULT stop();                // input only
    MMRESULT reset();
    MMRESULT close();

    // Test hook: the next submit made from inside this stream's callback delivers `msg` (param1 0)
    // nested in that callback before it returns.
    void armNestedCallback(UINT msg);
    // Test hook: queues a message (param1 0) for delivery like any other.
    void postMessage(UINT msg);

protected:
    struct Message {
        UINT msg = 0;
        WAVEHDR* hdr = nullptr;
    };

    // --- for back ends; all with the mutex held ---
    // Moves the oldest queued block to the delivery list as done, with dwBytesRecorded (input).
    void completeFrontLocked(DWORD bytesRecorded);
    void postLocked(UINT msg, WAVEHDR* hdr);
    // Delivers queued messages unless another thread is delivering; returns whether it delivered.
    bool deliverPendingLocked(std::unique_lock<std::mutex>& lock);
    // Called on the thread that closes the handle, after the CLOSE message went out.
    virtual void onClosedUnlocked() {}
    // Wakes the delivering side (the own thread's wait, or a back end's I/O loop).
    virtual void wakeLocked();
    virtual void onSubmittedLocked() {}
    virtual MMRESULT onStartLocked() { return MMSYSERR_NOERROR; }
    virtual void onStopLocked() {}
    // Stop the hardware side; the queue is then emptied by the caller.
    virtual void onResetLocked() {}
    virtual void onCloseLocked() {}
    // Just before a callback is called.
    virtual void beforeCallbackLocked() {}
    // The own thread's body; the default only delivers. Must return once stopThread_ is set and
    // nothing is left to deliver.
    virtual void threadMain();
    // Stops and joins the own thread (derived destructors call it before their members go).
    void shutdownThread();
    bool insideOwnThreadLocked() const;
    int bytesPerFrame() const { return fmt_.nBlockAlign; }

    const WaveDirection dir_;
    const WAVEFORMATEX fmt_;
    const DWORD_PTR callback_;
    const DWORD_PTR instance_;
    void* const handle_;
    std::mutex& m_;
    const Dispatch dispatch_;

    std::condition_variable cv_;   // delivery progress and the own thread's wait
    BlockQueue<WAVEHDR*> queue_;   // submitted, not yet done; front is the oldest
    DWORD frontOffset_ = 0;        // bytes of the front block already filled / played
    BlockQueue<Message> pending_;  // done blocks and messages waiting for their callback
    int pendingData_ = 0;          // blocks among pending_
    uint64_t posted_ = 0;          // messages queued so far
    uint64_t delivered_ = 0;       // messages whose callback has returned
    bool dispatching_ = false;
    std::thread::id dispatcher_;
    bool started_ = false;  // input: capturing
    bool closing_ = false;
    bool stopThread_ = false;
    bool threadStarted_ = false;
    UINT nestedMsg_ = 0;
    bool nestedArmed_ = false;
    std::thread thread_;

private:
    void callUser(UINT msg, WAVEHDR* hdr);
    void waitDelivered(std::unique_lock<std::mutex>& lock, uint64_t target);
};

}  // namespace mm
