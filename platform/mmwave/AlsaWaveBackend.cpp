/*
 * Opens the configured ALSA devices, asks them what they support and turns the answers into wave
 * result codes. Queries work on a short-lived PCM that closes when the call returns, so no device
 * stays held between calls; open hands over to AlsaWaveStream::create, whose stream keeps its own
 * PCM. Failures passed to noteError end up in one process-wide text, shared by all back ends and
 * streams under a mutex, and errorDetail returns the latest.
 */
#include "platform/mmwave/AlsaWaveBackend.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mmwave/AlsaWaveStream.h"

namespace mm {
namespace {

// Allocated once and never destroyed, so a thread that records an error while the process exits
// still finds a valid mutex. The same holds for lastError below, which must only be touched with
// this mutex held.
std::mutex& errorMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::string& lastError() {
    static auto* s = new std::string;
    return *s;
}

// alsa-lib writes its own failures to stderr; this layer reports them through its results.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
// The handler is global to alsa-lib, so one call serves the process. The constructor and the
// static defaultDevicesOpen both come here, because either may be the first to use ALSA.
void silenceAlsaOnce() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&quietAlsa); });
}

// The order is the given name, then a non-empty environment variable, then "default". A variable
// set to an empty text counts as unset.
std::string pickName(std::string given, const char* env) {
    if (!given.empty()) return given;
    const char* v = std::getenv(env);
    return v && *v ? std::string(v) : std::string("default");
}

// Owns one PCM for the length of a scope, so early returns close it too. Opening with
// SND_PCM_NONBLOCK makes a busy device fail with -EBUSY instead of waiting for it; err keeps the
// code for the caller.
struct Pcm {
    snd_pcm_t* pcm = nullptr;
    int err = 0;
    Pcm(const std::string& name, WaveDirection dir) {
        err = snd_pcm_open(&pcm, name.c_str(),
                           dir == WaveDirection::Out ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                           SND_PCM_NONBLOCK);
        if (err < 0) pcm = nullptr;
    }
    ~Pcm() {
        if (pcm) snd_pcm_close(pcm);
    }
};

// Whether the device takes S16_LE interleaved at this rate and channel count.
bool takes(snd_pcm_t* pcm, snd_pcm_hw_params_t* any, unsigned rate, unsigned channels) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    // Each setter narrows the configuration space, so the test works on a copy and leaves the
    // caller's full space intact for the next rate and channel count.
    snd_pcm_hw_params_copy(hw, any);
    return snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
           snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
           snd_pcm_hw_params_set_channels(pcm, hw, channels) >= 0 && snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) >= 0;
}

}  // namespace

// The names are settled here once; a later change of the environment variables does not affect
// this object.
AlsaWaveBackend::AlsaWaveBackend(std::string outDevice, std::string inDevice)
    : outDevice_(pickName(std::move(outDevice), "NUV_ALSA_OUT")),
      inDevice_(pickName(std::move(inDevice), "NUV_ALSA_IN")) {
    silenceAlsaOnce();
}

// Tries playback first and stops at the first device that fails. Each PCM is closed before the
// next is opened, and why stays untouched on success.
bool AlsaWaveBackend::defaultDevicesOpen(std::string* why) {
    silenceAlsaOnce();
    for (WaveDirection dir : {WaveDirection::Out, WaveDirection::In}) {
        const std::string name = pickName(std::string(), dir == WaveDirection::Out ? "NUV_ALSA_OUT" : "NUV_ALSA_IN");
        Pcm pcm(name, dir);
        if (pcm.pcm) continue;
        if (why) *why = "ALSA " + deviceText(dir, name) + " does not open: " + snd_strerror(pcm.err);
        return false;
    }
    return true;
}

std::string AlsaWaveBackend::deviceText(WaveDirection dir, const std::string& name) {
    return std::string(dir == WaveDirection::Out ? "playback" : "capture") + " device \"" + name + "\"";
}

// With a device the text reads like: ALSA playback device "default": snd_pcm_open: followed by
// ALSA's reason. A later failure replaces it.
void AlsaWaveBackend::noteError(const std::string& device, const char* what, int err) {
    std::lock_guard<std::mutex> lock(errorMutex());
    lastError() = "ALSA " + (device.empty() ? std::string() : device + ": ") + what + ": " + snd_strerror(err);
}

