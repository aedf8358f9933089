#pragma once

#include <atomic>
#include <cstdint>

#include "shell/base/MyBaseObject.h"

// Aligned element memory with guard space in front of and behind the ring proper. One "frame"
// of a Buffer is one element of iBytesPerFrame bytes; guards and alignment count elements.
//
// The read and write positions are shared between threads (one writer each): they are atomics,
// read with load() and written with store(). The start, end and sizes are fixed once set up.
class Buffer : public MyBaseObject {
public:
    // A buffer with no memory. A Buffer always owns the memory it allocates and frees it once, in
    // its destructor; it cannot be copied, so no other object ever frees it.
    Buffer();
    Buffer(int iFrames, int iBytesPerFrame, int iAlignFrames, int iPreGuardFrames, int iPostGuardFrames);
    ~Buffer() override;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    bool initMemory(int frames, int bytesPerFrame);
    bool yComputeAlignmentMask();
    void setPreGuardFramesInUse(int frames);
    // Shrinks or regrows the ring inside the first allocation; both positions go to pbStart.
    bool resizeFrames(int frames);
    void clear();
    void resetPointers();

    unsigned char* loadToProcess() const { return pbToProcess.load(std::memory_order_acquire); }
    unsigned char* loadFree() const { return pbFree.load(std::memory_order_acquire); }

    int iFrames = 0;
    int iBytesPerFrame = 0;
    int iBytes = 0;
    int iAllocatedBytes = 0;
    unsigned char* pbMemory = nullptr;
    int iPreGuardFrames = 0;
    int iPostGuardFrames = 0;
    int iPreGuardFramesInUse = 0;
    int iPostGuardFramesInUse = 0;
    int iAlignFrames = 0;
    int iAlignShift = 1;
    intptr_t iAlignMask = ~intptr_t(3);
    bool yInitialised = false;
    unsigned char* pbStart = nullptr;
    std::atomic<unsigned char*> pbToProcess{nullptr};
    std::atomic<unsigned char*> pbFree{nullptr};
    unsigned char* pbEnd = nullptr;
};
