#include "audio/signals/SignalMixer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalBase.h"
#include "engine/CCLog.h"
#include "engine/MainThread.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Clocks.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

// ---- Request queues ----------------------------------------------------------------------

bool SignalRequestQueue::push(SignalHandle& handle) {
    if (waiting() >= kSlots - 1) return false;
    std::swap(aoSlots[iTail % kSlots], handle);  // the slot's old handle goes back to the caller
    ayDropped[iTail % kSlots] = false;
    ++iTail;
    return true;
}

bool SignalRequestQueue::pop(SignalBase** signal, SignalHandle* into) {
    if (iHead == iTail) return false;
    *signal = at(iHead);
    if (into) *into = std::move(aoSlots[iHead % kSlots]);
    ++iHead;
    return true;
}

void SignalRequestQueue::drop(const SignalBase* signal) {
    for (uint32_t i = iHead; i != iTail; ++i)
        if (at(i) == signal) ayDropped[i % kSlots] = true;
}

void SignalRequestQueue::clear(SignalHandle (&leftovers)[kSlots]) {
    for (int i = 0; i < kSlots; ++i) leftovers[i] = std::move(aoSlots[i]);
    for (bool& d : ayDropped) d = false;
    iHead = iTail = 0;
}

SignalMixer::SignalMixer(WaveOutDevice* device, int writeAheadFrames) : poWaveOutDevice(device) {
    construct(writeAheadFrames);
}

SignalMixer::SignalMixer(WaveOutDevice* device, SamplesBuffer* ring, int callbackBufferFrames, int writeAheadFrames)
    : poWaveOutDevice(device), poWaveOutRing(ring) {
    construct(writeAheadFrames);
    setCallbackBufferFrames(callbackBufferFrames);
}

void SignalMixer::construct(int writeAheadFrames) {
    setAmplitude(1.0f);
    fGainForCount = 0.0f;
    iNumberOfSignals = 0;
    iiLastMixStartFrameTime = 0;
    iWriteAheadFrames = writeAheadFrames > 0 ? writeAheadFrames : 0;
    yClearAllRequested.store(false);
    yMixFromCallback.store(true);
}

SignalMixer::~SignalMixer() {
    oLifetime.end();
    deleteRegisteredSignals();
}

void SignalMixer::attachWaveOutRing(SamplesBuffer* ring) {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    poWaveOutRing = ring;
    iiWrittenUpTo = -1;
    iiRecordedUpTo.store(-1, std::memory_order_release);
}

void SignalMixer::setCallbackBufferFrames(int frames) {
    iCallbackBufferFrames.store(frames > 0 ? frames : 512, std::memory_order_release);
}

// ---- Gain and the active array -------------------------------------------------------------

void SignalMixer::setAmplitude(float amplitude) {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    ffAmplitude = amplitude;
    // With no signals the gain is 0, which also keeps the table free of a division by zero. With
    // amplitude 1, four signals get 0.25 each, so their sum cannot exceed the range of one
    // full-scale signal.
    ffGainTable[0] = 0.0;
    for (int n = 1; n <= kMaxSignals; ++n) ffGainTable[n] = double(amplitude / float(n));
    fGainForCount = float(ffGainTable[iNumberOfSignals]);
}

bool SignalMixer::addSignal(SignalBase* signal, int64_t, int, int, int, int, int) {
    if (!signal) return false;
    if (signal->poSignalMixer != this) {
        // Its calls take the lock of the mixer it was made on, not this one's.
        cocos2d::log("addSignal: %s was made on another mixer, refused", signal->sName.c_str());
        return false;
    }
    enum { eAdded, eAlreadyIn, eFull } outcome;
    {
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        outcome = eAdded;
        for (int i = 0; i < iNumberOfSignals && outcome == eAdded; ++i) {
            if (poSignals[i] == signal) {
                // Already mixing: a removal still waiting is withdrawn, so the signal stays in.
                oRemovals.drop(signal);
                outcome = eAlreadyIn;
            }
        }
        if (outcome == eAdded && iNumberOfSignals >= kMaxSignals) outcome = eFull;
        if (outcome == eAdded) {
            poSignals[iNumberOfSignals] = signal;
            iNumberOfSignals += 1;
            fGainForCount = float(ffGainTable[iNumberOfSignals]);
        }
    }
    // Logged once the lock is released: a pass never waits on a log line.
    switch (outcome) {
        case eAlreadyIn:
            cocos2d::log("addSignal: %s is already in the mix", signal->sName.c_str());
            return true;
        case eFull:
            cocos2d::log("addSignal: the mixer is full (%i signals), %s refused", kMaxSignals, signal->sName.c_str());
            return false;
        case eAdded:
            break;
    }
    cocos2d::log("addSignal: %s", signal->sName.c_str());
    return true;
}

