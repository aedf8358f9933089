#pragma once

// The ALSA back end: the default devices (or named ones) behind the wave functions.
//
//   mm::installWaveBackend(std::make_shared<mm::AlsaWaveBackend>());              // "default"
//   mm::installWaveBackend(std::make_shared<mm::AlsaWaveBackend>("null", "null")); // smoke tests
//
// An empty device name takes NUV_ALSA_OUT / NUV_ALSA_IN, else "default". WAVE_MAPPER and device 0
// both mean that device. Each handle has one thread that moves the blocks through ALSA's ring and
// calls the callback; a block is done when ALSA has played it (output) or filled it (input).
// Underruns and overruns are recovered (snd_pcm_prepare / snd_pcm_recover) and playing goes on.
// The "null" device, which ALSA does not pace, is paced by the system clock.

#include <mutex>
#include <string>

#include "platform/mmwave/WaveBackend.h"

namespace mm {

class AlsaWaveBackend : public WaveBackend {
public:
    explicit AlsaWaveBackend(std::string outDevice = std::string(), std::string inDevice = std::string());

    // Whether the default playback and capture devices (or NUV_ALSA_OUT / NUV_ALSA_IN) both open;
    // when one does not, why names it and the failure.
    static bool defaultDevicesOpen(std::string* why = nullptr);
    // Records an ALSA failure for the error texts (any thread); device names the PCM, e.g.
    // `playback device "default"` (deviceText), or is empty.
    static void noteError(const std::string& device, const char* what, int err);
    // `playback device "NAME"` or `capture device "NAME"`.
    static std::string deviceText(WaveDirection dir, const std::string& name);

    const std::string& deviceName(WaveDirection dir) const {
        return dir == WaveDirection::Out ? outDevice_ : inDevice_;
    }

    const char* name() const override { return "alsa"; }
    MMRESULT getDevCaps(WaveDirection dir, DWORD* formats, WORD* channels, char* name, std::size_t nameSize) override;
    MMRESULT checkFormat(WaveDirection dir, const WAVEFORMATEX& fmt) override;
    MMRESULT open(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance, void* handle,
                  std::shared_ptr<WaveStream>* stream) override;
    // The playback device's rate when it has exactly one; else NoValue (44100).
    RenderFormat defaultRenderFormat() override;
    std::string errorDetail() const override;

private:
    std::string outDevice_;
    std::string inDevice_;
};

}  // namespace mm
