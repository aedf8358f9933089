#include "audio/devices/WaveOutDevice.h"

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
    const int latency = std::atoi(stored.c_str());
    iLatencyFrames.store(latency);
    yUsingOutputLatencyFromFile.store(latency > 0);
    return setCallbackBuffers(WaveIo::waveOutCallbackFrames(), WaveIo::waveOutCallbackBuffers());
}

void WaveOutDevice::processBlock(char* block) {
    SamplesBuffer& ring = *poRing;
    const int64_t played = ring.iiToProcessFrame.load(std::memory_order_relaxed);
    const bool fromCallback = poSignalMixer->yMixFromCallback.load(std::memory_order_acquire);
    int bytes = iCallbackBufferBytes;
    if (fromCallback) {
        poSignalMixer->mixFrames(played, iCallbackBufferFrames);
    } else {
        bytes = framesMixedAheadForBlock(ring, played, iCallbackBufferFrames) * ring.iBytesPerSampleFrame;
    }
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

void WaveOutDevice::restartMixAheadAtPlayed() {
    SamplesBuffer& ring = *poRing;
    ring.iiFreeFrame.store(ring.iiToProcessFrame.load(std::memory_order_acquire), std::memory_order_release);
}

int WaveOutDevice::iStartRunning() {
    iComputeLatencyFrames();
    iSkipFrames.store(0);
    return 0;
}

int WaveOutDevice::iComputeLatencyFrames() {
    if (yUsingOutputLatencyFromFile.load()) return iLatencyFrames.load();
    const int cb = iCallbackBufferFrames;
    const int n = iCallbackBuffers;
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
