// The wave functions: argument checks, the handle table and the error texts. The device work is
// done by the installed back end's streams (WaveStream).

#include "platform/mmwave/mmwave.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/mmwave/WaveBackend.h"
#include "platform/mmwave/WaveStream.h"

namespace mm {
namespace {

// Handles are numbers that are never reused, so a stale handle is always recognised.
class HandleTable {
public:
    // The id must come from newId; the handle given to the caller is that number cast to a
    // pointer, not an address to dereference.
    void* add(WaveDirection dir, std::shared_ptr<WaveStream> stream, uintptr_t id) {
        std::lock_guard<std::mutex> lock(m_);
        streams_[id] = Entry{dir, std::move(stream)};
        return reinterpret_cast<void*>(id);
    }
    // Separate from add because the back end is given the handle value while it creates the
    // stream. A failed open simply uses up its number: if 0x1000 fails, the next open gets 0x1001.
    uintptr_t newId() {
        std::lock_guard<std::mutex> lock(m_);
        return next_++;
    }
    // Returns a shared reference, so the stream outlives a concurrent remove for as long as the
    // caller works with it. A handle of the other direction counts as unknown, and so does null,
    // because ids start at 0x1000.
    std::shared_ptr<WaveStream> find(const void* handle, WaveDirection dir) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = streams_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == streams_.end() || it->second.dir != dir) return nullptr;
        return it->second.stream;
    }
    void remove(const void* handle) {
        // Declared before the lock because locals are destroyed in reverse order: the mutex is
        // released first, then the stream. Its destructor may join a callback thread, and a
        // callback that makes a wave call needs this mutex in find.
        std::shared_ptr<WaveStream> keep;  // dropped outside the lock
        std::lock_guard<std::mutex> lock(m_);
        auto it = streams_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == streams_.end()) return;
        keep = std::move(it->second.stream);
        streams_.erase(it);
    }

private:
    struct Entry {
        WaveDirection dir;
        std::shared_ptr<WaveStream> stream;
    };
    std::mutex m_;
    std::unordered_map<uintptr_t, Entry> streams_;
    uintptr_t next_ = 0x1000;
};

HandleTable& handles() {
    static HandleTable* table = new HandleTable;  // outlives static destructors that close devices
    return *table;
}

// A non-zero result from the back end replaces the real call, as callers return it at once.
// Without a back end there is nothing to force and the call goes on.
MMRESULT forced(const std::shared_ptr<WaveBackend>& backend, WaveCall call, WaveDirection dir) {
    return backend ? backend->takeForcedResult(call, dir) : MMSYSERR_NOERROR;
}

// The formats every back end takes: 16-bit PCM, mono or stereo, 44100 or 48000 Hz, with sizes
// that agree with each other.
MMRESULT checkCommonFormat(const WAVEFORMATEX* f) {
    if (!f) return MMSYSERR_INVALPARAM;
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->wBitsPerSample != 16) return WAVERR_BADFORMAT;
    if (f->nChannels != 1 && f->nChannels != 2) return WAVERR_BADFORMAT;
    if (f->nSamplesPerSec != 44100 && f->nSamplesPerSec != 48000) return WAVERR_BADFORMAT;
    // Stereo needs a block align of 4 and, at 48000 Hz, 192000 bytes per second; mono at 44100 Hz
    // needs 2 and 88200. WaveStream relies on the block align as its frame size.
    if (f->nBlockAlign != f->nChannels * 2u) return WAVERR_BADFORMAT;
    if (f->nAvgBytesPerSec != f->nSamplesPerSec * f->nBlockAlign) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

