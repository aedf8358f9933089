#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalRegistry.h"
#include "engine/Lifetime.h"
#include "engine/MainThread.h"

class SamplesBuffer;
class WaveOutDevice;

// A fixed queue of requests naming signals by handle, so that a request for a signal deleted
// meanwhile names nothing (not a signal made later at its address). Pushed on the main thread,
// where the handle is made; popped by the passes, which only move handles and so touch no
// reference count. Both ends are guarded by the mixer's oSignalLock; the main thread makes and
// releases handles outside it (push and clear hand the slots' old handles back).
class SignalRequestQueue {
public:
    static constexpr int kSlots = 128;  // at most kSlots - 1 wait

    // Queues the request named by handle; the slot's old handle comes back in it. False
    // (nothing queued, handle kept) when full.
    bool push(SignalHandle& handle);
    // The next request's signal: false when none waits; *signal is null when it has gone. With
    // into, the handle is moved out of its slot; otherwise it stays there until the next push
    // (on the main thread) releases it.
    bool pop(SignalBase** signal, SignalHandle* into = nullptr);
    // The signal of the next request without taking it (null: none waits, or it has gone).
    SignalBase* front() const { return iHead == iTail ? nullptr : at(iHead); }
    // The waiting requests that name the signal are withdrawn.
    void drop(const SignalBase* signal);
    int waiting() const { return int(iTail - iHead); }
    // Empties the queue; every slot's handle is moved to leftovers.
    void clear(SignalHandle (&leftovers)[kSlots]);

private:
    SignalBase* at(uint32_t i) const { return ayDropped[i % kSlots] ? nullptr : aoSlots[i % kSlots].get(); }

    SignalHandle aoSlots[kSlots];
    bool ayDropped[kSlots] = {};  // withdrawn: the slot names nothing
    uint32_t iHead = 0;
    uint32_t iTail = 0;
};

// Sums the playing signals into the wave-out device's stereo ring, up to 32 at a time.
//
// The wave-out device calls, only while it is active:
//   - mix from the callback: mixFrames(iiToProcessFrame, iCallbackBufferFrames) before it
//     copies the block at the played frame time to the driver (the mixer writes that block and
//     moves no ring counter);
//   - mix ahead: mixAhead() from its processToDate (the mixer writes the frames beyond
//     iiFreeFrame and raises iiFreeFrame with SamplesBuffer::raiseFreeFrameTo so that
//     iWriteAheadFrames frames lie mixed beyond the playing position).
// The device tells the mixer its ring (constructor or attachWaveOutRing) and its callback block
// length (setCallbackBufferFrames, at every open).
//
// The ring is the record of what was played, in both modes: nothing erases a frame once it has
// played (until the ring wraps onto it). Frames that played without being mixed (a drift skip,
// an inactive output, a block mixing ahead did not reach in time and the callback claimed,
// WaveOutDevice::framesMixedAheadForBlock) are written as silence by the next pass, so that
// the record shows the silence that played rather than audio one ring length old.
//
// Ownership: the mixer owns every signal made on it (its registry: a signal joins it when it is
// made and leaves it when it is deleted) and plays them two ways: in the mix (the active array)
// and as the capture path's test input (the wave-in device in eSignalWave input asks the
// processing pass for its frames, readTestInput). A signal plays only on the mixer it was made
// on. Deleting a signal takes it out of both first, under oMixLock and oSignalLock, so that no
// pass reads it afterwards; signals are deleted on the main thread only, in these ways:
//   - the deletion queue (deleteSignal): a pass takes the signal out of the mix after mixing and
//     hands it back; the main thread deletes it (deleteHandedBackSignals, run by a RaisedTask
//     that the pass raises without allocating or waking anything);
//   - at once: deleteSignalNow (the facade's actuallyDeleteSignal), clearSignals,
//     deleteRegisteredSignals, the mixer's own destruction;
//   - a plain delete by whoever made it: the signal's destructor withdraws it first
//     (SignalBase::withdrawFromPlay), and the registry lets go of it.
// No signal is ever deleted on an audio thread.
//
// Threads: a pass holds the device-side oMixLock and then oSignalLock from before its removals
// until after its deletions; the processing pass holds oSignalLock while it advances the test
// input, so the one thread that advances a signal at any moment is ordered with the others. Every
// operation that changes the active array, the gain, the queues, the test input or what a pass
// reads of a signal takes oSignalLock (recursive, so that signal operations called from inside a
// pass, as a loop change seeks, take it again harmlessly). The main thread holds these locks only
// for a few field or pointer writes: it logs, allocates and releases handles outside them, so a
// callback never waits on a log line or the memory allocator. Order: oMixLock, then oSignalLock,
// then the registry's mutex; never the other way round.
//
// Clearing all signals (clearSignals) is carried out at once on the calling (main) thread,
// whether or not passes run: under both locks every signal leaves the mix and the test input and
// the queues are emptied, then the registry's signals are deleted. A pass never clears, so no
// part of a clear is left for later to reach the signals made after it.
class SignalMixer {
public:
    static constexpr int kMaxSignals = 32;
    static constexpr int kRequestRingElements = SignalRequestQueue::kSlots;
    static constexpr int kHandBackCapacity = 256;
    // Frames a pass asks each signal for at a time.
    static constexpr int kMixRunFrames = 256;

