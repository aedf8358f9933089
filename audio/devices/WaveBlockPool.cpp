/*
 * Allocates and frees the queued blocks of a wave device and turns multimedia results into
 * readable text. A failed allocation leaves the pool empty, not half filled.
 */
#include "audio/devices/WaveBlockPool.h"

#include <cstdlib>

#include "engine/CCLog.h"

bool WaveBlockPool::allocate(int count, int bytes) {
    // Earlier blocks are freed before the arguments are checked, so a refused call also empties
    // the pool.
    release();
    if (count < 1 || count > kMaxBlocks || bytes <= 0) return false;
    for (int i = 0; i < count; ++i) {
        data[i] = static_cast<char*>(std::calloc(size_t(bytes), 1));
        if (!data[i]) {
            release();
            return false;
        }
        headers[i] = mm::WAVEHDR{};
        headers[i].lpData = data[i];
        headers[i].dwBufferLength = mm::DWORD(bytes);
        prepared[i] = false;
        iBlocks = i + 1;
    }
    return true;
}

void WaveBlockPool::release() {
    // Walks every slot, not just iBlocks: free accepts null, so this works after a partial
    // allocation and when repeated. The prepared flags are merely dropped; headers must be
    // unprepared before this.
    for (int i = 0; i < kMaxBlocks; ++i) {
        std::free(data[i]);
        data[i] = nullptr;
        headers[i] = mm::WAVEHDR{};
        prepared[i] = false;
    }
    iBlocks = 0;
}

std::string mmErrorText(mm::MMRESULT result, int kind) {
    char text[mm::MAXERRORLENGTH] = {0};
    mm::MMRESULT r = mm::MMSYSERR_BADERRNUM;
    switch (kind) {
        case 0:
            r = mm::waveInGetErrorText(result, text, sizeof text);
            break;
        case 1:
            r = mm::waveOutGetErrorText(result, text, sizeof text);
            break;
        case 2:
            r = mm::midiInGetErrorText(result, text, sizeof text);
            break;
        case 3:
            r = mm::midiOutGetErrorText(result, text, sizeof text);
            break;
        // An unknown kind keeps r at MMSYSERR_BADERRNUM and so yields the fallback text.
        default:
            break;
    }
    return r == mm::MMSYSERR_NOERROR ? std::string(text) : std::string("Can't get MM error text");
}

void logMmErrorText(mm::MMRESULT result, int kind) { cocos2d::log("%s", mmErrorText(result, kind).c_str()); }