// The checks run from the general to the specific and the first failure decides the result, so
// their order is visible to callers. Nothing is created until all of them have passed.
MMRESULT openCommon(WaveDirection dir, void** handleOut, UINT deviceId, const WAVEFORMATEX* fmt, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
    const bool query = flags & WAVE_FORMAT_QUERY;
    // Cleared before the first check, so a failed open leaves a null handle. A query leaves the
    // caller's variable untouched.
    if (handleOut && !query) *handleOut = nullptr;
    auto backend = currentWaveBackend();
    if (!backend) return MMSYSERR_NODRIVER;
    if (MMRESULT r = forced(backend, query ? WaveCall::OpenQuery : WaveCall::Open, dir)) return r;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    // The mask covers the whole callback type field, so CALLBACK_EVENT (0x50000) passes here and
    // is answered below with MMSYSERR_NOTSUPPORTED, while a stray bit such as 0x8 gives
    // MMSYSERR_INVALFLAG.
    const DWORD known = WAVE_FORMAT_QUERY | CALLBACK_TYPEMASK | 0x2 /*ALLOWSYNC*/ | 0x4 /*MAPPED*/;
    if (flags & ~known) return MMSYSERR_INVALFLAG;
    const DWORD type = flags & CALLBACK_TYPEMASK;
    if (type != CALLBACK_NULL && type != CALLBACK_FUNCTION) return MMSYSERR_NOTSUPPORTED;
    if (MMRESULT r = checkCommonFormat(fmt)) return r;
    if (MMRESULT r = backend->checkFormat(dir, *fmt)) return r;
    // A query ends before the handle and callback checks, which is why it may pass null for both.
    if (query) return MMSYSERR_NOERROR;
    if (!handleOut) return MMSYSERR_INVALPARAM;
    if (type == CALLBACK_FUNCTION && callback == 0) return MMSYSERR_INVALPARAM;
    const uintptr_t id = handles().newId();
    std::shared_ptr<WaveStream> stream;
    // With CALLBACK_NULL any callback value from the caller is replaced by 0, which makes the
    // stream skip the user call.
    MMRESULT r = backend->open(dir, *fmt, type == CALLBACK_FUNCTION ? callback : 0, instance,
                               reinterpret_cast<void*>(id), &stream);
    if (r != MMSYSERR_NOERROR) return r;
    if (!stream) return MMSYSERR_ERROR;
    *handleOut = handles().add(dir, stream, id);
    // Must come after add and the assignment to handleOut: the OPEN callback may run at once, on
    // this thread or the stream's own, and can already use its handle in wave calls.
    stream->announceOpen();
    return MMSYSERR_NOERROR;
}

// Common path of the calls on an open handle. The handle is checked before a forced result is
// taken, so a stale handle yields MMSYSERR_INVALHANDLE and leaves the forced result unused. The
// local reference keeps the stream alive until fn returns, even if another thread closes the
// handle meanwhile.
template <typename Fn>
MMRESULT withStream(const void* handle, WaveDirection dir, WaveCall call, Fn fn) {
    auto stream = handles().find(handle, dir);
    if (!stream) return MMSYSERR_INVALHANDLE;
    auto backend = currentWaveBackend();
    if (MMRESULT r = forced(backend, call, dir)) return r;
    return fn(*stream);
}

MMRESULT headerCall(const void* handle, WaveDirection dir, WaveCall call, WAVEHDR* hdr, UINT size,
                    MMRESULT (WaveStream::*op)(WAVEHDR*)) {
    // A bad handle takes precedence over a bad header. This exit bypasses withStream, so no forced
    // result is consumed. Sizes above sizeof(WAVEHDR) are accepted.
    if (!hdr || size < sizeof(WAVEHDR)) return handles().find(handle, dir) ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
    return withStream(handle, dir, call, [&](WaveStream& s) { return (s.*op)(hdr); });
}

MMRESULT closeCommon(const void* handle, WaveDirection dir) {
    const MMRESULT r = withStream(handle, dir, WaveCall::Close, [](WaveStream& s) { return s.close(); });
    // Removed only on success: after WAVERR_STILLPLAYING or MMSYSERR_HANDLEBUSY the handle stays
    // valid and the caller can close it again later.
    if (r == MMSYSERR_NOERROR) handles().remove(handle);
    return r;
}

// Only device 0 and WAVE_MAPPER exist. The back end writes straight into the caller's record
// through the three pointers.
MMRESULT capsCommon(WaveDirection dir, UINT_PTR id, char* name, DWORD* formats, WORD* channels) {
    auto backend = currentWaveBackend();
    if (!backend) return MMSYSERR_NODRIVER;
    if (MMRESULT r = forced(backend, WaveCall::GetDevCaps, dir)) return r;
    if (id != WAVE_MAPPER && id != 0) return MMSYSERR_BADDEVICEID;
    return backend->getDevCaps(dir, formats, channels, name, MAXPNAMELEN);
}