    SignalMixer(WaveOutDevice* device, int writeAheadFrames);
    SignalMixer(WaveOutDevice* device, SamplesBuffer* waveOutRing, int callbackBufferFrames, int writeAheadFrames);
    // Deletes the signals it owns (no pass runs any more: the device has closed).
    ~SignalMixer();
    SignalMixer(const SignalMixer&) = delete;
    SignalMixer& operator=(const SignalMixer&) = delete;
    // Ends when the mixer's destruction begins (Lua handles and posted tasks read it).
    const Lifetime& lifetime() const { return oLifetime; }

    // ---- The device's side ----
    void attachWaveOutRing(SamplesBuffer* ring);
    void setCallbackBufferFrames(int frames);
    // The device's block length when there is a device, else the one set.
    int getCallbackBufferFrames() const;
    // The ring given at construction, else the device's.
    SamplesBuffer* getWaveOutRing() const;
    // One pass over frames frame times from frameTime (the third argument is not used).
    int mixFrames(int64_t frameTime, int frames, void* unused);
    void mixFrames(int64_t frameTime, int frames) { mixFrames(frameTime, frames, nullptr); }
    // The wave-out callback's pass for its block in mix-from-callback mode: false, with nothing
    // mixed, when the mode has turned to mixing ahead by the time the pass holds the lock (the
    // block then plays what mixing ahead reached, WaveOutDevice::framesMixedAheadForBlock).
    bool mixCallbackBlock(int64_t frameTime, int frames);
    // Frame time up to which the ring holds what played, as this mixer published it after its
    // last pass: the frames mixed, and those that played unmixed written as silence (-1: no pass
    // yet, the ring holds what played as it is). Readers take the frames before both this and the
    // played total (WaveOutDevice::readableFrames); no pass writes those again.
    int64_t recordedUpTo() const { return iiRecordedUpTo.load(std::memory_order_acquire); }
    // Frame time up to which this mixer wrote the ring for playing (-1: nothing yet). Under
    // oMixLock.
    int64_t writtenUpTo() const { return iiWrittenUpTo; }
    // The frames mixed ahead by this call.
    int mixAheadFrames();
    void mixAhead() { mixAheadFrames(); }
    void setMixFromCallback(bool fromCallback) { yMixFromCallback.store(fromCallback, std::memory_order_release); }
    bool getMixFromCallback() const { return yMixFromCallback.load(std::memory_order_acquire); }

    // ---- Ownership (main thread) ----
    // A signal made on this mixer joins its registry (SignalBase's constructor).
    void adoptSignal(SignalBase* signal);
    // A signal whose destruction has begun leaves the mix, the test input, the queues and the
    // registry (SignalBase::withdrawFromPlay); no pass reads it once this returns.
    void forgetSignal(SignalBase* signal);
    // Deletes a signal this mixer owns once it is out of the mix and the test input; false, with
    // nothing deleted or read, for anything else.
    bool deleteSignalNow(SignalBase* signal);
    // Deletes every signal this mixer owns, each out of the mix and the test input first.
    void deleteRegisteredSignals();
    int registeredSignalCount() const { return oRegistry.count(); }
    bool ownsSignal(const SignalBase* signal) const { return oRegistry.contains(signal); }

    // ---- The capture path's test input ----
    // Main thread: the signal the capture path plays in place of the microphone (null: none).
    // False, nothing changed, for a signal made on another mixer.
    bool setTestInput(SignalBase* signal);
    SignalBase* getTestInput() const;
    // True when signal is the test input.
    bool isTestInput(const SignalBase* signal) const;
    // The processing pass: the test input's frames for the wave-out frame times
    // [frameTime, frameTime + frames), at most kMixRunFrames of them, into out; the number
    // written (0 when there is no test input).
    int readTestInput(int64_t frameTime, int frames, uint32_t* out);

