#pragma once

#include <cstdint>

#include "shell/base/MyBaseObject.h"

// Aligned element memory with guard space in front of and behind the ring proper: the storage
// of a ring, which keeps no position in it. One "frame" of a Buffer is one element of
// iBytesPerFrame bytes; guards and alignment count elements. The start, end and sizes are fixed
// once set up.
//
// The guard space holds copies of the ring's ends so that a window across the end reads as one
// run: the pre-guard in use holds the ring's last elements, the post-guard in use its first.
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
    // Shrinks or regrows the ring inside the first allocation.
    bool resizeFrames(int frames);
    void clear();

    // Copies bytes bytes from source to the ring from p on, with wrap, and keeps the guard copies
    // current: a copy that reaches the ring's end refreshes the pre-guard, and one that touches the
    // ring's first elements refreshes the post-guard (at once, or when a later copy passes them).
    void writeGuarded(unsigned char* p, const unsigned char* source, int bytes);
    void copyPreGuard();
    void copyPostGuard();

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
    unsigned char* pbEnd = nullptr;
    bool yPostGuardCopyPending = false;

private:
    void fillPostGuard();
};
