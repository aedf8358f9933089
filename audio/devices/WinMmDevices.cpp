#include "audio/devices/WinMmDevices.h"

#include "audio/buffers/SamplesBuffer.h"
#include "engine/CCLog.h"
#include "engine/MainThread.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Logging.h"

namespace {

// Counts a callback of one device while it runs (nesting shows overlapping callbacks).
struct NestingGuard {
    std::atomic<int>& counter;
    // Runs on each way out of onCallback, early returns included, so the count falls back to 0
    // once no callback is active.
    ~NestingGuard() { counter.fetch_sub(1, std::memory_order_acq_rel); }
};

// What differs between the two directions of the wave interface: the calls, the messages, the
// posted-message codes and the log texts. The steps they share (format check, open, block
// queue, close, callback) are written once below over these.
struct WaveOutCalls {
    using Device = WaveOutWin32MmDevice;
    using Handle = mm::HWAVEOUT;
    using Caps = mm::WAVEOUTCAPS;
    static constexpr int kErrorTextKind = 1;  // logMmErrorText's waveOut
    static constexpr const char* kName = "WaveOut";
    static constexpr const char* kAlreadyOpen = "Wave Out device already open!";
    static constexpr const char* kNoBlockMemory = "Failed to allocate mem for WaveOut blocks";
    static constexpr const char* kResetFailed = "waveOutReset failed";
    static constexpr const char* kCloseFailed = "waveOutClose (device) failed";
    static constexpr mm::UINT kOpened = mm::WOM_OPEN;
    static constexpr mm::UINT kClosed = mm::WOM_CLOSE;
    static constexpr mm::UINT kBlockDone = mm::WOM_DONE;
    static constexpr PostedMessageCode kCompoundCallback = eWaveOutCompoundCallback;
    static constexpr PostedMessageCode kCallbackIgnored = eWaveOutCallbackIgnored;
    static constexpr PostedMessageCode kUnknownMessage = eIllegalWaveOutUMsg;

    static Handle& handle(Device& d) { return d.hWaveOut; }
    static mm::MMRESULT getDevCaps(unsigned id, Caps* caps) { return mm::waveOutGetDevCaps(id, caps, sizeof *caps); }
    static mm::MMRESULT open(Handle* h, const mm::WAVEFORMATEX* format, mm::DWORD_PTR callback, mm::DWORD_PTR instance,
                             mm::DWORD flags) {
        return mm::waveOutOpen(h, mm::WAVE_MAPPER, format, callback, instance, flags);
    }
    static mm::MMRESULT prepare(Handle h, mm::WAVEHDR* b) { return mm::waveOutPrepareHeader(h, b, sizeof *b); }
    static mm::MMRESULT unprepare(Handle h, mm::WAVEHDR* b) { return mm::waveOutUnprepareHeader(h, b, sizeof *b); }
    // Queued output plays at once: every block is prepared before the first is queued.
    static mm::MMRESULT queue(Handle h, mm::WAVEHDR* b) { return mm::waveOutWrite(h, b, sizeof *b); }
    static mm::MMRESULT reset(Handle h) { return mm::waveOutReset(h); }
    static mm::MMRESULT close(Handle h) { return mm::waveOutClose(h); }
    static void beforeOpen(Device&) {}
    static void afterOpen(Device&) {}
    static mm::MMRESULT start(Handle) { return mm::MMSYSERR_NOERROR; }
    // A block the callback could not queue again: posted with the result.
    static void requeueFailed(Device&, mm::MMRESULT r) { CcGlobal::postMessage(eWinOutMmError, r); }
};

struct WaveInCalls {
    using Device = WaveInWin32MmDevice;
    using Handle = mm::HWAVEIN;
    using Caps = mm::WAVEINCAPS;
    static constexpr int kErrorTextKind = 0;  // logMmErrorText's waveIn
    static constexpr const char* kName = "WaveIn";
    static constexpr const char* kAlreadyOpen = "Wave device already open!";
    static constexpr const char* kNoBlockMemory = "Failed to allocate mem for WaveIn blocks";
    static constexpr const char* kResetFailed = "waveInReset failed";
    static constexpr const char* kCloseFailed = "waveInClose (device) failed";
    static constexpr mm::UINT kOpened = mm::WIM_OPEN;
    static constexpr mm::UINT kClosed = mm::WIM_CLOSE;
    static constexpr mm::UINT kBlockDone = mm::WIM_DATA;
    static constexpr PostedMessageCode kCompoundCallback = eWaveInCompoundCallback;
    static constexpr PostedMessageCode kCallbackIgnored = eWaveInCallbackIgnored;
    static constexpr PostedMessageCode kUnknownMessage = eIllegalInuMsg;

