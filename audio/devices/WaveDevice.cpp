/*
 * Holds the behaviour shared by capture and playback: block geometry, PCM format, state changes
 * and the handling of each finished block. A block is time-stamped, dispatched by device state,
 * passed to afterBlock and then counted. Becoming active only raises a flag on the calling thread;
 * the next processToDate takes it and runs iStartRunning.
 */
#include "audio/devices/WaveDevice.h"

#include <cstring>

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/NativeBufferSizeDeducer.h"
#include "engine/CCLog.h"
#include "shell/base/Clocks.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

WaveDevice::WaveDevice() : poNativeBufferSizeDeducer(std::make_unique<NativeBufferSizeDeducer>(this)) {}

WaveDevice::~WaveDevice() { poNativeBufferSizeDeducer.reset(); }

bool WaveDevice::yInit(int iRequestedCallbackBufferFrames) {
    logMessage(2, "iRequestedCallbackBufferFrames = %i", iRequestedCallbackBufferFrames);
    storeState(eDeviceInactive);
    // Opening: no callback runs yet and no pass works on an inactive device.
    yWritersStarted.store(false, std::memory_order_release);
    iCallbacks.store(0, std::memory_order_relaxed);
    // For example, 48000 Hz gives 0.048 frames per microsecond.
    ffFramesPerUs = double(iSampleRate) / 1000000.0;
    return true;
}

bool WaveDevice::yClose() {
    storeState(eDeviceInactive);
    return false;
}

int WaveDevice::processToDate() {
    // The exchange takes the request atomically, so one activation runs iStartRunning once.
    if (yStartRunningPending.exchange(false, std::memory_order_acq_rel)) iStartRunning();
    return 0;
}

bool WaveDevice::ySupportsFormat(int, unsigned) { return false; }

bool WaveDevice::setCallbackBuffers(int frames, int count) {
    if (frames <= 0) frames = kDefaultCallbackBufferFrames;
    // A block may fill at most an eighth of the ring: 16000 ring frames allow 2000. Without a ring
    // size only the fixed limit applies.
    if (frames > kMaxCallbackBufferFrames || (iRingFrames > 0 && frames > iRingFrames / 8)) {
        cocos2d::log("%s: callback buffer frames %i out of range (1-%i)", deviceName(), frames,
                     kMaxCallbackBufferFrames);
        return false;
    }
    if (count < 1 || count > kMaxCallbackBuffers) {
        cocos2d::log("%s: callback buffer count %i out of range (1-%i)", deviceName(), count, kMaxCallbackBuffers);
        return false;
    }
    const int bytesPerFrame = poRing ? poRing->iBytesPerSampleFrame : (yStereo ? 4 : 2);
    iCallbackBufferFrames = frames;
    iCallbackBufferBytes = frames * bytesPerFrame;
    iCallbackBuffers = count;
    logMessage(2, "iCallbackBufferFrames = %i", iCallbackBufferFrames);
    logMessage(2, "iCallbackBuffers = %i", iCallbackBuffers);
    return true;
}

int WaveDevice::iRingFramesForSeconds(float seconds, int rate) {
    // Rounds a whole frame count up to a multiple of 16: 4410 becomes 4425, less 9, giving 4416.
    int t = int(float(rate) * seconds + 15.0f);
    return t - (t % 16);
}

void WaveDevice::initWaveFormat() {
    const int channels = yStereo ? 2 : 1;
    oWaveFormat.wFormatTag = mm::WAVE_FORMAT_PCM;
    oWaveFormat.nChannels = uint16_t(channels);
    oWaveFormat.nSamplesPerSec = uint32_t(iSampleRate);
    oWaveFormat.wBitsPerSample = 16;
    oWaveFormat.nBlockAlign = uint16_t(channels * 2);
    oWaveFormat.nAvgBytesPerSec = uint32_t(iSampleRate) * oWaveFormat.nBlockAlign;
    oWaveFormat.cbSize = 0;
}

ReadableFrames WaveDevice::readableFrames(const SamplesBuffer&) const { return ReadableFrames(); }

void WaveDevice::setState(int newState) {
    if (newState == eDeviceActive) yWritersStarted.store(true, std::memory_order_release);
    const int old = eWaveDeviceState.load(std::memory_order_acquire);
    // Armed before the state is published, so a pass that sees the device active also finds the
    // request. Setting active again while active does not re-arm.
    if (newState == eDeviceActive && old != eDeviceActive) yStartRunningPending.store(true, std::memory_order_release);
    eWaveDeviceState.store(newState, std::memory_order_release);
}

void WaveDevice::raiseLastCallbackUs(int64_t us) {
    int64_t seen = iiLastCallbackUs.load(std::memory_order_acquire);
    // A failed exchange reloads seen, so the loop ends once this stamp is stored or an equal or
    // later one is found.
    while (seen < us &&
           !iiLastCallbackUs.compare_exchange_weak(seen, us, std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
}

void WaveDevice::onWaveBlock(char* block) {
    raiseLastCallbackUs(usClock());
    switch (eWaveDeviceState.load(std::memory_order_acquire)) {
        case eDeviceInactive:
            // An inactive playback block is silenced, or its old samples would remain in it; a
            // capture block is left alone.
            if (iDeviceKind == 1 && block) std::memset(block, 0, size_t(iCallbackBufferBytes));
            break;
        case eDeviceGatheringNativeHardwareBufferTimingData:
            poNativeBufferSizeDeducer->record();
            break;
        case eDeviceActive:
            processBlock(block);
            break;
        default:
            NUV_ASSERT(false, "illegal eWaveDeviceState");
            break;
    }
    // Runs in every state, so a device's per-block bookkeeping continues while it is inactive. The
    // count rises last, after the block's effects.
    afterBlock();
    iCallbacks.fetch_add(1, std::memory_order_acq_rel);
}
