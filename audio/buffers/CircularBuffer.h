#pragma once

#include <atomic>

#include "audio/buffers/Buffer.h"

// A ring of fixed-size elements over a Buffer, kept by two positions: a read position
// (pbToProcess) and a write position (pbFree). One producer and one consumer: each position has
// a single writer and is read by the other side with an atomic load. The mixer's request rings
// use it; sample rings are SamplesBuffer, which counts frames instead.
class CircularBuffer : public Buffer {
public:
    CircularBuffer(int iFrames, int iBytesPerFrame, int iAlignFrames, int iPreGuardFrames, int iPostGuardFrames);
    ~CircularBuffer() override = default;

    // Both positions to the ring's start.
    void reset();
    int iBytesAvailable() const;

    unsigned char* loadToProcess() const { return pbToProcess.load(std::memory_order_acquire); }
    unsigned char* loadFree() const { return pbFree.load(std::memory_order_acquire); }

    std::atomic<unsigned char*> pbToProcess{nullptr};
    std::atomic<unsigned char*> pbFree{nullptr};
};
