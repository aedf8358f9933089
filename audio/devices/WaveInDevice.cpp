#include "audio/devices/WaveInDevice.h"

#include <algorithm>
#include <initializer_list>

#include "audio/analysis/FirFilter.h"
#include "audio/analysis/NoteConversions.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/analysis/PitchDetector.h"
#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/DcInputFilter.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"
#include "engine/MainThread.h"
#include "shell/base/CcGlobalPostedMessages.h"

WaveInDevice::WaveInDevice(int rate, float seconds, bool stereo, int mode, WaveOutDevice* waveOut) {
    iDeviceKind = 0;
    iRingFrames = iRingFramesForSeconds(seconds, rate);
    iSampleRate = rate;
    yStereo = stereo;
    eWaveInDeviceMode.store(mode);
    poWaveOutDevice = waveOut;
    poRing = std::make_unique<SamplesBuffer>(iRingFrames, yStereo, rate, 0);
    poRing->clear();
    poRing->setWriter(this);
    poDcInputFilter = std::make_unique<DcInputFilter>(0.975f, poRing->yStereo);
    // The cleaned ring keeps the pre-guard the pitch detector reads before a pass's first frame.
    const int guard = pitchGuardFrames(rate);
    switch (mode) {
        case eBasic:
        case eWithPitchOnly:
            eEchoCancelKind = 0;
            poCleanedRing = std::make_unique<SamplesBuffer>(iRingFrames, false, rate, guard);
            poCleanedRing->clear();
            poCleanedRing->setWriter(this);
            createNoteDetector();
            break;
        case eWithEchoCancelAndPitch:
            eEchoCancelKind = 1;
            poCleanedRing = std::make_unique<SamplesBuffer>(iRingFrames, false, rate, guard);
            poCleanedRing->clear();
            poCleanedRing->setWriter(this);
            poFirFilter = std::make_unique<FirFilter>(FirFilter::eEchoCancelTapSet, 10000, 0, rate, 1);
            poFirFilter->setOrder(400);
            poFirFilter->loadCoefficients("echoCancelFirFilter");
            poRecordedEchoCanceller =
                std::make_unique<RecordedEchoCanceller>(&iEchoOffsetFoundFrames, poRing.get(), poCleanedRing.get());
            createNoteDetector();
            break;
        default:
            // Logged, not raised: a constructor must not be left by a script error.
            cocos2d::log("Assert failed: %s", "WaveInDevice::init");
            break;
    }
}

WaveInDevice::~WaveInDevice() {
    // The analyses read the rings: they go first.
    poNotesFromWave.reset();
    poRecordedEchoCanceller.reset();
    poFirFilter.reset();
    poCleanedRing.reset();
    poRecordBuffer.reset();
    poRing.reset();
}

void WaveInDevice::createNoteDetector() {
    // The record time follows the device's latency figure; the pitch detector low-passes the
    // microphone, as the capture device sets it when it is made.
    poNotesFromWave = std::make_unique<NotesFromWave>(poRing.get(), poCleanedRing.get(), 20.0f, 0.1f);
    poNotesFromWave->setWaveInLatencySource(&iLatencyFrames);
    poNotesFromWave->getPitchDetector()->setLowPassMicrophoneFilter(true);
}

bool WaveInDevice::prepareForOpen() {
    yInit(0);
    if (!setCallbackBuffers(WaveIo::waveInCallbackFrames(), WaveIo::waveInCallbackBuffers())) return false;
    poRing->iiFreeFrameLive.store(poRing->iiFreeFrame.load(std::memory_order_acquire), std::memory_order_release);
    if (poWaveOutDevice && poWaveOutDevice->poRing) poWaveOutDevice->poRing->clear();
    for (DriftRequestCount* r : {&oRestartTracking, &oRestartGroup, &oTakeReference}) r->done.store(r->made.load());
    yWaveInAheadOfWaveOutFramesAveraged.store(false);
    iWaveInAheadOfWaveOutFramesAtStart.store(0);
    yHandleDroppedBlocks.store(false);
    iBlockWaveInAheadOfWaveOutFramesSum.store(0);
    iBlocksAveraged.store(0);
    return true;
}