bool SignalMixer::addSignal(SignalBase* signal) {
    if (!signal) return false;
    const Schedule& s = signal->oSchedule;
    return addSignal(signal, s.iiStartFrameTime, s.iLoops, s.iSourceStartFrame, s.iLoopFramesToPlay, s.iGapFrames,
                     s.iMaxFrames);
}

bool SignalMixer::addSignal(SignalBase* signal, int64_t startFrameTime) {
    if (!signal) return false;
    const Schedule& s = signal->oSchedule;
    return addSignal(signal, startFrameTime, s.iLoops, s.iSourceStartFrame, s.iLoopFramesToPlay, s.iGapFrames,
                     s.iMaxFrames);
}

int64_t SignalMixer::getNextMixFramesFrameTime() const {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    // The estimate assumes the next block follows the last one directly: a pass that began at
    // 44100 with blocks of 512 frames gives 44612.
    return iiLastMixStartFrameTime + getCallbackBufferFrames();
}

SamplesBuffer* SignalMixer::getWaveOutRing() const {
    if (poWaveOutRing) return poWaveOutRing;
    return poWaveOutDevice ? poWaveOutDevice->poRing.get() : nullptr;
}

int SignalMixer::getCallbackBufferFrames() const {
    // The device's own block size wins once it is known (above 0); until then the stored value
    // serves.
    if (poWaveOutDevice && poWaveOutDevice->iCallbackBufferFrames > 0) return poWaveOutDevice->iCallbackBufferFrames;
    return iCallbackBufferFrames.load(std::memory_order_acquire);
}

int SignalMixer::getNumberOfSignals() {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    return iNumberOfSignals;
}

bool SignalMixer::isSignalActive(SignalBase* signal) const {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    for (int i = 0; i < iNumberOfSignals; ++i)
        if (poSignals[i] == signal) return true;
    return false;
}

bool SignalMixer::removeSignalFromArray(SignalBase* signal) {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    int k = 0;
    while (k < iNumberOfSignals && poSignals[k] != signal) ++k;
    if (k == iNumberOfSignals) return false;
    // Closes the gap and keeps the order: removing B from A, B, C leaves A, C and a null third
    // slot.
    for (int i = k + 1; i < iNumberOfSignals; ++i) poSignals[i - 1] = poSignals[i];
    iNumberOfSignals -= 1;
    poSignals[iNumberOfSignals] = nullptr;
    fGainForCount = float(ffGainTable[iNumberOfSignals]);
    return true;
}

// ---- Requests ------------------------------------------------------------------------------

void SignalMixer::withdrawLocked(SignalBase* signal) {
    while (removeSignalFromArray(signal)) {
    }
    if (poTestInput == signal) poTestInput = nullptr;
    oRemovals.drop(signal);
    oDeletions.drop(signal);
}

void SignalMixer::withdrawSignal(SignalBase* signal) {
    if (!signal) return;
    // The pass's lock first: once it is taken no pass runs, so none reads the signal afterwards.
    std::lock_guard<std::mutex> mixLock(oMixLock);
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    withdrawLocked(signal);
}

// ---- Ownership --------------------------------------------------------------------------------

void SignalMixer::adoptSignal(SignalBase* signal) { oRegistry.adopt(std::unique_ptr<SignalBase>(signal)); }

void SignalMixer::forgetSignal(SignalBase* signal) {
    if (!signal) return;
    withdrawSignal(signal);
    oRegistry.release(signal);
}

void SignalMixer::deleteOwned(std::unique_ptr<SignalBase> signal) {
    if (!signal) return;
    withdrawSignal(signal.get());
    signal.reset();  // its destructor finds it withdrawn and unregistered
}