    static Handle& handle(Device& d) { return d.hWaveIn; }
    static mm::MMRESULT getDevCaps(unsigned id, Caps* caps) { return mm::waveInGetDevCaps(id, caps, sizeof *caps); }
    static mm::MMRESULT open(Handle* h, const mm::WAVEFORMATEX* format, mm::DWORD_PTR callback, mm::DWORD_PTR instance,
                             mm::DWORD flags) {
        return mm::waveInOpen(h, mm::WAVE_MAPPER, format, callback, instance, flags);
    }
    static mm::MMRESULT prepare(Handle h, mm::WAVEHDR* b) { return mm::waveInPrepareHeader(h, b, sizeof *b); }
    static mm::MMRESULT unprepare(Handle h, mm::WAVEHDR* b) { return mm::waveInUnprepareHeader(h, b, sizeof *b); }
    static mm::MMRESULT queue(Handle h, mm::WAVEHDR* b) { return mm::waveInAddBuffer(h, b, sizeof *b); }
    static mm::MMRESULT reset(Handle h) { return mm::waveInReset(h); }
    static mm::MMRESULT close(Handle h) { return mm::waveInClose(h); }
    // The capture clock starts from zero with every open.
    static void beforeOpen(Device& d) { d.poRing->restartAt(0); }
    static void afterOpen(Device& d) { d.storeState(eDeviceInactive); }
    // Capture begins only when started, after its blocks are queued.
    static mm::MMRESULT start(Handle h) { return mm::waveInStart(h); }
    // A block the callback could not queue again: the waveIn error text of the result, logged on
    // the main thread (no posted-message code stands for a wave-in error); the callback only
    // stores the result and raises the device's task.
    static void requeueFailed(Device& d, mm::MMRESULT r) {
        d.iRequeueFailure.store(int(r), std::memory_order_release);
        d.oRequeueFailureLog.raise();
    }
};

// The result of a wave call is kept in the pool; a failure is logged.
bool succeeded(WaveBlockPool& pool, mm::MMRESULT r, int errorTextKind) {
    // Stored on success too, so iLastResult tells of the latest call and not of the latest
    // failure.
    pool.iLastResult.store(r);
    if (r == mm::MMSYSERR_NOERROR) return true;
    logMmErrorText(r, errorTextKind);
    return false;
}

template <class Calls>
bool supportsFormat(typename Calls::Device& device, int formatFlag, unsigned deviceId) {
    // Asks for the device's capabilities and tests one format bit. A formatFlag of 0, which
    // waveFormatFlagForRate gives for other rates, is answered with false, as is a failed query.
    typename Calls::Caps caps{};
    if (!succeeded(device.oPool, Calls::getDevCaps(deviceId, &caps), Calls::kErrorTextKind)) return false;
    return formatFlag != 0 && (caps.dwFormats & mm::DWORD(formatFlag)) != 0;
}

// Closes the handle: reset (twice, so that blocks the first reset hands back are not queued
// again), unprepare, close, release the blocks. Callbacks that arrive meanwhile see yClosing.
template <class Calls>
void closeHandle(typename Calls::Device& device) {
    // A reference to the device's own handle field, so the assignment at the end marks the device
    // as closed. A second call finds null and returns, which lets a destructor close a device that
    // is already closed or was never opened.
    typename Calls::Handle& h = Calls::handle(device);
    if (!h) return;
    // Must be set before the reset: a reset hands the pending blocks back through the callback,
    // which would otherwise queue them again.
    device.yClosing.store(true);
    mm::MMRESULT r = Calls::reset(h);
    device.oPool.iLastResult.store(r);
    if (r != mm::MMSYSERR_NOERROR) logMessage(2, "%s", Calls::kResetFailed);
    r = Calls::reset(h);
    if (r != mm::MMSYSERR_NOERROR) logMmErrorText(r, Calls::kErrorTextKind);
    // An open that failed halfway leaves some blocks unprepared, and the flags single out those
    // that need undoing. With three blocks and a failure at the second, only the first is
    // unprepared here.
    for (int i = 0; i < device.oPool.iBlocks; ++i) {
        if (!device.oPool.prepared[i]) continue;
        r = Calls::unprepare(h, &device.oPool.headers[i]);
        if (r != mm::MMSYSERR_NOERROR) logMmErrorText(r, Calls::kErrorTextKind);
        device.oPool.prepared[i] = false;
    }
    r = Calls::close(h);
    if (r != mm::MMSYSERR_NOERROR) cocos2d::log("%s", Calls::kCloseFailed);
    // The block memory goes last, after the headers are unprepared and the handle is closed,
    // because the wave layer may use it until then.
    device.oPool.release();
    h = nullptr;
}

// A failed open: blocks may already circulate, so they are stopped as a close does; a later
// open is then allowed.
template <class Calls>
bool abandonOpen(typename Calls::Device& device) {
    device.yClose();
    // closeHandle leaves yClosing set, and openHandle refuses a device in that state. Clearing it
    // here is what separates a failed open, which may be repeated, from a regular close, which is
    // final.
    device.yClosing.store(false);
    return false;
}

template <class Calls>
bool openHandle(typename Calls::Device& device) {
    typename Calls::Handle& handle = Calls::handle(device);
    WaveBlockPool& pool = device.oPool;
    if (handle) {
        logMessage(2, "%s", Calls::kAlreadyOpen);
        return true;
    }
    if (device.yClosing.load()) {
        cocos2d::log("%s: a closed device is not opened again", Calls::kName);
        return false;
    }
    if (!device.prepareForOpen()) return false;
    const int flag = waveFormatFlagForRate(device.iSampleRate, device.yStereo);
    if (flag == 0) {
        cocos2d::log("%s: sample rate %i is not supported (44100 or 48000)", Calls::kName, device.iSampleRate);
        return false;
    }
    // Capabilities that cannot be read mean a device that does not open (no sound card, no such
    // device): one line names it and the failure; no format is blamed.
    typename Calls::Caps caps{};
    const mm::MMRESULT capsResult = Calls::getDevCaps(mm::WAVE_MAPPER, &caps);
    pool.iLastResult.store(capsResult);
    if (capsResult != mm::MMSYSERR_NOERROR) {
        cocos2d::log("%s: the device does not open: %s", Calls::kName,
                     mmErrorText(capsResult, Calls::kErrorTextKind).c_str());
        return false;
    }
    if ((caps.dwFormats & mm::DWORD(flag)) == 0) {
        cocos2d::log("%s: the device does not take 16-bit %s at %i Hz", Calls::kName,
                     device.yStereo ? "stereo" : "mono", device.iSampleRate);
        return false;
    }
    device.initWaveFormat();
    if (!succeeded(pool, Calls::open(nullptr, &device.oWaveFormat, 0, 0, mm::WAVE_FORMAT_QUERY), Calls::kErrorTextKind))
        return false;
    Calls::beforeOpen(device);
    typename Calls::Handle h = nullptr;
    // The device is the callback instance, so two sets of devices never steer each other.
    if (!succeeded(pool,
                   Calls::open(&h, &device.oWaveFormat, mm::DWORD_PTR(&Calls::Device::callback), mm::DWORD_PTR(&device),
                               mm::CALLBACK_FUNCTION),
                   Calls::kErrorTextKind))
        return false;
    if (!h) return false;
    handle = h;
    Calls::afterOpen(device);
    if (!pool.allocate(device.iCallbackBuffers, device.iCallbackBufferBytes)) {
        logMessage(2, "%s", Calls::kNoBlockMemory);
        return abandonOpen<Calls>(device);
    }
    device.iCallbacks.store(0);
    for (int i = 0; i < pool.iBlocks; ++i) {
        if (!succeeded(pool, Calls::prepare(handle, &pool.headers[i]), Calls::kErrorTextKind))
            return abandonOpen<Calls>(device);
        pool.prepared[i] = true;
    }
    for (int i = 0; i < pool.iBlocks; ++i)
        if (!succeeded(pool, Calls::queue(handle, &pool.headers[i]), Calls::kErrorTextKind))
            return abandonOpen<Calls>(device);
    if (!succeeded(pool, Calls::start(handle), Calls::kErrorTextKind)) return abandonOpen<Calls>(device);
    cocos2d::log("%s: %s, %i Hz %s, %i blocks of %i frames", Calls::kName, caps.szPname, device.iSampleRate,
                 device.yStereo ? "stereo" : "mono", pool.iBlocks, device.iCallbackBufferFrames);
    return true;
}

// The callback of either direction (the wave layer's callback thread): hands a finished block
// to the device and queues it again. Reports go through the posted messages or the main-thread
// queue: the callback thread does not log.
template <class Calls>
void onCallback(mm::DWORD_PTR instance, typename Calls::Handle h, mm::UINT msg, mm::DWORD_PTR param1) {
    auto* device = reinterpret_cast<typename Calls::Device*>(instance);
    if (!device) return;
    const int depth = device->iNesting.fetch_add(1, std::memory_order_acq_rel);
    NestingGuard guard{device->iNesting};
    if (depth > 0) CcGlobal::postMessage(Calls::kCompoundCallback, depth);
    if (device->yClosing.load(std::memory_order_acquire)) {
        CcGlobal::postMessage(Calls::kCallbackIgnored, 0);
        return;
    }
    if (msg == Calls::kOpened || msg == Calls::kClosed) return;
    if (msg != Calls::kBlockDone) {
        CcGlobal::postMessage(Calls::kUnknownMessage, msg);
        return;
    }
    auto* header = reinterpret_cast<mm::WAVEHDR*>(param1);
    if (!header) return;
    device->onWaveBlock(header->lpData);
    const mm::MMRESULT r = Calls::queue(h, header);
    if (r != mm::MMSYSERR_NOERROR) {
        device->oPool.iLastResult.store(r);
        Calls::requeueFailed(*device, r);
    }
}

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
            // No output device: its open says so, naming it.
            return 44100;
    }
}