ReadableFrames WaveInDevice::readableFrames(const SamplesBuffer& ring) const {
    ReadableFrames r;
    if (!writersStarted() || !poRing) return r;
    // The capture ring, the cleaned ring and the note detector's energies count the same frame
    // times: the processing pass publishes the capture ring's iiToProcessFrame once it has
    // filtered, replaced, moved and analysed every frame before it. The callback writes the next
    // block at the live position (and a drift correction the span after it).
    const SamplesBuffer& capture = *poRing;
    r.live = true;
    r.end = capture.iiToProcessFrame.load(std::memory_order_acquire);
    const int64_t writing = capture.iiFreeFrameLive.load(std::memory_order_acquire) + iCallbackBufferFrames;
    r.first = std::max(writing, r.end) - ring.iSampleFrames / 2;
    return r;
}

// Adds the playback latency, the lead of the capture count over the played count, and the capture
// latency: 1000 + 200 + 556 gives 1756 frames. Without a playback device its share is 0.
int WaveInDevice::estimateEchoOffsetFrames() {
    // In 64 bits, then saturated: a script may have set latencies at the ends of the int range.
    const int64_t out = poWaveOutDevice ? poWaveOutDevice->iLatencyFrames.load() : 0;
    const int64_t sum = out + iWaveInAheadOfWaveOutFramesAverage.load() + iLatencyFrames.load();
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int(sum);
}

// The block goes to the ring at its live frame time (the callback moves iiFreeFrameLive after
// it). The guard copies of the ring's head are kept by the processing side, which also writes
// the committed samples in place (DC filter, test input); so the two never touch the same bytes.
void WaveInDevice::processBlock(char* block) {
    SamplesBuffer& ring = *poRing;
    ring.orderAfterViewers();
    const int64_t unread =
        ring.iiFreeFrame.load(std::memory_order_acquire) - ring.iiToProcessFrame.load(std::memory_order_acquire);
    const bool overflow = unread + iCallbackBufferFrames >= ring.iSampleFrames;
    ring.copyFramesAt(ring.iiFreeFrameLive.load(std::memory_order_relaxed), reinterpret_cast<const int16_t*>(block),
                      iCallbackBufferFrames);
    if (overflow) CcGlobal::postMessage(eWaveInOverflow, 0);
}

void WaveInDevice::zeroLiveSpan(int frames) {
    // The span the capture clock jumps over holds samples a ring length old: silence instead.
    SamplesBuffer& ring = *poRing;
    ring.orderAfterViewers();
    ring.copyFramesAt(ring.iiFreeFrameLive.load(std::memory_order_relaxed), nullptr, frames);
    ring.iiFreeFrameLive.fetch_add(frames, std::memory_order_acq_rel);
}

void WaveInDevice::requestDrift(int what) {
    if (what & eDriftRestartTracking) oRestartTracking.made.fetch_add(1, std::memory_order_acq_rel);
    if (what & eDriftRestartGroup) oRestartGroup.made.fetch_add(1, std::memory_order_acq_rel);
    if (what & eDriftTakeReference) oTakeReference.made.fetch_add(1, std::memory_order_acq_rel);
}

bool WaveInDevice::waveInAheadOfWaveOutFramesAveraged() const {
    // The callback clears the flag before it counts the restart done.
    if (oRestartTracking.done.load(std::memory_order_acquire) != oRestartTracking.made.load(std::memory_order_acquire))
        return false;
    return yWaveInAheadOfWaveOutFramesAveraged.load(std::memory_order_acquire);
}

void WaveInDevice::applyDriftRequests() {
    // Each request kind: what was asked since the last block is carried out once, then counted
    // done (release, after its effect).
    const auto due = [](DriftRequestCount& r, uint32_t& made) {
        made = r.made.load(std::memory_order_acquire);
        return made != r.done.load(std::memory_order_relaxed);
    };
    uint32_t made = 0;
    if (due(oRestartTracking, made)) {
        yWaveInAheadOfWaveOutFramesAveraged.store(false, std::memory_order_release);
        iBlockWaveInAheadOfWaveOutFramesSum.store(0, std::memory_order_relaxed);
        iBlocksAveraged.store(0, std::memory_order_relaxed);
        oRestartTracking.done.store(made, std::memory_order_release);
    }
    if (due(oRestartGroup, made)) {
        iBlockWaveInAheadOfWaveOutFramesSum.store(0, std::memory_order_relaxed);
        iBlocksAveraged.store(0, std::memory_order_relaxed);
        oRestartGroup.done.store(made, std::memory_order_release);
    }
    if (due(oTakeReference, made)) {
        iWaveInAheadOfWaveOutFramesAtStart.store(iWaveInAheadOfWaveOutFramesAverage.load());
        oTakeReference.done.store(made, std::memory_order_release);
    }
}

