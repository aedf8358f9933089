#pragma once

// The device classes bound to the multimedia wave interface (platform/mmwave: the virtual
// loopback device or ALSA), and the process-wide pieces around them: the default render rate,
// the format flags and the two device factories. The two directions share their open, block
// queue, close and callback steps (WinMmDevices.cpp), which differ only in the wave calls,
// messages and texts of each.
//
// Each handle is opened with its device as the callback instance, so two sets of devices never
// steer each other's callbacks. Closing sets yClosing before the reset: callbacks that arrive
// then post eWaveInCallbackIgnored / eWaveOutCallbackIgnored and hand nothing back; the wave layer's reset and close
// return only after any callback in progress has returned, so a closed device is never touched again.

#include "audio/devices/WaveBlockPool.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveOutDevice.h"
#include "engine/MainThread.h"

class WaveOutWin32MmDevice : public WaveOutDevice {
public:
    WaveOutWin32MmDevice(int rate, float seconds, bool stereo);
    ~WaveOutWin32MmDevice() override;

    bool open() override;
    bool yClose() override;
    bool ySupportsFormat(int formatFlag, unsigned deviceId) override;
    int iNativeHardwareBufferFramesAccordingToDevice() override { return 0; }
    bool isOpen() const { return hWaveOut != nullptr; }

    // The wave layer's callback: instance is the device.
    static void callback(mm::HWAVEOUT hwo, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                         mm::DWORD_PTR param2);

    mm::HWAVEOUT hWaveOut = nullptr;
    WaveBlockPool oPool;
    std::atomic<int> iNesting{0};
};

class WaveInWin32MmDevice : public WaveInDevice {
public:
    WaveInWin32MmDevice(int rate, float seconds, bool stereo, int mode, WaveOutDevice* waveOut);
    ~WaveInWin32MmDevice() override;

    bool open() override;
    bool yClose() override;
    bool ySupportsFormat(int formatFlag, unsigned deviceId) override;
    bool isOpen() const { return hWaveIn != nullptr; }

    // The wave layer's callback: instance is the device.
    static void callback(mm::HWAVEIN hwi, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                         mm::DWORD_PTR param2);

    mm::HWAVEIN hWaveIn = nullptr;
    WaveBlockPool oPool;
    std::atomic<int> iNesting{0};
    // A block the callback could not queue again: its result, logged by the main thread.
    std::atomic<int> iRequeueFailure{0};
    cocos2d::RaisedTask oRequeueFailureLog;
};

// The default render endpoint's rate (44100 when it cannot be read, with a log line).
int getDefaultRenderSampleRate();
// WAVE_FORMAT_4M16/4S16/48M16/48S16 for 44100/48000; 0 for any other rate.
int waveFormatFlagForRate(int rate, bool stereo);
// The devices at the default render rate with 5-second rings. The rate check is separate
// (checkDeviceRateSupport), so that an assertion never leaves a device unowned.
WaveOutWin32MmDevice* createWaveOutDevice(bool stereo);
WaveInWin32MmDevice* createWaveInDevice(bool stereo, int mode, WaveOutDevice* waveOut);
void checkDeviceRateSupport(WaveDevice* device);
