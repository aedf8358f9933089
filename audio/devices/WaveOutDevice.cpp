#include "audio/devices/WaveOutDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveIo.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"
#include "engine/CCUserDefault.h"
#include "shell/base/NuvAssert.h"

WaveOutDevice::WaveOutDevice(int rate, float seconds, bool stereo, int writeAheadFrames) {
    iSampleRate = rate;
    iRingFrames = iRingFramesForSeconds(seconds, rate);
    iDeviceKind = 1;
    yStereo = stereo;
    poRing = std::make_unique<SamplesBuffer>(iRingFrames, yStereo, rate, 0);
    poRing->clear();
    poRing->setWriter(this);
    setWriteAheadFrames(writeAheadFrames);
    poSignalMixer = std::make_unique<SignalMixer>(this, iWriteAheadFrames);
    poSignalMixer->yMixFromCallback.store(true);
}

WaveOutDevice::~WaveOutDevice() {
    poSignalMixer.reset();
    poRing.reset();
}

void WaveOutDevice::setWriteAheadFrames(int frames) {
    NUV_ASSERT(frames <= iRingFrames / 2, "setWriteAheadFrames");
    iWriteAheadFrames = frames;
}

bool WaveOutDevice::prepareForOpen() {
    yInit(0);
    const std::string stored =
        cocos2d::UserDefault::getInstance()->getStringForKey("iOutputLatencyFramesFromEchoOffset");
    cocos2d::log("Loaded iOutputLatencyFramesFromEchoOffset = %s", stored.c_str());
    // atoi gives 0 for empty or non-numeric text. A latency of 0 or less counts as not stored, and
    // iComputeLatencyFrames then works from the block geometry.
    const int latency = std::atoi(stored.c_str());
    iLatencyFrames.store(latency);
    yUsingOutputLatencyFromFile.store(latency > 0);
    return setCallbackBuffers(WaveIo::waveOutCallbackFrames(), WaveIo::waveOutCallbackBuffers());
}

void WaveOutDevice::processBlock(char* block) {
    SamplesBuffer& ring = *poRing;
    const int64_t played = ring.iiToProcessFrame.load(std::memory_order_relaxed);
    int bytes = iCallbackBufferBytes;
    // The mode as the mixer sees it under its lock: a switch to mixing ahead that came while the
    // pass waited leaves the block to the mix-ahead rule.
    const bool mixed = poSignalMixer->yMixFromCallback.load(std::memory_order_acquire) &&
                       poSignalMixer->mixCallbackBlock(played, iCallbackBufferFrames);
    if (!mixed) bytes = framesMixedAheadForBlock(ring, played, iCallbackBufferFrames) * ring.iBytesPerSampleFrame;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(ring.at(played));
    const int room = int(ring.pbEnd - src);
    const int first = room < bytes ? room : bytes;
    std::memcpy(block, src, size_t(first));
    if (first < bytes) std::memcpy(block + first, ring.pbStart, size_t(bytes - first));
    if (bytes < iCallbackBufferBytes) std::memset(block + bytes, 0, size_t(iCallbackBufferBytes - bytes));
}

int WaveOutDevice::framesMixedAheadForBlock(SamplesBuffer& ring, int64_t played, int frames) {
    // The frames not reached are claimed in one step with the mixer's publication of what it
    // mixed, so that both sides agree on which frames played as silence.
    const int64_t mixed = ring.raiseFreeFrameTo(played + frames);
    const int64_t reached = mixed - played;
    return reached <= 0 ? 0 : reached >= frames ? frames : int(reached);
}

void WaveOutDevice::afterBlock() {
    SamplesBuffer& ring = *poRing;
    const int n = iCallbackBufferFrames + iSkipFrames.exchange(0, std::memory_order_acq_rel);
    ring.iiToProcessFrame.fetch_add(n, std::memory_order_acq_rel);
}