bool SignalMixer::deleteSignalNow(SignalBase* signal) {
    std::unique_ptr<SignalBase> owned = oRegistry.take(signal);
    if (!owned) return false;
    deleteOwned(std::move(owned));
    return true;
}

void SignalMixer::deleteRegisteredSignals() {
    for (auto& s : oRegistry.takeAll()) deleteOwned(std::move(s));
}

// ---- The test input ----------------------------------------------------------------------------

bool SignalMixer::setTestInput(SignalBase* signal) {
    if (signal && signal->poSignalMixer != this) {
        cocos2d::log("setSoundInputSignal: %s was made on another mixer, refused", signal->sName.c_str());
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    poTestInput = signal;
    return true;
}

SignalBase* SignalMixer::getTestInput() const {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    return poTestInput;
}

bool SignalMixer::isTestInput(const SignalBase* signal) const {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    return signal && poTestInput == signal;
}

int SignalMixer::readTestInput(int64_t t, int frames, uint32_t* out) {
    if (frames <= 0) return 0;
    if (frames > kMixRunFrames) frames = kMixRunFrames;
    // Under the lock of the signal's calls and of the mix pass: a signal that is also in the mix
    // is advanced by one pass at a time.
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    SignalBase* signal = poTestInput;
    if (!signal) return 0;
    for (int i = 0; i < frames; ++i) out[i] = signal->dGetNext(t + i);
    return frames;
}

// ---- Requests ------------------------------------------------------------------------------

void SignalMixer::scheduleForRemoval(SignalBase* signal) {
    if (!signal) return;
    cocos2d::log("scheduleForRemoval: %s", signal->sName.c_str());
    SignalHandle handle(signal);
    bool queued;
    {
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        queued = oRemovals.push(handle);
    }
    if (!queued)
        cocos2d::log("scheduleForRemoval: the removal queue is full, %s stays in the mix", signal->sName.c_str());
}

void SignalMixer::removeSignalSynchronously(SignalBase* signal) {
    scheduleForRemoval(signal);
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    // Drains the whole queue, so removals requested earlier by others take effect here too. The
    // wait for oSignalLock lasts as long as a running pass.
    processRemovesLocked();
}

void SignalMixer::scheduleForDeletion(SignalBase* signal) {
    if (!signal) return;
    SignalHandle handle(signal);
    bool queued;
    {
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        queued = oDeletions.push(handle);
    }
    if (!queued) cocos2d::log("scheduleForDeletion: the deletion queue is full, %s stays alive", signal->sName.c_str());
}

void SignalMixer::processRemovesLocked() {
    SignalBase* s = nullptr;
    while (oRemovals.pop(&s))
        if (s) removeSignalFromArray(s);
}

void SignalMixer::processDeletesLocked() {
    // A handle handed back is moved from the queue onto an empty hand-back slot, and the others
    // stay in the queue's slots: no reference count changes on this thread.
    while (iHandedBack < kHandBackCapacity && oDeletions.waiting() > 0) {
        SignalBase* s = oDeletions.front();
        bool already = false;
        for (int i = 0; i < iHandedBack; ++i) already = already || aoHandedBack[i].get() == s;
        const bool handBack = s && !already;
        oDeletions.pop(&s, handBack ? &aoHandedBack[iHandedBack] : nullptr);
        if (!s) continue;  // gone meanwhile: nothing to hand back
        // A signal to be deleted leaves the mix first (every entry of it), and no later removal
        // request may name it.
        while (removeSignalFromArray(s)) {
        }
        oRemovals.drop(s);
        if (handBack) ++iHandedBack;
    }
}

void SignalMixer::processRemoves() {
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    processRemovesLocked();
}

void SignalMixer::processDeletes() {
    {
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        processDeletesLocked();
    }
    // Runs outside the lock block above because on the main thread it deletes signals at once.
    handOver();
}

void SignalMixer::handOver() {
    bool due;
    {
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        due = iHandedBack > 0;
    }
    if (!due) return;
    if (cocos2d::MainThread::isMainThread()) {
        deleteHandedBackSignals();
        return;
    }
    // One atomic store: the main thread's next drain deletes them. Nothing is allocated and
    // nothing is woken on this thread.
    oHandBackTask.raise();
}

int SignalMixer::deleteHandedBackSignals() {
    SignalHandle batch[kHandBackCapacity];
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        n = iHandedBack;
        std::move(aoHandedBack, aoHandedBack + n, batch);
        iHandedBack = 0;
    }
    // A signal deleted since it was handed back (a clear, its owner) reads null and is skipped.
    for (int i = 0; i < n; ++i)
        if (SignalBase* s = batch[i].get()) deleteSignalNow(s);
    return n;
}

