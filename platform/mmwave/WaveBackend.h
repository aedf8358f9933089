#pragma once

// The back end behind mmwave.h. The wave functions check their arguments and the header flags in
// one place (mmwave.cpp, WaveStream) and hand the device work to the installed back end.
//
//   mm::installWaveBackend(mm::VirtualWaveDevice::create(...));   // a test's own device
//   mm::installWaveBackend(std::make_shared<mm::AlsaWaveBackend>("null", "null"));
//   mm::installWaveBackend(nullptr);   // forget it: the next wave call chooses again
//
// Without an installed back end the first wave call chooses one from NUV_AUDIO: "alsa",
// "virtual", or unset (ALSA when its default devices open, else the virtual device set up from
// the NUV_VIRTUAL_* variables), and writes one log line saying which.
// Handles keep their back end alive; installing another one affects only later opens.

#include <memory>
#include <string>

#include "platform/mmwave/mmwave.h"

namespace mm {

class WaveStream;

enum class WaveDirection { In, Out };

// The calls a back end may be told to fail (VirtualWaveDevice::failNextCall).
enum class WaveCall { GetDevCaps, OpenQuery, Open, Prepare, Submit, Start, Stop, Reset, Unprepare, Close };

class WaveBackend {
public:
    virtual ~WaveBackend() = default;

    virtual const char* name() const = 0;
    virtual MMRESULT getDevCaps(WaveDirection dir, DWORD* formats, WORD* channels, char* name,
                                std::size_t nameSize) = 0;
    // The format has already passed the common checks (PCM, 16 bits, 1-2 channels, 44100/48000,
    // consistent sizes); the back end says whether its device takes it.
    virtual MMRESULT checkFormat(WaveDirection dir, const WAVEFORMATEX& fmt) = 0;
    // Makes the stream for a callback open. handle is the value callbacks receive as first
    // argument. The stream must not announce WOM_OPEN/WIM_OPEN itself (the caller does).
    virtual MMRESULT open(WaveDirection dir, const WAVEFORMATEX& fmt, DWORD_PTR callback, DWORD_PTR instance,
                          void* handle, std::shared_ptr<WaveStream>* stream) = 0;
    virtual RenderFormat defaultRenderFormat() = 0;
    // A result the back end was told to give instead of doing the call (MMSYSERR_NOERROR: none).
    virtual MMRESULT takeForcedResult(WaveCall, WaveDirection) { return MMSYSERR_NOERROR; }
    // Extra text for the error texts (e.g. the last ALSA error); empty when none.
    virtual std::string errorDetail() const { return std::string(); }
};

void installWaveBackend(std::shared_ptr<WaveBackend> backend);
// The installed back end, choosing one from the environment when none is installed.
std::shared_ptr<WaveBackend> currentWaveBackend();

// Writes one line to the wave layer's log sink (printf style).
void mmwaveLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mm
