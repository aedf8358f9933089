/*
 * Starts and measures a ring kept by two raw addresses; equal addresses count as empty.
 */
#include "audio/buffers/CircularBuffer.h"

CircularBuffer::CircularBuffer(int frames, int bytesPerFrame, int alignFrames, int preGuardFrames, int postGuardFrames)
    : Buffer(frames, bytesPerFrame, alignFrames, preGuardFrames, postGuardFrames) {
    reset();
}

void CircularBuffer::reset() {
    pbToProcess.store(pbStart, std::memory_order_release);
    pbFree.store(pbStart, std::memory_order_release);
}

int CircularBuffer::iBytesAvailable() const {
    const unsigned char* freePos = loadFree();
    const unsigned char* readPos = loadToProcess();
    if (freePos >= readPos) return int(freePos - readPos);
    // The write position has wrapped: in 100 bytes, read at 80 and write at 20 leave 40.
    return int(freePos + iBytes - readPos);
}