void WaveInDevice::afterBlock() {
    SamplesBuffer& ring = *poRing;
    const int64_t live =
        ring.iiFreeFrameLive.fetch_add(iCallbackBufferFrames, std::memory_order_acq_rel) + iCallbackBufferFrames;
    // Tracking switched on is seen with the requests made before it.
    const bool tracking = yHandleDroppedBlocks.load(std::memory_order_acquire);
    applyDriftRequests();
    if (!poWaveOutDevice) return;
    WaveOutDevice& out = *poWaveOutDevice;
    const int32_t d = int32_t(uint32_t(uint64_t(iiLastCallbackUs.load(std::memory_order_acquire) -
                                                out.iiLastCallbackUs.load(std::memory_order_acquire))));
    if (d < 0) CcGlobal::postMessage(eNegativeUsAfterWaveoutCallback, d);
    if (!tracking) return;
    const int64_t played = out.poRing->iiToProcessFrame.load(std::memory_order_acquire);
    const int32_t x = int32_t(uint32_t(uint64_t(live - int64_t(int(d * ffFramesPerUs)) - played)));
    const int sum = iBlockWaveInAheadOfWaveOutFramesSum.load(std::memory_order_relaxed) + x;
    const int count = iBlocksAveraged.load(std::memory_order_relaxed) + 1;
    if (count < kDriftBlocks) {
        iBlockWaveInAheadOfWaveOutFramesSum.store(sum, std::memory_order_relaxed);
        iBlocksAveraged.store(count, std::memory_order_relaxed);
        return;
    }
    const int average = sum / kDriftBlocks;
    iWaveInAheadOfWaveOutFramesAverage.store(average);
    if (!yWaveInAheadOfWaveOutFramesAveraged.load()) {
        iWaveInAheadOfWaveOutFramesAtStart.store(average);
        yWaveInAheadOfWaveOutFramesAveraged.store(true);
    } else {
        const int deviation = average - iWaveInAheadOfWaveOutFramesAtStart.load();
        const int o = out.iCallbackBufferFrames;
        const int i = iCallbackBufferFrames;
        if (o > 0 && i > 0) {
            if (deviation > o / 2) {
                const int skip = ((deviation + o / 2) / o) * o;
                // The newest measurement replaces a skip the output has not taken yet: the
                // output's position it was measured against has not moved by that one either.
                out.iSkipFrames.exchange(skip, std::memory_order_acq_rel);
                CcGlobal::postMessagePair(eWaveOutFramesAdjust, skip, eSecondArg, deviation);
            } else if (deviation < -(i / 2)) {
                const int adjust = ((i / 2 - deviation) / i) * i;
                zeroLiveSpan(adjust);
                CcGlobal::postMessagePair(eWaveInFramesAdjust, adjust, eSecondArg, deviation);
            }
        }
    }
    iBlockWaveInAheadOfWaveOutFramesSum.store(0, std::memory_order_relaxed);
    iBlocksAveraged.store(0, std::memory_order_relaxed);
}

int WaveInDevice::iStartRunning() {
    SamplesBuffer& ring = *poRing;
    const int64_t live = ring.iiFreeFrameLive.load(std::memory_order_acquire);
    ring.iiToProcessFrame.store(live);
    ring.iiFreeFrame.store(live);
    // The cleaned ring counts in capture frame times.
    if (poCleanedRing) poCleanedRing->restartAt(live);
    ring.copyPostGuard();
    if (poNotesFromWave) poNotesFromWave->requestEnergyRestart();
    if (poWaveOutDevice) {
        SamplesBuffer& outRing = *poWaveOutDevice->poRing;
        const int64_t played = outRing.iiToProcessFrame.load(std::memory_order_acquire);
        iWaveInAheadOfWaveOutFramesAverage.store(int32_t(uint32_t(uint64_t(live - played))));
        poWaveOutDevice->restartMixAheadAtPlayed();
    }
    iComputeLatencyFrames();
    iSkipFrames.store(0);
    return 0;
}

