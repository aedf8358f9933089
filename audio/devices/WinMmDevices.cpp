#include "audio/devices/WinMmDevices.h"

#include "audio/buffers/SamplesBuffer.h"
#include "engine/CCLog.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Logging.h"

namespace {

// Counts a callback of one device while it runs (nesting shows overlapping callbacks).
struct NestingGuard {
    std::atomic<int>& counter;
    ~NestingGuard() { counter.fetch_sub(1, std::memory_order_acq_rel); }
};

}  // namespace

// ---- Process-wide pieces -------------------------------------------------------------------

int getDefaultRenderSampleRate() {
    const mm::RenderFormat f = mm::defaultRenderFormat();
    switch (f.status) {
    case mm::RenderFormat::Ok:
        return f.rate;
    case mm::RenderFormat::NoPropertyStore:
        cocos2d::log("OpenPropertyStore failed!");
        return 44100;
    case mm::RenderFormat::NoValue:
        cocos2d::log("GetValue failed!");
        return 44100;
    case mm::RenderFormat::NoEnumerator:
    default:
        cocos2d::log("No default render endpoint: 44100 Hz assumed");
        return 44100;
    }
}

int waveFormatFlagForRate(int rate, bool stereo) {
    if (rate == 44100) return int(stereo ? mm::WAVE_FORMAT_4S16 : mm::WAVE_FORMAT_4M16);
    if (rate == 48000) return int(stereo ? mm::WAVE_FORMAT_48S16 : mm::WAVE_FORMAT_48M16);
    return 0;
}

WaveOutWin32MmDevice* createWaveOutDevice(bool stereo) {
    return new WaveOutWin32MmDevice(getDefaultRenderSampleRate(), 5.0f, stereo);
}

WaveInWin32MmDevice* createWaveInDevice(bool stereo, int mode, WaveOutDevice* waveOut) {
    return new WaveInWin32MmDevice(getDefaultRenderSampleRate(), 5.0f, stereo, mode, waveOut);
}

void checkDeviceRateSupport(WaveDevice* device) {
    const int flag = waveFormatFlagForRate(device->iSampleRate, false);
    if (flag == 0) {
        cocos2d::log("%s: sample rate %i is not supported (44100 or 48000)", device->deviceName(), device->iSampleRate);
        return;
    }
    if (!device->ySupportsFormat(flag, mm::WAVE_MAPPER))
        cocos2d::log("Assert failed: %s", "WaveIo::init - sample rate support anomaly!");
}

// ---- Wave-out ----------------------------------------------------------------------------------

WaveOutWin32MmDevice::WaveOutWin32MmDevice(int rate, float seconds, bool stereo)
    : WaveOutDevice(rate, seconds, stereo, kDefaultWriteAheadFrames) {}

WaveOutWin32MmDevice::~WaveOutWin32MmDevice() { yClose(); }

bool WaveOutWin32MmDevice::ySupportsFormat(int formatFlag, unsigned deviceId) {
    mm::WAVEOUTCAPS caps{};
    const mm::MMRESULT r = mm::waveOutGetDevCaps(deviceId, &caps, sizeof caps);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) {
        logMmErrorText(r, 1);
        return false;
    }
    return formatFlag != 0 && (caps.dwFormats & mm::DWORD(formatFlag)) != 0;
}

bool WaveOutWin32MmDevice::open() {
    if (hWaveOut) {
        logMessage(2, "Wave Out device already open!");
        return true;
    }
    if (yClosing.load()) {
        cocos2d::log("WaveOut: a closed device is not opened again");
        return false;
    }
    if (!prepareForOpen()) return false;
    const int flag = waveFormatFlagForRate(iSampleRate, yStereo);
    if (flag == 0) {
        cocos2d::log("WaveOut: sample rate %i is not supported (44100 or 48000)", iSampleRate);
        return false;
    }
    if (!ySupportsFormat(flag, mm::WAVE_MAPPER)) {
        cocos2d::log("WaveOut: the device does not take 16-bit %s at %i Hz", yStereo ? "stereo" : "mono", iSampleRate);
        return false;
    }
    initWaveFormat();
    mm::MMRESULT r = mm::waveOutOpen(nullptr, mm::WAVE_MAPPER, &oWaveFormat, 0, 0, mm::WAVE_FORMAT_QUERY);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) {
        logMmErrorText(r, 1);
        return false;
    }
    mm::HWAVEOUT h = nullptr;
    r = mm::waveOutOpen(&h, mm::WAVE_MAPPER, &oWaveFormat, mm::DWORD_PTR(&waveOutCallback), mm::DWORD_PTR(this),
                        mm::CALLBACK_FUNCTION);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) {
        logMmErrorText(r, 1);
        return false;
    }
    if (!h) return false;
    hWaveOut = h;
    if (!oPool.allocate(iCallbackBuffers, iCallbackBufferBytes)) {
        logMessage(2, "%s", "Failed to allocate mem for WaveOut blocks");
        abandonOpen();
        return false;
    }
    iCallbacks.store(0);
    for (int i = 0; i < oPool.iBlocks; ++i) {
        r = mm::waveOutPrepareHeader(hWaveOut, &oPool.headers[i], sizeof(mm::WAVEHDR));
        oPool.iLastResult.store(r);
        if (r != mm::MMSYSERR_NOERROR) {
            logMmErrorText(r, 1);
            abandonOpen();
            return false;
        }
        oPool.prepared[i] = true;
    }
    for (int i = 0; i < oPool.iBlocks; ++i) {
        r = mm::waveOutWrite(hWaveOut, &oPool.headers[i], sizeof(mm::WAVEHDR));
        oPool.iLastResult.store(r);
        if (r != mm::MMSYSERR_NOERROR) {
            logMmErrorText(r, 1);
            abandonOpen();
            return false;
        }
    }
    return true;
}