std::string AlsaWaveBackend::errorDetail() const {
    std::lock_guard<std::mutex> lock(errorMutex());
    return lastError();
}

MMRESULT AlsaWaveBackend::getDevCaps(WaveDirection dir, DWORD* formats, WORD* channels, char* name,
                                     std::size_t nameSize) {
    Pcm p(deviceName(dir), dir);
    if (!p.pcm) {
        noteError(deviceText(dir, deviceName(dir)), "snd_pcm_open", p.err);
        return MMSYSERR_NODRIVER;
    }
    snd_pcm_hw_params_t* any;
    snd_pcm_hw_params_alloca(&any);
    const int err = snd_pcm_hw_params_any(p.pcm, any);
    if (err < 0) {
        noteError(deviceText(dir, deviceName(dir)), "snd_pcm_hw_params_any", err);
        return MMSYSERR_NODRIVER;
    }
    static const struct {
        unsigned rate;
        DWORD mono, stereo;
    } kRates[] = {{11025, WAVE_FORMAT_1M16, WAVE_FORMAT_1S16},
                  {22050, WAVE_FORMAT_2M16, WAVE_FORMAT_2S16},
                  {44100, WAVE_FORMAT_4M16, WAVE_FORMAT_4S16},
                  {48000, WAVE_FORMAT_48M16, WAVE_FORMAT_48S16},
                  {96000, WAVE_FORMAT_96M16, WAVE_FORMAT_96S16}};
    DWORD f = 0;
    // A device that takes only 44100 Hz, in mono and stereo, ends with WAVE_FORMAT_4M16 |
    // WAVE_FORMAT_4S16.
    for (const auto& r : kRates) {
        if (takes(p.pcm, any, r.rate, 1)) f |= r.mono;
        if (takes(p.pcm, any, r.rate, 2)) f |= r.stereo;
    }
    *formats = f;
    // Stays 0 if the query fails. Larger counts are reported as 2, so an 8-channel device shows as
    // stereo.
    unsigned maxChannels = 0;
    snd_pcm_hw_params_get_channels_max(any, &maxChannels);
    *channels = WORD(maxChannels >= 2 ? 2 : maxChannels);
    std::snprintf(name, nameSize, "ALSA \"%s\"", deviceName(dir).c_str());
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveBackend::checkFormat(WaveDirection dir, const WAVEFORMATEX& fmt) {
    Pcm p(deviceName(dir), dir);
    if (!p.pcm) {
        noteError(deviceText(dir, deviceName(dir)), "snd_pcm_open", p.err);
        // A device in use is told apart from a missing one, as in AlsaWaveStream::create.
        return p.err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    snd_pcm_hw_params_t* any;
    snd_pcm_hw_params_alloca(&any);
    if (snd_pcm_hw_params_any(p.pcm, any) < 0) return MMSYSERR_NODRIVER;
    return takes(p.pcm, any, fmt.nSamplesPerSec, fmt.nChannels) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

MMRESULT AlsaWaveBackend::open(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance,
                               void* handle, std::shared_ptr<WaveStream>* stream) {
    return AlsaWaveStream::create(dir, fmt, callback, instance, handle, deviceName(dir), stream);
}

RenderFormat AlsaWaveBackend::defaultRenderFormat() {
    Pcm p(outDevice_, WaveDirection::Out);
    if (!p.pcm) return RenderFormat{RenderFormat::NoEnumerator, 44100};
    snd_pcm_hw_params_t* any;
    snd_pcm_hw_params_alloca(&any);
    if (snd_pcm_hw_params_any(p.pcm, any) < 0) return RenderFormat{RenderFormat::NoPropertyStore, 44100};
    // Only a device fixed to one rate gives an answer: 48000 to 48000 returns Ok with 48000, while
    // 8000 to 192000 returns NoValue with 44100.
    unsigned lo = 0, hi = 0;
    int dir = 0;
    if (snd_pcm_hw_params_get_rate_min(any, &lo, &dir) < 0 || snd_pcm_hw_params_get_rate_max(any, &hi, &dir) < 0 ||
        lo != hi || lo == 0)
        return RenderFormat{RenderFormat::NoValue, 44100};
    return RenderFormat{RenderFormat::Ok, int(lo)};
}

}  // namespace mm