// The latency lies between one block and one block plus 2 ms. With 512 frames at 44100 Hz that is
// 512 to 600, and the mean 556 is stored.
int WaveInDevice::iComputeLatencyFrames() {
    const int k = int(iSampleRate * 0.002);
    iLatencyFramesMin = iCallbackBufferFrames;
    iLatencyFramesMax = iCallbackBufferFrames + k;
    iLatencyFrames.store((iLatencyFramesMin + iLatencyFramesMax) / 2);
    return iLatencyFrames.load();
}

bool WaveInDevice::setSoundInputSignal(SignalBase* signal) {
    SignalMixer* mixer = poWaveOutDevice ? poWaveOutDevice->poSignalMixer.get() : nullptr;
    return mixer && mixer->setTestInput(signal);
}

SignalBase* WaveInDevice::getSoundInputSignal() const {
    SignalMixer* mixer = poWaveOutDevice ? poWaveOutDevice->poSignalMixer.get() : nullptr;
    return mixer ? mixer->getTestInput() : nullptr;
}

void WaveInDevice::replaceBySignal(int available) {
    SignalMixer* mixer = poWaveOutDevice ? poWaveOutDevice->poSignalMixer.get() : nullptr;
    if (!mixer) return;
    SamplesBuffer& ring = *poRing;
    const int64_t t = poWaveOutDevice->poRing->iiToProcessFrame.load(std::memory_order_acquire);
    int16_t* p = ring.at(ring.iiToProcessFrame.load(std::memory_order_relaxed));
    int16_t* end = ring.samplesEnd();
    // In runs: the mixer's lock is held for one run at a time, so a mix pass never waits long.
    uint32_t frames[SignalMixer::kMixRunFrames];
    for (int done = 0; done < available;) {
        const int n = mixer->readTestInput(t + done, std::min(available - done, SignalMixer::kMixRunFrames), frames);
        if (n <= 0) return;  // no test input (any more): the microphone's frames stay
        for (int i = 0; i < n; ++i) {
            *p = int16_t(uint16_t(frames[i] & 0xFFFFu));
            p += ring.iChannels;
            if (p >= end) p = ring.samplesStart();
        }
        done += n;
    }
}

void WaveInDevice::copyIntoRecording(int available) {
    SamplesBuffer* rec = poRecordBuffer.get();
    if (!rec || !rec->yInitialised) {
        yRecordingTrack.store(false);
        return;
    }
    if (iRecordFramesWritten >= rec->iSampleFrames) {
        yRecordingTrack.store(false);
        return;
    }
    SamplesBuffer& ring = *poRing;
    const int64_t first = ring.iiFreeFrame.load() - available;  // frame time of the first new frame
    const int16_t* p = ring.at(first);
    const int16_t* end = ring.samplesEnd();
    int16_t* dst = rec->samplesStart();
    for (int i = 0; i < available && iRecordFramesWritten < rec->iSampleFrames; ++i) {
        if (first + i >= iiRecordStartFrame) {
            int16_t* d = dst + int64_t(iRecordFramesWritten) * rec->iChannels;
            for (int c = 0; c < rec->iChannels; ++c) d[c] = p[c < ring.iChannels ? c : 0];
            ++iRecordFramesWritten;
        }
        p += ring.iChannels;
        if (p >= end) p = ring.samplesStart();
    }
    if (iRecordFramesWritten >= rec->iSampleFrames) yRecordingTrack.store(false);
}

int WaveInDevice::transferToCleaned() {
    // The new frames go to the same frame times of the cleaned ring (a stereo capture ring gives
    // its left channel). The pass publishes the capture ring's iiToProcessFrame after them.
    return poCleanedRing->writeUnprocessedFrom(*poRing);
}

