/*
 * Records the gaps between device callbacks and looks for the distance at which their pattern
 * repeats. start resets the counters and moves the device to gathering, record then stores one gap
 * per callback until the array is full, and iDeduce returns 0 until it sees the finished flag.
 * Neither record nor iDeduce takes the device out of the gathering state; that is left to the
 * caller.
 */
#include "audio/devices/NativeBufferSizeDeducer.h"

#include "audio/devices/WaveDevice.h"
#include "engine/CCLog.h"

NativeBufferSizeDeducer::NativeBufferSizeDeducer(WaveDevice* device)
    : poDevice(device), piIntervals(new std::atomic<int32_t>[kIntervalsToCollect]) {
    for (int i = 0; i < kIntervalsToCollect; ++i) piIntervals[size_t(i)].store(0, std::memory_order_relaxed);
}

void NativeBufferSizeDeducer::start() {
    // Out of gathering first, so that no record runs against the counters being reset.
    poDevice->storeState(eDeviceInactive);
    yCallbackDataCollected.store(false, std::memory_order_release);
    // 4096 / 64 * 5 = 320. record compares this with the device's own callback count, which
    // WaveDevice::yInit zeroes.
    iCallbacksToSkip.store((iMaxNativeBufferFrames / 64) * 5, std::memory_order_relaxed);
    iNativeHardwareBufferFrames.store(0, std::memory_order_relaxed);
    iIntervalsRecorded.store(0, std::memory_order_release);
    poDevice->storeState(eDeviceGatheringNativeHardwareBufferTimingData);
}

void NativeBufferSizeDeducer::record() {
    if (poDevice->iCallbacks.load(std::memory_order_relaxed) <= iCallbacksToSkip.load(std::memory_order_relaxed))
        return;
    if (yCallbackDataCollected.load(std::memory_order_relaxed)) return;
    const int64_t now = poDevice->iiLastCallbackUs.load(std::memory_order_relaxed);
    const int recorded = iIntervalsRecorded.load(std::memory_order_relaxed);
    // The first callback gives a time stamp but no gap, so iIntervalsRecorded runs one ahead of
    // the stored gaps: at 520 the last slot, 519, is filled, and the callback after that raises
    // the flag.
    if (recorded == 0) {
        iiLastUs.store(now, std::memory_order_relaxed);
        iIntervalsRecorded.store(1, std::memory_order_relaxed);
        return;
    }
    if (recorded <= iIntervalsToCollect) {
        const int64_t d = now - iiLastUs.load(std::memory_order_relaxed);
        piIntervals[size_t(recorded - 1)].store(int32_t(uint32_t(uint64_t(d))), std::memory_order_relaxed);
        iIntervalsRecorded.store(recorded + 1, std::memory_order_relaxed);
        iiLastUs.store(now, std::memory_order_relaxed);
        return;
    }
    yCallbackDataCollected.store(true, std::memory_order_release);
}

int NativeBufferSizeDeducer::iDeduce() {
    if (!yCallbackDataCollected.load(std::memory_order_acquire)) return 0;
    const int n = iIntervalsToCollect;
    const int l = n / 2;
    const int p = iBlocksInPatternMax;
    int64_t a[kIntervalsToCollect / 2] = {0};
    int64_t maximum = 0;
    // Lag 0 is left out because it would match itself. The highest index read is 259 + 259 = 518,
    // inside the 520 intervals.
    for (int k = 1; k < l; ++k) {
        int64_t sum = 0;
        for (int j = 0; j < l; ++j) sum += int64_t(interval(k + j)) * int64_t(interval(j));
        a[k] = sum;
        if (sum > maximum) maximum = sum;
    }
    const int64_t half = maximum / 2;
    cocos2d::log("Results for %s: ", poDevice->deviceName());
    int lengths[3] = {0, 0, 0};
    int lag = 1;
    // Finds three successive lags above half the maximum, each measured from the one before. Peaks
    // at 8, 16 and 24 give 8, 8, 8 and so 512 frames; equal gaps throughout give 1, 1, 1 and so
    // 64.
    for (int& length : lengths) {
        bool found = false;
        for (int c = 1; c <= p; ++c) {
            const int k = lag + c - 1;
            if (k >= l) break;
            if (a[k] > half) {
                length = c;
                lag = k + 1;
                found = true;
                break;
            }
        }
        if (!found) lag += p;
        cocos2d::log("iBlocksInPattern %i: ", length);
    }
    if (lengths[0] == lengths[1] && lengths[1] == lengths[2]) {
        const int frames = lengths[0] * WaveDevice::iNativeBufferSearchBlockFrames;
        iNativeHardwareBufferFrames.store(frames, std::memory_order_relaxed);
        if (frames > 0) cocos2d::log("Deduced %s iNativeHardwareBufferFrames: %i", poDevice->deviceName(), frames);
        return frames;
    }
    return 0;
}