void WaveOutWin32MmDevice::abandonOpen() {
    // Blocks may already circulate: stop them as a close does, then allow a later open.
    yClose();
    yClosing.store(false);
}

bool WaveOutWin32MmDevice::yClose() {
    WaveDevice::yClose();
    if (!hWaveOut) return true;
    yClosing.store(true);
    mm::MMRESULT r = mm::waveOutReset(hWaveOut);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) logMessage(2, "%s", "waveOutReset failed");
    r = mm::waveOutReset(hWaveOut);
    if (r != mm::MMSYSERR_NOERROR) logMmErrorText(r, 1);
    for (int i = 0; i < oPool.iBlocks; ++i) {
        if (!oPool.prepared[i]) continue;
        r = mm::waveOutUnprepareHeader(hWaveOut, &oPool.headers[i], sizeof(mm::WAVEHDR));
        if (r != mm::MMSYSERR_NOERROR) logMmErrorText(r, 1);
        oPool.prepared[i] = false;
    }
    r = mm::waveOutClose(hWaveOut);
    if (r != mm::MMSYSERR_NOERROR) cocos2d::log("waveOutClose (device) failed");
    oPool.release();
    hWaveOut = nullptr;
    return true;
}

void WaveOutWin32MmDevice::waveOutCallback(mm::HWAVEOUT hwo, mm::UINT msg, mm::DWORD_PTR instance,
                                           mm::DWORD_PTR param1, mm::DWORD_PTR) {
    auto* device = reinterpret_cast<WaveOutWin32MmDevice*>(instance);
    if (!device) return;
    const int depth = device->iNesting.fetch_add(1, std::memory_order_acq_rel);
    NestingGuard guard{device->iNesting};
    if (depth > 0) CcGlobal::postMessage(eWaveOutCompoundCallback, depth);
    if (device->yClosing.load(std::memory_order_acquire)) {
        CcGlobal::postMessage(eWaveOutCallbackIgnored, 0);
        return;
    }
    switch (msg) {
    case mm::WOM_OPEN:
    case mm::WOM_CLOSE:
        break;
    case mm::WOM_DONE: {
        auto* header = reinterpret_cast<mm::WAVEHDR*>(param1);
        if (!header) break;
        device->onWaveBlock(header->lpData);
        const mm::MMRESULT r = mm::waveOutWrite(hwo, header, sizeof(mm::WAVEHDR));
        if (r != mm::MMSYSERR_NOERROR) {
            device->oPool.iLastResult.store(r);
            CcGlobal::postMessage(eWinOutMmError, r);
        }
        break;
    }
    default:
        CcGlobal::postMessage(eIllegalWaveOutUMsg, msg);
        break;
    }
}

// ---- Wave-in -----------------------------------------------------------------------------------

WaveInWin32MmDevice::WaveInWin32MmDevice(int rate, float seconds, bool stereo, int mode, WaveOutDevice* waveOut)
    : WaveInDevice(rate, seconds, stereo, mode, waveOut) {}

WaveInWin32MmDevice::~WaveInWin32MmDevice() { yClose(); }

bool WaveInWin32MmDevice::ySupportsFormat(int formatFlag, unsigned deviceId) {
    mm::WAVEINCAPS caps{};
    const mm::MMRESULT r = mm::waveInGetDevCaps(deviceId, &caps, sizeof caps);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) {
        logMmErrorText(r, 0);
        return false;
    }
    return formatFlag != 0 && (caps.dwFormats & mm::DWORD(formatFlag)) != 0;
}