int WaveInDevice::processToDate() {
    if (getState() != eDeviceActive) return 0;
    WaveDevice::processToDate();
    SamplesBuffer& ring = *poRing;
    const int64_t committed = ring.iiFreeFrameLive.load(std::memory_order_acquire);
    ring.iiFreeFrame.store(committed, std::memory_order_release);
    // Frames more than a ring behind the capture have been written over: whole rings are skipped.
    const int64_t behind = committed - ring.iiToProcessFrame.load(std::memory_order_relaxed);
    if (ring.iSampleFrames > 0 && behind >= ring.iSampleFrames)
        ring.iiToProcessFrame.store(committed - behind % ring.iSampleFrames, std::memory_order_release);
    const int64_t start = ring.iiToProcessFrame.load(std::memory_order_relaxed);
    const int available = int(ring.framesAvailable());
    int minFrames = iMinFramesInWaveInBlockToProcess.load(std::memory_order_relaxed);
    if (minFrames < 1) minFrames = 1;
    if (available < minFrames) return 0;

    // The pass rewrites the new frames in place (DC filter, test input): ordered after the reads
    // of the frames a ring ago at the same places.
    ring.orderAfterViewers();
    if (yDcInputFilter.load(std::memory_order_relaxed)) {
        unsigned char* from = reinterpret_cast<unsigned char*>(ring.at(start));
        const int bytes = available * ring.iBytesPerSampleFrame;
        const int first = int(ring.pbEnd - from) < bytes ? int(ring.pbEnd - from) : bytes;
        poDcInputFilter->filter(reinterpret_cast<int16_t*>(from), first);
        if (first < bytes) poDcInputFilter->filter(ring.samplesStart(), bytes - first);
    }

    const int inputType = eWaveInputType.load(std::memory_order_relaxed);
    const int64_t spanOffset = ring.wrap(start) * ring.iBytesPerSampleFrame;
    const int spanBytes = available * ring.iBytesPerSampleFrame;
    if (inputType == eSignalWave) {
        replaceBySignal(available);
    } else if (inputType == eMicrophone) {
        if (yRecordingTrack.load()) copyIntoRecording(available);
    }

    // The span reached the ring's head: its copies behind the end follow (the kernels read
    // windows across the end as one run).
    const int64_t guardBytes = int64_t(ring.iPostGuardFramesInUse) * ring.iBytesPerFrame;
    if (spanOffset < guardBytes || spanOffset + spanBytes > ring.iBytes) ring.copyPostGuard();

    const int mode = eWaveInDeviceMode.load(std::memory_order_relaxed);
    const bool modeBuilt =
        poCleanedRing && (mode == eBasic || mode == eWithPitchOnly || mode == eWithEchoCancelAndPitch);
    if (!modeBuilt) {
        // No processing objects for this mode: the frames are taken and dropped, so that the
        // ring does not overflow on every pass.
        if (!yReportedModeWithoutObjects_) {
            yReportedModeWithoutObjects_ = true;
            // The assertion is logged by the main thread: the processing thread does not log.
            cocos2d::MainThread::post([] { cocos2d::log("Assert failed: %s", "WaveInDevice::processToDate 2"); });
        }
        ring.iiToProcessFrame.store(committed, std::memory_order_release);
        return 0;
    }

    int n = 0;
    bool cancelled = false;
    poCleanedRing->orderAfterViewers();
    if (mode == eWithEchoCancelAndPitch && eEchoCancelKind == 1 && yEchoOffsetFound.load() &&
        yDoRecordedEchoCancel.load() && poRecordedEchoCanceller) {
        n = poRecordedEchoCanceller->subtractToDate();
        cancelled = n > 0;
    }
    if (!cancelled) n = transferToCleaned();
    if (mode != eBasic && poNotesFromWave && n > 0) poNotesFromWave->processToDate();
    if (n > 0) {
        // Both rings are processed up to the same frame time (the cleaned ring counts in capture
        // frame times, so the two never need re-aligning).
        poCleanedRing->iiToProcessFrame.store(start + n, std::memory_order_release);
        ring.iiToProcessFrame.store(committed, std::memory_order_release);
    }
    return n;
}
