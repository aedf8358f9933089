#pragma once

// Measures the intervals between a device's callbacks and deduces, by autocorrelation, the size
// of the sound hardware's own buffer: driven with 64-frame blocks, a device whose hardware moves
// B x 64 frames at a time calls back in bursts of B.
//
// The interval array is made with the deducer and lives as long as it (a restart or a deduction
// never frees it, so the callback thread can never write into freed memory). record runs on the
// device's callback thread; start and iDeduce on the main thread. yCallbackDataCollected is
// published with a release store after the last interval is written.

#include <atomic>
#include <cstdint>
#include <memory>

class WaveDevice;

class NativeBufferSizeDeducer {
public:
    static constexpr int kMaxNativeBufferFrames = 4096;
    static constexpr int kPatternRepeats = 4;
    static constexpr int kBlocksInPatternMax = kMaxNativeBufferFrames / 64 + 1;            // 65
    static constexpr int kIntervalsToCollect = kPatternRepeats * kBlocksInPatternMax * 2;  // 520

    explicit NativeBufferSizeDeducer(WaveDevice* device);
    NativeBufferSizeDeducer(const NativeBufferSizeDeducer&) = delete;
    NativeBufferSizeDeducer& operator=(const NativeBufferSizeDeducer&) = delete;

    // Discards earlier intervals and puts the owner into the gathering state.
    void start();
    // One callback in the gathering state (callback thread).
    void record();
    // The native buffer frames from the collected intervals, 0 when they show no steady
    // pattern or are not all collected yet.
    int iDeduce();

    // Interval i as recorded (tests and diagnostics).
    int32_t interval(int i) const { return piIntervals[size_t(i)].load(std::memory_order_relaxed); }

    WaveDevice* poDevice;
    std::unique_ptr<std::atomic<int32_t>[]> piIntervals;
    int iMaxNativeBufferFrames = kMaxNativeBufferFrames;
    int iPatternRepeats = kPatternRepeats;
    std::atomic<bool> yCallbackDataCollected{false};
    std::atomic<int> iIntervalsRecorded{0};
    std::atomic<int64_t> iiLastUs{0};
    std::atomic<int> iCallbacksToSkip{(kMaxNativeBufferFrames / 64) * 5};
    int iIntervalsToCollect = kIntervalsToCollect;
    std::atomic<int> iNativeHardwareBufferFrames{0};
    int iBlocksInPatternMax = kBlocksInPatternMax;
};