// Maps a rate and channel count to the capability bit tested by supportsFormat: 48000 in stereo
// gives WAVE_FORMAT_48S16. The 0 for other rates is the callers' sign for unsupported.
int waveFormatFlagForRate(int rate, bool stereo) {
    if (rate == 44100) return int(stereo ? mm::WAVE_FORMAT_4S16 : mm::WAVE_FORMAT_4M16);
    if (rate == 48000) return int(stereo ? mm::WAVE_FORMAT_48S16 : mm::WAVE_FORMAT_48M16);
    return 0;
}

WaveOutWin32MmDevice* createWaveOutDevice(bool stereo) {
    return new WaveOutWin32MmDevice(getDefaultRenderSampleRate(), 5.0f, stereo);
}

// Capture is given the playback endpoint's rate rather than one asked of a capture endpoint. With
// equal rates, frame counts of the two devices can be subtracted without conversion, as WaveIo
// does after opening.
WaveInWin32MmDevice* createWaveInDevice(bool stereo, int mode, WaveOutDevice* waveOut) {
    return new WaveInWin32MmDevice(getDefaultRenderSampleRate(), 5.0f, stereo, mode, waveOut);
}

void checkDeviceRateSupport(WaveDevice* device) {
    const int flag = waveFormatFlagForRate(device->iSampleRate, false);
    if (flag == 0) {
        cocos2d::log("%s: sample rate %i is not supported (44100 or 48000)", device->deviceName(), device->iSampleRate);
        return;
    }
    // A device whose capabilities cannot be read does not open: its open says so, naming it.
    mm::WAVEOUTCAPS outCaps{};
    mm::WAVEINCAPS inCaps{};
    const mm::MMRESULT caps = device->iDeviceKind == 1
                                  ? mm::waveOutGetDevCaps(mm::WAVE_MAPPER, &outCaps, sizeof outCaps)
                                  : mm::waveInGetDevCaps(mm::WAVE_MAPPER, &inCaps, sizeof inCaps);
    if (caps != mm::MMSYSERR_NOERROR) return;
    if (!device->ySupportsFormat(flag, mm::WAVE_MAPPER))
        cocos2d::log("Assert failed: %s", "WaveIo::init - sample rate support anomaly!");
}