void WaveOutDevice::handOverToMixingAhead() {
    // The callback mixes its blocks itself and leaves iiFreeFrame alone: mixing ahead takes over
    // after the block it mixed last (it may be copying that block now), or at the played position
    // when it has mixed none since. A callback that waits for the lock meanwhile finds the mode
    // switched and takes its block by the mix-ahead rule.
    SamplesBuffer& ring = *poRing;
    const int64_t played = ring.iiToProcessFrame.load(std::memory_order_acquire);
    ring.iiFreeFrame.store(std::max(poSignalMixer->writtenUpTo(), played), std::memory_order_release);
}

void WaveOutDevice::restartMixAheadAtPlayed() {
    SamplesBuffer& ring = *poRing;
    if (poSignalMixer->getMixFromCallback()) return;  // the callback mixes; nothing lies ahead
    // What was mixed beyond the block that may be playing now is dropped. The
    // callback claims frames with a compare-and-swap raise of the same counter, so this is one
    // too (a claim made meanwhile is never undone); and while the played total moves under it, the
    // block that began is kept as well, since the callback may be copying it.
    const int block = iCallbackBufferFrames;
    for (;;) {
        const int64_t played = ring.iiToProcessFrame.load(std::memory_order_acquire);
        int64_t mixed = ring.iiFreeFrame.load(std::memory_order_acquire);
        const int64_t keep = played + block;
        while (mixed > keep && !ring.iiFreeFrame.compare_exchange_weak(mixed, keep, std::memory_order_acq_rel,
                                                                       std::memory_order_acquire)) {
        }
        if (ring.iiToProcessFrame.load(std::memory_order_acquire) == played) return;
        ring.raiseFreeFrameTo(ring.iiToProcessFrame.load(std::memory_order_acquire) + block);
    }
}

ReadableFrames WaveOutDevice::readableFrames(const SamplesBuffer& ring) const {
    ReadableFrames r;
    if (!writersStarted()) return r;
    // Played and recorded: the callback publishes the played total once a block has played,
    // and the mixer how far the ring holds what played, the frames that played unmixed written as
    // silence (SignalMixer::recordedUpTo). Beyond the played total the mixer writes ahead up to
    // iiFreeFrame and the callback mixes one block.
    const int64_t played = ring.iiToProcessFrame.load(std::memory_order_acquire);
    const int64_t recorded = poSignalMixer->recordedUpTo();
    r.live = true;
    r.end = recorded < 0 ? played : std::min(played, recorded);
    const int64_t writing = std::max(ring.iiFreeFrame.load(std::memory_order_acquire), played + iCallbackBufferFrames);
    r.first = std::max(writing, r.end) - ring.iSampleFrames / 2;
    return r;
}

int WaveOutDevice::iStartRunning() {
    iComputeLatencyFrames();
    // A skip measured before the start is dropped (the callbacks take and set it with exchanges
    // too, so no other write is lost).
    iSkipFrames.exchange(0, std::memory_order_acq_rel);
    return 0;
}

int WaveOutDevice::iComputeLatencyFrames() {
    if (yUsingOutputLatencyFromFile.load()) return iLatencyFrames.load();
    const int cb = iCallbackBufferFrames;
    const int n = iCallbackBuffers;
    // A margin of 2 ms on the upper bound. At 44100 Hz with two blocks of 512 frames, k is 88, the
    // minimum 512, the maximum 1112 and the result 812.
    const int k = int(iSampleRate * 0.002);
    iLatencyFramesMin = cb * (n - 1);
    iLatencyFramesMax = n * cb + k;
    return (iLatencyFramesMin + iLatencyFramesMax) / 2;
}

int WaveOutDevice::processToDate() {
    WaveDevice::processToDate();
    if (!poSignalMixer->yMixFromCallback.load(std::memory_order_acquire) && getState() == eDeviceActive)
        poSignalMixer->mixAhead();
    return 0;
}