bool SignalMixer::clearSignals() {
    {
        // The queues' handles are released after the locks.
        SignalHandle removals[SignalRequestQueue::kSlots], deletions[SignalRequestQueue::kSlots];
        std::lock_guard<std::mutex> mixLock(oMixLock);
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        for (int i = 0; i < iNumberOfSignals; ++i) poSignals[i] = nullptr;
        iNumberOfSignals = 0;
        fGainForCount = 0.0f;
        poTestInput = nullptr;
        oRemovals.clear(removals);
        oDeletions.clear(deletions);
        yClearAllRequested.store(false, std::memory_order_release);
    }
    // Signals are made on the main thread, so the registry holds exactly the signals that were
    // there when the clear was asked for. They are out of the mix and the test input: no pass
    // reads them any more, and nothing left behind by the clear can reach a signal made after it.
    deleteRegisteredSignals();
    return true;
}

// ---- Mixing ----------------------------------------------------------------------------------

int SignalMixer::mixFrames(int64_t frameTime, int frames, void*) {
    mixBlock(frameTime, frames, false);
    return frames;
}

bool SignalMixer::mixCallbackBlock(int64_t frameTime, int frames) { return mixBlock(frameTime, frames, true); }

bool SignalMixer::mixBlock(int64_t frameTime, int frames, bool onlyFromCallback) {
    if (yMixInProgress.exchange(true, std::memory_order_acq_rel)) {
        iConcurrentPasses.fetch_add(1, std::memory_order_relaxed);
        CcGlobal::postMessage(eConcurrentMixerCall, 0);
        return true;
    }
    bool mixed = false;
    {
        std::lock_guard<std::mutex> mixLock(oMixLock);
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        const bool fromCallback = getMixFromCallback();
        if (fromCallback || !onlyFromCallback) {
            // The block of the callback: what played since the last block the mixer wrote (drift
            // skips, an inactive output, frames mixing ahead did not reach) played as silence.
            if (fromCallback) recordSilence(iiWrittenUpTo, frameTime);
            mixPass(frameTime, frames);
            if (fromCallback && frames > 0) {
                iiWrittenUpTo = frameTime + frames;
                iiRecordedUpTo.store(iiWrittenUpTo, std::memory_order_release);
            }
            mixed = true;
        }
    }
    yMixInProgress.store(false, std::memory_order_release);
    handOver();
    return mixed;
}

bool SignalMixer::readsAreIndependent(SignalBase* const* signals, int count) {
    const void* states[kMaxSignals];
    for (int j = 0; j < count; ++j) {
        // Compared with the states before it, so each pair is checked once. No signals, or a
        // single one, count as independent.
        states[j] = signals[j]->readState();
        for (int k = 0; k < j; ++k)
            if (states[k] == states[j]) return false;
    }
    return true;
}