// ---- The two devices --------------------------------------------------------------------------

WaveOutWin32MmDevice::WaveOutWin32MmDevice(int rate, float seconds, bool stereo)
    : WaveOutDevice(rate, seconds, stereo, kDefaultWriteAheadFrames) {}

// Closes here and not in a base destructor: the callback works with the mixer and the ring, which
// WaveOutDevice's destructor deletes right after this one.
WaveOutWin32MmDevice::~WaveOutWin32MmDevice() { yClose(); }

bool WaveOutWin32MmDevice::ySupportsFormat(int formatFlag, unsigned deviceId) {
    return supportsFormat<WaveOutCalls>(*this, formatFlag, deviceId);
}

bool WaveOutWin32MmDevice::open() { return openHandle<WaveOutCalls>(*this); }

// Returns true even when no handle was open or a wave call failed, as closeHandle only logs such
// failures.
bool WaveOutWin32MmDevice::yClose() {
    WaveDevice::yClose();
    closeHandle<WaveOutCalls>(*this);
    return true;
}

// instance is the device address that openHandle passed when opening, and param1 is the header of
// the finished block when the message is WOM_DONE.
void WaveOutWin32MmDevice::callback(mm::HWAVEOUT hwo, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                    mm::DWORD_PTR) {
    onCallback<WaveOutCalls>(instance, hwo, msg, param1);
}

