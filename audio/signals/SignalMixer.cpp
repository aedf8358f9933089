#include "audio/signals/SignalMixer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalHost.h"
#include "engine/CCLog.h"
#include "engine/MainThread.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Clocks.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

// ---- Request queues ----------------------------------------------------------------------

bool SignalRequestQueue::push(SignalBase* signal) {
    if (waiting() >= kSlots - 1) return false;
    aoSlots[iTail % kSlots] = SignalHandle(signal);  // the slot's old handle goes here, on main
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

void SignalRequestQueue::clear() {
    for (SignalHandle& h : aoSlots) h.reset();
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

SignalMixer::~SignalMixer() { oLifetime.end(); }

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
    ffGainTable[0] = 0.0;
    for (int n = 1; n <= kMaxSignals; ++n) ffGainTable[n] = double(amplitude / float(n));
    fGainForCount = float(ffGainTable[iNumberOfSignals]);
}

bool SignalMixer::addSignal(SignalBase* signal, int64_t, int, int, int, int, int) {
    if (!signal) return false;
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    for (int i = 0; i < iNumberOfSignals; ++i) {
        if (poSignals[i] == signal) {
            // Already mixing: a removal still waiting is withdrawn, so the signal stays in.
            oRemovals.drop(signal);
            cocos2d::log("addSignal: %s is already in the mix", signal->sName.c_str());
            return true;
        }
    }
    if (iNumberOfSignals >= kMaxSignals) {
        cocos2d::log("addSignal: the mixer is full (%i signals), %s refused", kMaxSignals, signal->sName.c_str());
        return false;
    }
    cocos2d::log("addSignal: %s", signal->sName.c_str());
    poSignals[iNumberOfSignals] = signal;
    iNumberOfSignals += 1;
    fGainForCount = float(ffGainTable[iNumberOfSignals]);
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
    return iiLastMixStartFrameTime + getCallbackBufferFrames();
}

SamplesBuffer* SignalMixer::getWaveOutRing() const {
    if (poWaveOutRing) return poWaveOutRing;
    return poWaveOutDevice ? poWaveOutDevice->poRing.get() : nullptr;
}

int SignalMixer::getCallbackBufferFrames() const {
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
    for (int i = k + 1; i < iNumberOfSignals; ++i) poSignals[i - 1] = poSignals[i];
    iNumberOfSignals -= 1;
    poSignals[iNumberOfSignals] = nullptr;
    fGainForCount = float(ffGainTable[iNumberOfSignals]);
    return true;
}

// ---- Requests ------------------------------------------------------------------------------

void SignalMixer::withdrawSignal(SignalBase* signal) {
    if (!signal) return;
    std::lock_guard<std::mutex> mixLock(oMixLock);
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    while (removeSignalFromArray(signal)) {
    }
}

void SignalMixer::scheduleForRemoval(SignalBase* signal) {
    if (!signal) return;
    cocos2d::log("scheduleForRemoval: %s", signal->sName.c_str());
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    if (!oRemovals.push(signal))
        cocos2d::log("scheduleForRemoval: the removal queue is full, %s stays in the mix", signal->sName.c_str());
}

void SignalMixer::removeSignalSynchronously(SignalBase* signal) {
    scheduleForRemoval(signal);
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    processRemovesLocked();
}

void SignalMixer::scheduleForDeletion(SignalBase* signal) {
    if (!signal) return;
    std::lock_guard<std::recursive_mutex> lock(oSignalLock);
    if (!oDeletions.push(signal))
        cocos2d::log("scheduleForDeletion: the deletion queue is full, %s stays alive", signal->sName.c_str());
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
    // The task follows the mixer: a mixer deleted before it runs is not reached.
    if (!yHandBackPosted.exchange(true, std::memory_order_acq_rel))
        cocos2d::MainThread::post([mixer = WeakRef<SignalMixer>(this)] {
            if (SignalMixer* m = mixer.get()) m->deleteHandedBackSignals();
        });
}

int SignalMixer::deleteHandedBackSignals() {
    SignalHandle batch[kHandBackCapacity];
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        yHandBackPosted.store(false, std::memory_order_release);
        n = iHandedBack;
        std::move(aoHandedBack, aoHandedBack + n, batch);
        iHandedBack = 0;
    }
    SignalHost* host = getSignalHost();
    if (!host) {
        if (n > 0) cocos2d::log("SignalMixer: no sound facade; %i signals are not deleted", n);
        return 0;
    }
    // A signal deleted since it was handed back (a clear, its owner) reads null and is skipped.
    for (int i = 0; i < n; ++i)
        if (SignalBase* s = batch[i].get()) host->actuallyDeleteSignal(s);
    return n;
}

bool SignalMixer::clearSignals() {
    {
        std::lock_guard<std::mutex> mixLock(oMixLock);
        std::lock_guard<std::recursive_mutex> lock(oSignalLock);
        for (int i = 0; i < iNumberOfSignals; ++i) poSignals[i] = nullptr;
        iNumberOfSignals = 0;
        fGainForCount = 0.0f;
        oRemovals.clear();
        oDeletions.clear();
        yClearAllRequested.store(false, std::memory_order_release);
    }
    // Signals are made on the main thread, so the registry holds exactly the signals that were
    // there when the clear was asked for. They are out of the mix: no pass reads them any more,
    // and nothing left behind by the clear can reach a signal made after it.
    if (SignalHost* host = getSignalHost()) host->deleteRemainingSignals();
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
