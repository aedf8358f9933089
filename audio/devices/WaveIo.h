#pragma once

// Owns the wave-in and the wave-out device: carries the callback block geometry chosen by the
// scripts to the devices, creates and opens both devices (output first), starts and stops them
// together and runs one processing pass over both.
//
// Frame times: wave-in time = the capture ring's iiFreeFrameLive; wave-out time = the playback
// ring's iiToProcessFrame; a wave-in time becomes a wave-out time by subtracting the wave-in
// device's estimateEchoOffsetFrames; seconds = frames / iSampleRate.
//
// The block geometry is process-wide: the last WaveIo constructed decides the geometry of any
// device opened afterwards. processToDate passes are serialised by oProcessLock (the sound
// processing thread and direct script calls may both run them); whoever swaps what a pass reads
// (the record buffer, the mix mode) takes the same lock.

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/Lifetime.h"
#include "shell/base/MyBaseObject.h"

class WaveInDevice;
class WaveOutDevice;

class WaveIo : public MyBaseObject {
public:
    WaveIo(int waveInCallbackFrames, int waveOutCallbackFrames, int waveInCallbackBuffers, int waveOutCallbackBuffers);
    ~WaveIo() override;

    // False only when a device object cannot be made; an open failure is logged and leaves
    // iSampleRate 0.
    bool start(int mode, float seconds, bool yInStereo, bool yOutStereo, void* unused = nullptr);
    void startSoundIo();
    void stopSoundIo();
    // True when the wave-in pass produced frames.
    bool processToDate();

    std::unique_lock<std::mutex> lockProcessing() { return std::unique_lock<std::mutex>(oProcessLock); }
    // Both devices opened.
    bool yDevicesOpen() const { return iSampleRate != 0; }
    // Ends when the WaveIo's destruction begins (Lua handles read it).
    const Lifetime& lifetime() const { return oLifetime; }

    static int waveInCallbackFrames() { return siWaveInCallbackFrames.load(); }
    static int waveOutCallbackFrames() { return siWaveOutCallbackFrames.load(); }
    static int waveInCallbackBuffers() { return siWaveInCallbackBuffers.load(); }
    static int waveOutCallbackBuffers() { return siWaveOutCallbackBuffers.load(); }

    std::unique_ptr<WaveInDevice> poWaveInDevice;
    std::unique_ptr<WaveOutDevice> poWaveOutDevice;
    bool yOutStereo = true;
    bool yInStereo = false;
    bool yNewInput = false;
    int iSampleRate = 0;

private:
    static std::atomic<int> siWaveInCallbackFrames;
    static std::atomic<int> siWaveOutCallbackFrames;
    static std::atomic<int> siWaveInCallbackBuffers;
    static std::atomic<int> siWaveOutCallbackBuffers;
    std::mutex oProcessLock;
    Lifetime oLifetime;
};