WaveInWin32MmDevice::WaveInWin32MmDevice(int rate, float seconds, bool stereo, int mode, WaveOutDevice* waveOut)
    : WaveInDevice(rate, seconds, stereo, mode, waveOut), oRequeueFailureLog([this] {
          logMmErrorText(mm::MMRESULT(iRequeueFailure.load()), WaveInCalls::kErrorTextKind);
      }) {}

// Ends the callbacks while the WaveInDevice part is still whole, since a finished block is handed
// to that part.
WaveInWin32MmDevice::~WaveInWin32MmDevice() { yClose(); }

bool WaveInWin32MmDevice::ySupportsFormat(int formatFlag, unsigned deviceId) {
    return supportsFormat<WaveInCalls>(*this, formatFlag, deviceId);
}

bool WaveInWin32MmDevice::open() { return openHandle<WaveInCalls>(*this); }

bool WaveInWin32MmDevice::yClose() {
    WaveDevice::yClose();
    closeHandle<WaveInCalls>(*this);
    return true;
}

// Runs on the wave layer's thread. param1 holds the header of the filled block for WIM_DATA, and
// the last parameter is not used.
void WaveInWin32MmDevice::callback(mm::HWAVEIN hwi, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR param1,
                                   mm::DWORD_PTR) {
    onCallback<WaveInCalls>(instance, hwi, msg, param1);
}