enum class TextKind { Wave, Midi };

// Codes shared by both kinds are tried first, then those of the requested kind. Code 33 therefore
// has a text for Wave but gives nullptr for Midi, and 65 the other way round.
const char* baseText(MMRESULT code, TextKind kind) {
    switch (code) {
        case MMSYSERR_NOERROR:
            return "The command was carried out.";
        case MMSYSERR_ERROR:
            return "An unknown error occurred in the sound system.";
        case MMSYSERR_BADDEVICEID:
            return "The device identifier is out of range.";
        case MMSYSERR_NOTENABLED:
            return "The driver is not enabled.";
        case MMSYSERR_ALLOCATED:
            return "The device is already in use by another open handle.";
        case MMSYSERR_INVALHANDLE:
            return "The device handle is not valid.";
        case MMSYSERR_NODRIVER:
            return "There is no sound device available.";
        case MMSYSERR_NOMEM:
            return "There is not enough memory for this operation.";
        case MMSYSERR_NOTSUPPORTED:
            return "The function is not supported by this device.";
        case MMSYSERR_BADERRNUM:
            return "The error number is not known.";
        case MMSYSERR_INVALFLAG:
            return "A flag that is not valid was passed.";
        case MMSYSERR_INVALPARAM:
            return "A parameter that is not valid was passed.";
        case MMSYSERR_HANDLEBUSY:
            return "The handle is in use by its own callback.";
        default:
            break;
    }
    if (kind == TextKind::Wave) {
        switch (code) {
            case WAVERR_BADFORMAT:
                return "The wave format is not supported by the device.";
            case WAVERR_STILLPLAYING:
                return "Blocks are still queued on the wave device.";
            case WAVERR_UNPREPARED:
                return "The wave header was not prepared.";
            case WAVERR_SYNC:
                return "The wave device is synchronous.";
            default:
                return nullptr;
        }
    }
    switch (code) {
        case MIDIERR_UNPREPARED:
            return "The MIDI header was not prepared.";
        case MIDIERR_STILLPLAYING:
            return "MIDI data is still playing.";
        case MIDIERR_NOMAP:
            return "There is no MIDI map.";
        case MIDIERR_NOTREADY:
            return "The MIDI port is busy.";
        case MIDIERR_NODEVICE:
            return "The MIDI device of the current set-up is missing.";
        case MIDIERR_INVALIDSETUP:
            return "The MIDI set-up is not valid.";
        case MIDIERR_BADOPENMODE:
            return "The MIDI open mode is not valid.";
        case MIDIERR_DONT_CONTINUE:
            return "The MIDI driver asked not to go on.";
        default:
            return nullptr;
    }
}