int SignalMixer::mixPass(int64_t t, int n) {
    iiLastMixStartFrameTime = t;
    processRemovesLocked();
    const int c = iNumberOfSignals;
    const float g = fGainForCount;
    SamplesBuffer* ring = getWaveOutRing();
    if (n > 0 && ring && ring->pbStart && ring->pbEnd > ring->pbStart) {
        NUV_ASSERT(ring->yStereo, "po samples out must be stereo!");
        ring->orderAfterViewers();
        // The pass writes frame times t to t + n: the playing block from the callback, the frames
        // beyond the mixed-ahead total when mixing ahead.
        int16_t* p = ring->at(t);
        int16_t* const start = reinterpret_cast<int16_t*>(ring->pbStart);
        int16_t* const end = reinterpret_cast<int16_t*>(ring->pbEnd);
        SignalBase* signals[kMaxSignals];
        std::copy(poSignals, poSignals + c, signals);
        if (readsAreIndependent(signals, c)) {
            // Signal by signal over runs of frames: the same frames, summed exactly in 32 bits,
            // so the order of the sum does not change the mix.
            int32_t acc[2 * kMixRunFrames];
            for (int done = 0; done < n;) {
                const int k = std::min(n - done, kMixRunFrames);
                std::memset(acc, 0, sizeof(int32_t) * 2 * size_t(k));
                for (int j = 0; j < c; ++j) signals[j]->mixNext(t + done, k, acc);
                for (int i = 0; i < k; ++i) {
                    p[0] = saturateToSample(float(acc[2 * i]) * g);
                    p[1] = saturateToSample(float(acc[2 * i + 1]) * g);
                    p += 2;
                    if (p >= end) p = start;
                }
                done += k;
            }
        } else {
            // Signals that share a read position take their frames in turn, frame by frame.
            for (int i = 0; i < n; ++i) {
                int32_t left = 0, right = 0;
                const int64_t ft = t + i;
                for (int j = 0; j < c; ++j) {
                    const uint32_t v = signals[j]->dGetNext(ft);
                    left += frameLeft(v);
                    right += frameRight(v);
                }
                p[0] = saturateToSample(float(left) * g);
                p[1] = saturateToSample(float(right) * g);
                p += 2;
                if (p >= end) p = start;
            }
        }
    }
    processDeletesLocked();
    iMixPasses.fetch_add(1, std::memory_order_acq_rel);
    return n;
}

void SignalMixer::recordSilence(int64_t from, int64_t to) {
    SamplesBuffer* ring = getWaveOutRing();
    if (from < 0 || !ring || !ring->pbStart || ring->iSampleFrames <= 0) return;
    ring->orderAfterViewers();
    const int64_t frames = ring->iSampleFrames;
    // Only the frames still in the ring (the last ring length) hold anything to correct.
    from = std::max(from, to - frames);
    while (from < to) {
        const int64_t index = from % frames;
        const int64_t run = std::min(to - from, frames - index);
        std::memset(ring->pbStart + index * ring->iBytesPerSampleFrame, 0, size_t(run * ring->iBytesPerSampleFrame));
        from += run;
    }
}

int SignalMixer::mixAheadFrames() {
    SamplesBuffer* ring = getWaveOutRing();
    // Mixing ahead writes beyond iiFreeFrame; in mix-from-callback mode the callback owns the ring.
    if (!ring || ring->iSampleFrames <= 0 || getMixFromCallback()) return 0;
    if (yMixInProgress.exchange(true, std::memory_order_acq_rel)) {
        iConcurrentPasses.fetch_add(1, std::memory_order_relaxed);
        CcGlobal::postMessage(eConcurrentMixerCall, 0);
        return 0;
    }
    int n = 0;
    {
        std::lock_guard<std::mutex> mixLock(oMixLock);
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        // Checked again because the mode may have changed while this thread waited for the locks.
        if (!getMixFromCallback()) n = mixAheadLocked(*ring);
    }
    yMixInProgress.store(false, std::memory_order_release);
    handOver();
    return n;
}

int SignalMixer::mixAheadLocked(SamplesBuffer& ring) {
    const int64_t frames = ring.iSampleFrames;
    const int64_t played = ring.iiToProcessFrame.load(std::memory_order_acquire);
    const int64_t published = ring.iiFreeFrame.load(std::memory_order_acquire);
    // Mixing goes on from the mixed-ahead total, or from the playing position when it has
    // fallen behind. The frames between what this mixer last wrote and there played as silence
    // (the callback claimed them, or the output played them without mixing ahead): recorded so.
    const int64_t start = std::max(published, played);
    recordSilence(iiWrittenUpTo, start);
    const int64_t want = played + iWriteAheadFrames - start;
    const int n = int(std::min<int64_t>(std::max<int64_t>(want, 0), frames));
    mixPass(start, n);
    // Published in one atomic step with the callback's claims: a block that began to play while
    // this pass mixed may have claimed some of these frames and played them as silence.
    const int64_t end = start + n;
    const int64_t seen = ring.raiseFreeFrameTo(end);
    if (seen > start) recordSilence(start, std::min(seen, end));
    iiWrittenUpTo = end;
    iiRecordedUpTo.store(end, std::memory_order_release);
    return n;
}