bool WaveInWin32MmDevice::open() {
    if (hWaveIn) {
        logMessage(2, "Wave device already open!");
        return true;
    }
    if (yClosing.load()) {
        cocos2d::log("WaveIn: a closed device is not opened again");
        return false;
    }
    if (!prepareForOpen()) return false;
    const int flag = waveFormatFlagForRate(iSampleRate, yStereo);
    if (flag == 0) {
        cocos2d::log("WaveIn: sample rate %i is not supported (44100 or 48000)", iSampleRate);
        return false;
    }
    if (!ySupportsFormat(flag, mm::WAVE_MAPPER)) {
        cocos2d::log("WaveIn: the device does not take 16-bit %s at %i Hz", yStereo ? "stereo" : "mono", iSampleRate);
        return false;
    }
    initWaveFormat();
    mm::MMRESULT r = mm::waveInOpen(nullptr, mm::WAVE_MAPPER, &oWaveFormat, 0, 0, mm::WAVE_FORMAT_QUERY);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) {
        logMmErrorText(r, 0);
        return false;
    }
    poRing->iiFreeFrameLive.store(0);
    poRing->iiFreeFrame.store(0);
    poRing->iiToProcessFrame.store(0);
    mm::HWAVEIN h = nullptr;
    r = mm::waveInOpen(&h, mm::WAVE_MAPPER, &oWaveFormat, mm::DWORD_PTR(&waveInCallback), mm::DWORD_PTR(this),
                       mm::CALLBACK_FUNCTION);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) {
        logMmErrorText(r, 0);
        return false;
    }
    if (!h) return false;
    hWaveIn = h;
    storeState(eDeviceInactive);
    if (!oPool.allocate(iCallbackBuffers, iCallbackBufferBytes)) {
        logMessage(2, "%s", "Failed to allocate mem for WaveIn blocks");
        abandonOpen();
        return false;
    }
    for (int i = 0; i < oPool.iBlocks; ++i) {
        r = mm::waveInPrepareHeader(hWaveIn, &oPool.headers[i], sizeof(mm::WAVEHDR));
        oPool.iLastResult.store(r);
        if (r == mm::MMSYSERR_NOERROR) {
            oPool.prepared[i] = true;
            r = mm::waveInAddBuffer(hWaveIn, &oPool.headers[i], sizeof(mm::WAVEHDR));
            oPool.iLastResult.store(r);
        }
        if (r != mm::MMSYSERR_NOERROR) {
            logMmErrorText(r, 0);
            abandonOpen();
            return false;
        }
    }
    iCallbacks.store(0);
    r = mm::waveInStart(hWaveIn);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) {
        logMmErrorText(r, 0);
        abandonOpen();
        return false;
    }
    return true;
}

void WaveInWin32MmDevice::abandonOpen() {
    yClose();
    yClosing.store(false);
}

bool WaveInWin32MmDevice::yClose() {
    WaveDevice::yClose();
    if (!hWaveIn) return true;
    yClosing.store(true);
    mm::MMRESULT r = mm::waveInReset(hWaveIn);
    oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) logMessage(2, "%s", "waveInReset failed");
    r = mm::waveInReset(hWaveIn);
    if (r != mm::MMSYSERR_NOERROR) logMmErrorText(r, 0);
    for (int i = 0; i < oPool.iBlocks; ++i) {
        if (!oPool.prepared[i]) continue;
        r = mm::waveInUnprepareHeader(hWaveIn, &oPool.headers[i], sizeof(mm::WAVEHDR));
        if (r != mm::MMSYSERR_NOERROR) logMmErrorText(r, 0);
        oPool.prepared[i] = false;
    }
    r = mm::waveInClose(hWaveIn);
    if (r != mm::MMSYSERR_NOERROR) cocos2d::log("waveInClose (device) failed");
    oPool.release();
    hWaveIn = nullptr;
    return true;
}

void WaveInWin32MmDevice::waveInCallback(mm::HWAVEIN hwi, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                         mm::DWORD_PTR) {
    auto* device = reinterpret_cast<WaveInWin32MmDevice*>(instance);
    if (!device) return;
    const int depth = device->iNesting.fetch_add(1, std::memory_order_acq_rel);
    NestingGuard guard{device->iNesting};
    if (depth > 0) CcGlobal::postMessage(eWaveInCompoundCallback, depth);
    if (device->yClosing.load(std::memory_order_acquire)) {
        CcGlobal::postMessage(eWaveInCallbackIgnored, 0);
        return;
    }
    switch (msg) {
    case mm::WIM_OPEN:
    case mm::WIM_CLOSE:
        break;
    case mm::WIM_DATA: {
        auto* header = reinterpret_cast<mm::WAVEHDR*>(param1);
        if (!header) break;
        device->onWaveBlock(header->lpData);
        const mm::MMRESULT r = mm::waveInAddBuffer(hwi, header, sizeof(mm::WAVEHDR));
        if (r != mm::MMSYSERR_NOERROR) {
            // Reported through the posted messages: the callback thread does not log.
            device->oPool.iLastResult.store(r);
            CcGlobal::postMessage(eDebugMessage, r);
        }
        break;
    }
    default:
        CcGlobal::postMessage(eIllegalInuMsg, msg);
        break;
    }
}