MMRESULT errorText(MMRESULT code, char* text, UINT size, TextKind kind) {
    if (!text || size == 0) return MMSYSERR_INVALPARAM;
    // An unknown code thus leaves an empty string, not old buffer contents.
    text[0] = '\0';
    const char* base = baseText(code, kind);
    if (!base) return MMSYSERR_BADERRNUM;
    std::string s = base;
    if (code != MMSYSERR_NOERROR) {
        std::shared_ptr<WaveBackend> backend = currentWaveBackend();
        // The detail comes from the back end installed now and does not depend on the code; it is
        // added in brackets after the fixed text.
        const std::string detail = backend ? backend->errorDetail() : std::string();
        if (!detail.empty()) s += " (" + detail + ")";
    }
    // Cuts the text to fit and always terminates it: size 8 keeps 7 characters, "The com" for code
    // 0. The "%s" keeps percent signs in the detail from being read as format directives.
    std::snprintf(text, size, "%s", s.c_str());
    return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT waveOutGetDevCaps(UINT_PTR id, WAVEOUTCAPS* caps, UINT size) {
    if (!caps || size < sizeof(WAVEOUTCAPS)) return MMSYSERR_INVALPARAM;
    // Fields the back end is not given, such as wMid and dwSupport, stay zero. The size check
    // above guarantees room for the whole record.
    std::memset(caps, 0, sizeof *caps);
    caps->vDriverVersion = 0x0100;
    return capsCommon(WaveDirection::Out, id, caps->szPname, &caps->dwFormats, &caps->wChannels);
}

MMRESULT waveInGetDevCaps(UINT_PTR id, WAVEINCAPS* caps, UINT size) {
    if (!caps || size < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof *caps);
    caps->vDriverVersion = 0x0100;
    return capsCommon(WaveDirection::In, id, caps->szPname, &caps->dwFormats, &caps->wChannels);
}

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT id, const WAVEFORMATEX* fmt, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    return openCommon(WaveDirection::Out, reinterpret_cast<void**>(phwo), id, fmt, callback, instance, flags);
}

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT id, const WAVEFORMATEX* fmt, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
    return openCommon(WaveDirection::In, reinterpret_cast<void**>(phwi), id, fmt, callback, instance, flags);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size) {
    return headerCall(h, WaveDirection::Out, WaveCall::Prepare, hdr, size, &WaveStream::prepare);
}
// The block is only queued here; its end is reported later by WOM_DONE, and until that delivery a
// second write of the same header gives WAVERR_STILLPLAYING.
MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR* hdr, UINT size) {
    return headerCall(h, WaveDirection::Out, WaveCall::Submit, hdr, size, &WaveStream::submit);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size) {
    return headerCall(h, WaveDirection::Out, WaveCall::Unprepare, hdr, size, &WaveStream::unprepare);
}
// Called from the handle's own callback, it returns without waiting, and the finished blocks are
// delivered after that callback returns.
MMRESULT waveOutReset(HWAVEOUT h) {
    return withStream(h, WaveDirection::Out, WaveCall::Reset, [](WaveStream& s) { return s.reset(); });
}
MMRESULT waveOutClose(HWAVEOUT h) { return closeCommon(h, WaveDirection::Out); }

MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size) {
    return headerCall(h, WaveDirection::In, WaveCall::Prepare, hdr, size, &WaveStream::prepare);
}
// Blocks may be added before waveInStart, since submit does not look at whether capture is
// running.
MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* hdr, UINT size) {
    return headerCall(h, WaveDirection::In, WaveCall::Submit, hdr, size, &WaveStream::submit);
}
MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size) {
    return headerCall(h, WaveDirection::In, WaveCall::Unprepare, hdr, size, &WaveStream::unprepare);
}
MMRESULT waveInStart(HWAVEIN h) {
    return withStream(h, WaveDirection::In, WaveCall::Start, [](WaveStream& s) { return s.start(); });
}
// Does not wait for a callback thread, so the WIM_DATA of a partly filled block may still arrive
// after this returns.
MMRESULT waveInStop(HWAVEIN h) {
    return withStream(h, WaveDirection::In, WaveCall::Stop, [](WaveStream& s) { return s.stop(); });
}
// Also ends capture, so waveInStart is needed again before more data is recorded.
MMRESULT waveInReset(HWAVEIN h) {
    return withStream(h, WaveDirection::In, WaveCall::Reset, [](WaveStream& s) { return s.reset(); });
}
MMRESULT waveInClose(HWAVEIN h) { return closeCommon(h, WaveDirection::In); }

MMRESULT waveOutGetErrorText(MMRESULT code, char* text, UINT size) {
    return errorText(code, text, size, TextKind::Wave);
}
MMRESULT waveInGetErrorText(MMRESULT code, char* text, UINT size) {
    return errorText(code, text, size, TextKind::Wave);
}
MMRESULT midiInGetErrorText(MMRESULT code, char* text, UINT size) {
    return errorText(code, text, size, TextKind::Midi);
}
MMRESULT midiOutGetErrorText(MMRESULT code, char* text, UINT size) {
    return errorText(code, text, size, TextKind::Midi);
}

RenderFormat defaultRenderFormat() {
    auto backend = currentWaveBackend();
    // The rate is filled in even on failure, so a caller that ignores the status still gets a
    // usable number.
    if (!backend) return RenderFormat{RenderFormat::NoEnumerator, 44100};
    return backend->defaultRenderFormat();
}

}  // namespace mm