    // ---- Signals (main thread) ----
    // A signal made on another mixer (or on none) is refused with a log line.
    bool addSignal(SignalBase* signal, int64_t startFrameTime, int loops, int sourceStartFrame, int framesToPlay,
                   int gapFrames, int maxFrames);
    bool addSignal(SignalBase* signal);
    bool addSignal(SignalBase* signal, int64_t startFrameTime);
    void deleteSignal(SignalBase* signal) { scheduleForDeletion(signal); }
    int64_t getNextMixFramesFrameTime() const;
    int getNumberOfSignals();
    bool isSignalActive(SignalBase* signal) const;
    void scheduleForRemoval(SignalBase* signal);
    void removeSignal(SignalBase* signal) { scheduleForRemoval(signal); }
    // Queues the removal and carries it out at once (under the lock), so the signal is out of
    // the mix when this returns, whether or not passes run.
    void removeSignalSynchronously(SignalBase* signal);
    void scheduleForDeletion(SignalBase* signal);
    bool removeSignalFromArray(SignalBase* signal);
    // Before a signal is deleted (main thread): it leaves the mix (every entry of it) and the test
    // input, and the requests waiting for it are withdrawn; hand-backs follow it by handle and
    // name nothing once it has gone.
    void withdrawSignal(SignalBase* signal);
    // The two drains of a pass; from outside a pass they take the lock (and processDeletes,
    // on the main thread, then deletes what it handed back).
    void processRemoves();
    void processDeletes();
    void setAmplitude(float amplitude);
    void reset() {}

    // Clears all signals now (main thread): every signal leaves the mix and the test input, then
    // the signals registered at this moment are deleted; a signal made afterwards lives and
    // plays. Needs no pass, so it never waits. Returns true.
    bool clearSignals();
    // Deletes the signals the passes handed back (main thread). Returns how many.
    int deleteHandedBackSignals();

    // True: the wave-out callback mixes each block (mixFrames); false: the processing side mixes
    // ahead (mixAhead).
    std::atomic<bool> yMixFromCallback{true};
    // The clear request: clearSignals carries a clear out at once and leaves it lowered; no
    // pass reads it.
    std::atomic<bool> yClearAllRequested{false};
    // Held by a pass for its whole length, and by whoever changes what a pass reads (the mode
    // switch of the sound facade among them). Taken before oSignalLock and the facade's
    // registry mutex.
    std::mutex oMixLock;

    int64_t iiLastMixStartFrameTime = 0;
    int32_t iWriteAheadFrames = 4096;
    double ffAmplitude = 1.0;
    SignalBase* poSignals[kMaxSignals] = {};
    float fGainForCount = 0.0f;
    int16_t iNumberOfSignals = 0;
    double ffGainTable[kMaxSignals + 1] = {};
    WaveOutDevice* poWaveOutDevice = nullptr;
    SamplesBuffer* poWaveOutRing = nullptr;
    std::atomic<int32_t> iMixPasses{0};
    SignalRequestQueue oRemovals;
    SignalRequestQueue oDeletions;
    mutable std::recursive_mutex oSignalLock;
    // True while a pass runs (tested and set in one exchange).
    std::atomic<bool> yMixInProgress{false};
    // Passes refused because another one was running.
    std::atomic<int32_t> iConcurrentPasses{0};

private:
    void construct(int writeAheadFrames);
    int mixPass(int64_t frameTime, int frames);
    // mixFrames, or with onlyFromCallback nothing (false) unless the mode is mix-from-callback.
    bool mixBlock(int64_t frameTime, int frames, bool onlyFromCallback);
    // True when no two of the signals share what their reads advance (SignalBase::readState).
    static bool readsAreIndependent(SignalBase* const* signals, int count);
    void processRemovesLocked();
    void processDeletesLocked();
    void handOver();
    // Takes signal out of the mix and the test input and withdraws its requests; under both locks.
    void withdrawLocked(SignalBase* signal);
    // Deletes a signal handed over by the registry, out of every place that plays it first.
    void deleteOwned(std::unique_ptr<SignalBase> signal);
    // Records the frame times [from, to), which played without being mixed, as the silence
    // they played (those still in the ring; nothing when from < 0).
    void recordSilence(int64_t from, int64_t to);
    int mixAheadLocked(SamplesBuffer& ring);

    std::atomic<int32_t> iCallbackBufferFrames{512};
    // Taken out of the mix by a pass, to be deleted on the main thread. A pass moves handles in
    // (onto empty slots); the main thread moves them out.
    SignalHandle aoHandedBack[kHandBackCapacity];
    int iHandedBack = 0;  // guarded by oSignalLock
    // The capture path's test input (guarded by oSignalLock).
    SignalBase* poTestInput = nullptr;
    // Frame time up to which the ring holds what this mixer wrote for playing (-1: nothing yet).
    // Guarded by the pass (oMixLock).
    int64_t iiWrittenUpTo = -1;
    // The owner of the signals made on this mixer.
    SignalRegistry oRegistry;
    // Run by the main thread's next drain when a pass off the main thread has handed signals back.
    cocos2d::RaisedTask oHandBackTask{[this] { deleteHandedBackSignals(); }};
    // iiWrittenUpTo as published after each pass (release), for readers on other threads.
    std::atomic<int64_t> iiRecordedUpTo{-1};
    Lifetime oLifetime;
};
