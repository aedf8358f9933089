#pragma once

#include <atomic>
#include <cstdint>

#include "audio/buffers/Buffer.h"

// A ring over a Buffer: a read position (pbToProcess), a write position (pbFree) and the
// capture side's write position (pbFreeLive). The guard space holds copies of the ring's ends
// so that a window across the end reads as one run: the pre-guard in use holds the ring's last
// elements, the post-guard in use its first elements.
//
// One producer and one consumer per pointer pair; every position has a single writer thread
// and is read by others with an atomic load.
class CircularBuffer : public Buffer {
public:
    CircularBuffer();
    CircularBuffer(int iFrames, int iBytesPerFrame, int iAlignFrames, int iPreGuardFrames, int iPostGuardFrames);
    ~CircularBuffer() override = default;

    void reset();
    int iBytesAvailable() const;
    unsigned char* advanceWriteBytes(int64_t bytes);
    unsigned char* advanceReadBytes(int64_t bytes);
    unsigned char* pWrapPointer(unsigned char* p) const;
    unsigned char* pbComputeRelativePtr(unsigned char* p, int64_t offset) const;
    // One element forward; true when it wrapped to pbStart.
    bool yAdvancePointer(unsigned char*& p) const;

    // Stores one element (iBytesPerFrame bytes from element) at pbFree and advances it.
    void writeElement(const void* element);
    // The 16-bit form for sample rings.
    void writeSample(int16_t sample) { writeElement(&sample); }

    // Guarded write at pbFree. Always true.
    bool yWriteBytes(const void* source, int bytes);
    // The same copy with wrap and no guard refresh. Always true.
    bool yWriteBytesNoGuards(const void* source, int bytes);
    // Guarded write at pbFreeLive, which is left where it was (the caller advances it). True
    // when the unread bytes plus this block reach the ring's size (overflow).
    bool yWriteAtLive(const void* source, int bytes);
    bool yReadBytes(void* destination, int bytes, bool yKeepReadPosition, bool yOnlyIfAvailable = false);
    // Moves every available byte of source into this ring; returns the elements copied.
    int iTransferAllFrom(CircularBuffer& source);

    void copyPreGuard();
    void copyPostGuard();

    unsigned char* loadFreeLive() const { return pbFreeLive.load(std::memory_order_acquire); }

    int iWrapCount = 0;
    bool yPostGuardCopyPending = false;
    std::atomic<unsigned char*> pbFreeLive{nullptr};

protected:
    // The guarded copy at position pos (advanced with wrap).
    void writeGuarded(unsigned char*& pos, const unsigned char* source, int bytes);
    void refreshPostGuardIfDue(const unsigned char* pos);
    void fillPostGuard();
};
