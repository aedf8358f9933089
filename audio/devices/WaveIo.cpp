#include "audio/devices/WaveIo.h"

#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WinMmDevices.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"

std::atomic<int> WaveIo::siWaveInCallbackFrames{0};
std::atomic<int> WaveIo::siWaveOutCallbackFrames{0};
std::atomic<int> WaveIo::siWaveInCallbackBuffers{2};
std::atomic<int> WaveIo::siWaveOutCallbackBuffers{2};

WaveIo::WaveIo(int waveInCallbackFrames, int waveOutCallbackFrames, int waveInCallbackBuffers,
               int waveOutCallbackBuffers) {
    // The output device reads its two values in prepareForOpen, not when it is made, so they have
    // to be stored before start opens it.
    siWaveInCallbackFrames.store(waveInCallbackFrames);
    siWaveOutCallbackFrames.store(waveOutCallbackFrames);
    siWaveInCallbackBuffers.store(waveInCallbackBuffers);
    siWaveOutCallbackBuffers.store(waveOutCallbackBuffers);
}

WaveIo::~WaveIo() {
    // Gone for its followers before its devices close.
    oLifetime.end();
    // The wave-in callback reads the wave-out device: the input closes (and its callbacks end)
    // before the output goes.
    poWaveInDevice.reset();
    poWaveOutDevice.reset();
}

bool WaveIo::start(int mode, float, bool inStereo, bool outStereo, void*) {
    iSampleRate = 0;
    yInStereo = inStereo;
    yOutStereo = outStereo;
    if (poWaveOutDevice || poWaveInDevice) {
        cocos2d::log("WaveIo already started");
        return true;
    }
    WaveOutWin32MmDevice* out = createWaveOutDevice(outStereo);
    poWaveOutDevice.reset(out);
    if (!out) {
        cocos2d::log("Failed to create wave out device!");
        return false;
    }
    checkDeviceRateSupport(out);
    WaveInWin32MmDevice* in = createWaveInDevice(inStereo, mode, out);
    poWaveInDevice.reset(in);
    logMessage(2, "poWaveOutDevice->open");
    if (!in) {
        cocos2d::log("Failed to create wave in device!");
        return false;
    }
    // The scripts' own canceller calls take the processing lock, so they never run beside a pass.
    if (in->poRecordedEchoCanceller) in->poRecordedEchoCanceller->setProcessingLock(&oProcessLock);
    checkDeviceRateSupport(in);
    // A device that does not open is a failed start: the caller learns it and may try again.
    if (!out->open()) {
        cocos2d::log("poWaveOutDevice->open failed!");
        return false;
    }
    cocos2d::log("poWaveInDevice->open");
    if (!in->open()) {
        cocos2d::log("poWaveInDevice->open() failed!");
        return false;
    }
    cocos2d::log("Both devices opened");
    iSampleRate = out->iSampleRate;
    startSoundIo();
    in->iWaveInAheadOfWaveOutFramesAverage.store(
        int32_t(uint32_t(uint64_t(in->poRing->iiFreeFrameLive.load() - out->poRing->iiToProcessFrame.load()))));
    return true;
}

void WaveIo::startSoundIo() {
    if (poWaveInDevice) poWaveInDevice->yStartSoundIo();
    if (poWaveOutDevice) poWaveOutDevice->yStartSoundIo();
    cocos2d::log("startSoundIo!");
}

void WaveIo::stopSoundIo() {
    // Both devices are marked inactive before either is stopped, so a processing pass that begins
    // in between finds the output inactive and does not mix ahead.
    if (poWaveOutDevice) poWaveOutDevice->storeState(eDeviceInactive);
    if (poWaveInDevice) poWaveInDevice->storeState(eDeviceInactive);
    if (poWaveInDevice) poWaveInDevice->yStopSoundIo();
    if (poWaveOutDevice) poWaveOutDevice->yStopSoundIo();
    cocos2d::log("stopSoundIo!");
}

bool WaveIo::processToDate() {
    std::lock_guard<std::mutex> lock(oProcessLock);
    // Cleared first, so that a pass without an input device reports no new input. Capture is
    // processed before playback under the same lock.
    yNewInput = false;
    if (poWaveInDevice) yNewInput = poWaveInDevice->processToDate() > 0;
    if (poWaveOutDevice) poWaveOutDevice->processToDate();
    return yNewInput;
}
