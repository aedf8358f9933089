#pragma once

// The multimedia wave interface (waveIn*/waveOut* with function callbacks) as the sound devices
// call it, on Linux.
//
// Use it as the Windows functions are used:
//   1. waveOutOpen(nullptr, WAVE_MAPPER, &fmt, 0, 0, WAVE_FORMAT_QUERY) checks a format
//      (signed 16-bit PCM, 1 or 2 channels, 44100 or 48000 Hz; anything else: WAVERR_BADFORMAT).
//   2. waveOutOpen(&h, WAVE_MAPPER, &fmt, (DWORD_PTR)proc, instance, CALLBACK_FUNCTION) opens a
//      handle with its own callback thread; proc has the WinMM signature
//      void proc(HWAVEOUT h, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2)
//      (HWAVEIN for input) and receives WOM_OPEN/WOM_DONE/WOM_CLOSE (WIM_OPEN/WIM_DATA/WIM_CLOSE);
//      param1 of a DONE/DATA message is the WAVEHDR*.
//   3. Prepare headers, then waveOutWrite / waveInAddBuffer (+ waveInStart). Blocks complete in
//      queue order; the callback may hand its block straight back with waveOutWrite /
//      waveInAddBuffer from inside itself.
//   4. waveOutReset / waveInReset return every queued block as done and return only after those
//      callbacks (and any callback in progress) have returned. Blocks a callback hands back during
//      the reset stay queued.
//   5. Unprepare, then close. Close refuses with WAVERR_STILLPLAYING while blocks are queued,
//      refuses with MMSYSERR_HANDLEBUSY from inside the handle's own callback, delivers the CLOSE
//      message, joins the callback thread, and after it returns no callback of that handle runs.
//
// Which back end answers (ALSA or the virtual loopback device) is chosen on first use from
// NUV_AUDIO (see WaveBackend.h); tests install one with mm::installWaveBackend.

#include <cstddef>
#include <cstdint>

namespace mm {

using UINT = unsigned int;
using WORD = uint16_t;
using DWORD = uint32_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using MMRESULT = UINT;

struct WaveOutHandle;  // opaque: never defined
struct WaveInHandle;
using HWAVEOUT = WaveOutHandle*;
using HWAVEIN = WaveInHandle*;
using LPHWAVEOUT = HWAVEOUT*;
using LPHWAVEIN = HWAVEIN*;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;  // owned by the wave layer while the header is prepared
};
using LPWAVEHDR = WAVEHDR*;

constexpr UINT MAXPNAMELEN = 32;

struct WAVEOUTCAPS {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

struct WAVEINCAPS {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};

// The wide-text names of the Windows headers map onto the same (8-bit text) records.
using WAVEOUTCAPSW = WAVEOUTCAPS;
using WAVEINCAPSW = WAVEINCAPS;

using WaveOutProc = void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using WaveInProc = void (*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// Devices and open flags.
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD WAVE_FORMAT_QUERY = 0x1;
constexpr DWORD CALLBACK_TYPEMASK = 0x70000;
constexpr DWORD CALLBACK_NULL = 0x0;
constexpr DWORD CALLBACK_WINDOW = 0x10000;
constexpr DWORD CALLBACK_THREAD = 0x20000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;
constexpr DWORD CALLBACK_EVENT = 0x50000;

// Format tag and the dwFormats bits of the 16-bit formats.
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD WAVE_FORMAT_1M16 = 0x4;
constexpr DWORD WAVE_FORMAT_1S16 = 0x8;
constexpr DWORD WAVE_FORMAT_2M16 = 0x40;
constexpr DWORD WAVE_FORMAT_2S16 = 0x80;
constexpr DWORD WAVE_FORMAT_4M16 = 0x400;
constexpr DWORD WAVE_FORMAT_4S16 = 0x800;
constexpr DWORD WAVE_FORMAT_48M16 = 0x4000;
constexpr DWORD WAVE_FORMAT_48S16 = 0x8000;
constexpr DWORD WAVE_FORMAT_96M16 = 0x40000;
constexpr DWORD WAVE_FORMAT_96S16 = 0x80000;

// Header flags.
constexpr DWORD WHDR_DONE = 0x1;
constexpr DWORD WHDR_PREPARED = 0x2;
constexpr DWORD WHDR_BEGINLOOP = 0x4;
constexpr DWORD WHDR_ENDLOOP = 0x8;
constexpr DWORD WHDR_INQUEUE = 0x10;

// Callback messages.
constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;
constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;

// Result codes.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT WAVERR_SYNC = 35;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
constexpr MMRESULT MIDIERR_NOMAP = 66;
constexpr MMRESULT MIDIERR_NOTREADY = 67;
constexpr MMRESULT MIDIERR_NODEVICE = 68;
constexpr MMRESULT MIDIERR_INVALIDSETUP = 69;
constexpr MMRESULT MIDIERR_BADOPENMODE = 70;
constexpr MMRESULT MIDIERR_DONT_CONTINUE = 71;
constexpr UINT MAXERRORLENGTH = 256;

// Output.
MMRESULT waveOutGetDevCaps(UINT_PTR uDeviceID, WAVEOUTCAPS* pwoc, UINT cbwoc);
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);

// Input.
MMRESULT waveInGetDevCaps(UINT_PTR uDeviceID, WAVEINCAPS* pwic, UINT cbwic);
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
// Stops capture; a partly filled block is returned as done (with its dwBytesRecorded), empty
// blocks stay queued.
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);

// MIDI error texts (the sound devices log wave results through these too).
MMRESULT midiInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);
MMRESULT midiOutGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);

// The Core Audio question "sample rate of the default render endpoint's mix format".
// Status says which step failed (rate is then 44100); Ok carries the device's rate.
struct RenderFormat {
    enum Status { Ok, NoEnumerator, NoPropertyStore, NoValue };
    Status status;
    int rate;
};
RenderFormat defaultRenderFormat();

// Where the wave layer writes its own log lines (back-end choice, refused settings).
// Null restores the default (standard output). The sink may be called from any thread.
using LogSink = void (*)(const char* line);
void mmwaveSetLogSink(LogSink sink);

}  // namespace mm
