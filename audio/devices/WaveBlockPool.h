#pragma once

#include <atomic>
#include <string>

#include "platform/mmwave/mmwave.h"

// The blocks one wave device keeps queued: up to 32 headers with their zeroed data, allocated
// at open and released at close. iLastResult is the result of the last wave call (written by
// the callback thread for a failed re-queue, read by the main thread).
struct WaveBlockPool {
    static constexpr int kMaxBlocks = 32;

    ~WaveBlockPool() { release(); }

    // count headers of bytes zeroed bytes each; false when memory cannot be had.
    bool allocate(int count, int bytes);
    void release();

    mm::WAVEHDR headers[kMaxBlocks] = {};
    char* data[kMaxBlocks] = {};
    bool prepared[kMaxBlocks] = {};
    int iBlocks = 0;
    std::atomic<mm::MMRESULT> iLastResult{mm::MMSYSERR_NOERROR};
};

// Multimedia error text of a result by kind (0 waveIn, 1 waveOut, 2 midiIn, 3 midiOut); "Can't
// get MM error text" when there is none.
std::string mmErrorText(mm::MMRESULT result, int kind);
// The same text, written to the engine log.
void logMmErrorText(mm::MMRESULT result, int kind);
