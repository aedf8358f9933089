/*
 * Measures the native buffers of both devices and steers the drift tracking of wave-in against
 * wave-out. The measurement has an order: startNativeBufferComputation, then callbackDataCollected
 * until it is true, then deduceNHBFramesFromCallbackData, and after that the two getters. The
 * drift methods post requests to the wave-in device rather than change its tracking themselves.
 * The devices are looked up again on each call, so a pointer is not kept from one call to the
 * next.
 */
#include "audio/sound/DeviceTiming.h"

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/NativeBufferSizeDeducer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveOutDevice.h"
#include "engine/CCLog.h"
#include "shell/base/Clocks.h"

bool DeviceTiming::startNativeBufferComputation() {
    WaveInDevice* in = oDevices.waveIn();
    WaveOutDevice* out = oDevices.waveOut();
    if (!in || !out) return false;
    // Both devices get the same stamp, before either deducer starts.
    const int64_t t = usClock();
    cocos2d::log("startNativeBufferComputation us time = %lld", static_cast<long long>(t));
    // A stamp a callback made meanwhile is newer: kept.
    in->raiseLastCallbackUs(t);
    out->raiseLastCallbackUs(t);
    out->poNativeBufferSizeDeducer->start();
    in->poNativeBufferSizeDeducer->start();
    return true;
}

bool DeviceTiming::callbackDataCollected() const {
    WaveInDevice* in = oDevices.waveIn();
    WaveOutDevice* out = oDevices.waveOut();
    // False also when a device is absent, so a caller that waits for true needs another way out of
    // its loop.
    return in && out && in->poNativeBufferSizeDeducer->yCallbackDataCollected.load() &&
           out->poNativeBufferSizeDeducer->yCallbackDataCollected.load();
}

bool DeviceTiming::deduceNHBFramesFromCallbackData() {
    WaveInDevice* in = oDevices.waveIn();
    WaveOutDevice* out = oDevices.waveOut();
    if (!in || !out) return false;
    // If wave-in gives no positive size, the deduction for wave-out is not run at all.
    if (in->poNativeBufferSizeDeducer->iDeduce() <= 0) return false;
    return out->poNativeBufferSizeDeducer->iDeduce() > 0;
}

int DeviceTiming::getWaveInNativeHardwareBufferFrames() const {
    WaveInDevice* in = oDevices.waveIn();
    // Reads the stored result and starts no deduction.
    return in ? in->poNativeBufferSizeDeducer->iNativeHardwareBufferFrames.load() : 0;
}

int DeviceTiming::getWaveOutNativeHardwareBufferFrames() const {
    WaveOutDevice* out = oDevices.waveOut();
    return out ? out->poNativeBufferSizeDeducer->iNativeHardwareBufferFrames.load() : 0;
}

void DeviceTiming::startHandlingDroppedBlocks() {
    WaveInDevice* in = oDevices.waveIn();
    if (!in) return;
    // The callback restarts its tracking at its next block; the request comes first, so the
    // block that sees the tracking on sees the request too.
    in->requestDrift(WaveInDevice::eDriftRestartTracking);
    in->yHandleDroppedBlocks.store(true);
}

bool DeviceTiming::getWaveInAheadOfWaveOutFramesAveraged() const {
    WaveInDevice* in = oDevices.waveIn();
    // The result is the device's yes or no, not a number of frames; the average itself is in
    // iWaveInAheadOfWaveOutFramesAverage.
    return in && in->waveInAheadOfWaveOutFramesAveraged();
}

void DeviceTiming::resetWaveInAheadOfWaveOutFramesAtStart() {
    // Only posts the request, so the reference need not have changed yet when this returns.
    if (WaveInDevice* in = oDevices.waveIn()) in->requestDrift(WaveInDevice::eDriftTakeReference);
}

void DeviceTiming::logWaveIoBlockDiags() const {
    WaveInDevice* in = oDevices.waveIn();
    WaveOutDevice* out = oDevices.waveOut();
    if (!in || !out) return;
    cocos2d::log("iWaveInAheadOfWaveOutFramesAverage = %i, iBlockWaveInAheadOfWaveOutFrames = %i",
                 in->iWaveInAheadOfWaveOutFramesAverage.load(),
                 int(in->poRing->iiFreeFrameLive.load() - out->poRing->iiToProcessFrame.load()));
}
