#pragma once

// The common base of the capture and the playback device: the device's 5-second ring, the
// callback block geometry, the PCM format, the device state and the per-block dispatch that
// every wave callback goes through.
//
// Threads: onWaveBlock, processBlock and afterBlock run on the device's callback thread;
// setState, processToDate and the open/close calls on the main thread or the sound processing
// thread. Values that cross threads are atomics; those that more than one thread moves are moved
// by atomic read-modify-writes only: iiLastCallbackUs (raised by the callback's stamp and by the
// main thread's restamp, never taken back) and the wave-out device's iSkipFrames (set by the
// wave-in callback, taken by the wave-out callback, dropped as capture starts, each with one
// exchange).

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/mmwave/mmwave.h"

class SamplesBuffer;
class NativeBufferSizeDeducer;
struct ReadableFrames;

enum eWaveDeviceState : int {
    eDeviceInactive = 0,
    eDeviceGatheringNativeHardwareBufferTimingData = 1,
    eDeviceActive = 2,
};

// First base of every device: which kind it is (0 wave-in, 1 wave-out).
class NuvDevice {
public:
    int iDeviceKind = 0;
    const char* deviceName() const { return iDeviceKind == 0 ? "WaveIn" : "WaveOut"; }
};

class WaveDevice : public NuvDevice {
public:
    // Frames of one block when the scripts ask for 0 (the bindings' default).
    static constexpr int kDefaultCallbackBufferFrames = 512;
    // Largest block the devices accept (a block must leave the ring many blocks long).
    static constexpr int kMaxCallbackBufferFrames = 16384;
    // Blocks per direction the block pool holds.
    static constexpr int kMaxCallbackBuffers = 32;
    // The block unit of the native buffer deduction.
    static constexpr int iNativeBufferSearchBlockFrames = 64;

    WaveDevice();
    virtual ~WaveDevice();
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    virtual bool yInit(int iRequestedCallbackBufferFrames);
    virtual bool yClose();
    virtual bool headsetStatusChanged() { return false; }
    virtual int processToDate();
    virtual int iStartRunning() = 0;
    virtual bool ySupportsFormat(int formatFlag, unsigned deviceId);
    virtual void processBlock(char* block) = 0;
    virtual int iComputeLatencyFrames() = 0;
    virtual bool yStartSoundIo() { return true; }
    virtual bool yStopSoundIo() { return true; }
    virtual void afterBlock() = 0;

    // Block geometry. A frame count of 0 (or less) means kDefaultCallbackBufferFrames. False,
    // with a log line, when the frames or the count are out of range (nothing is stored then).
    bool setCallbackBuffers(int frames, int count);
    static int iRingFramesForSeconds(float seconds, int rate);
    void initWaveFormat();
    // Arms iStartRunning when the state becomes active from another state.
    void setState(int newState);
    int getState() const { return eWaveDeviceState.load(std::memory_order_acquire); }
    // Direct state write (no arming), as the start and stop of sound input and output do it.
    void storeState(int newState) { eWaveDeviceState.store(newState, std::memory_order_release); }

    // Dispatch of one finished block (callback thread).
    void onWaveBlock(char* block);

    // What of a ring this device's threads write (its own ring, the wave-in device's cleaned ring)
    // a reader on the main thread may read now: not live until the device has been active since it
    // opened, then the frames its writers have published. SamplesBuffer::readableFrames asks here.
    virtual ReadableFrames readableFrames(const SamplesBuffer& ring) const;
    // True from the first setState(eDeviceActive) after the open on: the callback and the
    // processing pass may have written the rings, and may still be writing them after the device
    // has left the active state again.
    bool writersStarted() const { return yWritersStarted.load(std::memory_order_acquire); }

    bool yStereo = false;
    int iRingFrames = 0;
    int iLatencyFramesMin = 0;
    int iLatencyFramesMax = 0;
    std::atomic<int> iLatencyFrames{0};
    mm::WAVEFORMATEX oWaveFormat{};
    std::atomic<int> iCallbacks{0};
    std::atomic<bool> yClosing{false};
    int iSampleRate = 0;
    std::unique_ptr<SamplesBuffer> poRing;
    int iCallbackBufferFrames = 0;
    int iCallbackBufferBytes = 0;
    int iCallbackBuffers = 0;
    std::unique_ptr<NativeBufferSizeDeducer> poNativeBufferSizeDeducer;
    std::atomic<int> eWaveDeviceState{eDeviceInactive};
    std::atomic<bool> yStartRunningPending{false};
    std::atomic<int64_t> iiLastCallbackUs{0};
    // Raises iiLastCallbackUs to at least us in one compare-and-swap step.
    void raiseLastCallbackUs(int64_t us);
    double ffFramesPerUs = 0;
    std::atomic<int> iSkipFrames{0};

private:
    std::atomic<bool> yWritersStarted{false};
};
