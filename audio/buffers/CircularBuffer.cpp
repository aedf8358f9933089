#include "audio/buffers/CircularBuffer.h"

#include <cstring>

#include "shell/base/NuvAssert.h"

CircularBuffer::CircularBuffer() = default;

CircularBuffer::CircularBuffer(int frames, int bytesPerFrame, int alignFrames, int preGuardFrames, int postGuardFrames)
    : Buffer(frames, bytesPerFrame, alignFrames, preGuardFrames, postGuardFrames) {
    yPostGuardCopyPending = false;
    reset();
}

void CircularBuffer::reset() {
    resetPointers();
    iWrapCount = 0;
    pbFreeLive.store(loadFree(), std::memory_order_release);
}

int CircularBuffer::iBytesAvailable() const {
    const unsigned char* freePos = loadFree();
    const unsigned char* readPos = loadToProcess();
    if (freePos >= readPos) return int(freePos - readPos);
    return int(freePos + iBytes - readPos);
}

unsigned char* CircularBuffer::pWrapPointer(unsigned char* p) const {
    if (iBytes <= 0) return p;
    while (p >= pbEnd) p -= iBytes;
    while (p < pbStart) p += iBytes;
    return p;
}

unsigned char* CircularBuffer::advanceWriteBytes(int64_t bytes) {
    unsigned char* p = pbComputeRelativePtr(loadFree(), bytes);
    pbFree.store(p, std::memory_order_release);
    return p;
}

unsigned char* CircularBuffer::advanceReadBytes(int64_t bytes) {
    unsigned char* p = pbComputeRelativePtr(loadToProcess(), bytes);
    pbToProcess.store(p, std::memory_order_release);
    return p;
}

unsigned char* CircularBuffer::pbComputeRelativePtr(unsigned char* p, int64_t offset) const {
    if (iBytes <= 0 || !pbStart) return p;
    // Offsets in 64 bits from pbStart; whole ring lengths are taken off first, so no offset
    // overflows the sum.
    int64_t rel = int64_t(p - pbStart) + offset % iBytes;
    rel %= iBytes;
    if (rel < 0) rel += iBytes;
    unsigned char* result = pbStart + rel;
    NUV_ASSERT(result >= pbStart && result < pbEnd, "pbComputeRelativePtr problem");
    return result;
}

bool CircularBuffer::yAdvancePointer(unsigned char*& p) const {
    p += iBytesPerFrame;
    if (p >= pbEnd) {
        p = pbStart;
        return true;
    }
    return false;
}

void CircularBuffer::refreshPostGuardIfDue(const unsigned char* pos) {
    if (iPostGuardFramesInUse <= 0) return;
    int64_t guardBytes = int64_t(iPostGuardFramesInUse) * iBytesPerFrame;
    if (yPostGuardCopyPending && pos - pbStart >= guardBytes) copyPostGuard();
}

void CircularBuffer::writeElement(const void* element) {
    if (!yInitialised) return;
    unsigned char* p = loadFree();
    std::memcpy(p, element, size_t(iBytesPerFrame));
    // An element among the first guard elements changed: its copy follows at once, so that a
    // window read right after a wrap never sees a stale copy.
    int64_t offset = p - pbStart;
    if (offset < int64_t(iPostGuardFramesInUse) * iBytesPerFrame) {
        if (iBytes >= int64_t(iPostGuardFramesInUse) * iBytesPerFrame)
            std::memcpy(pbEnd + offset, element, size_t(iBytesPerFrame));
        else
            fillPostGuard();
    }
    if (yAdvancePointer(p)) {
        ++iWrapCount;
        copyPreGuard();
        yPostGuardCopyPending = iPostGuardFramesInUse > 0;
    } else {
        refreshPostGuardIfDue(p);
    }
    pbFree.store(p, std::memory_order_release);
}

void CircularBuffer::writeGuarded(unsigned char*& pos, const unsigned char* source, int bytes) {
    if (!yInitialised || bytes <= 0) return;
    const int64_t guardBytes = int64_t(iPostGuardFramesInUse) * iBytesPerFrame;
    unsigned char* p = pos;
    int remaining = bytes;
    bool touchedHead = false;
    while (remaining > 0) {
        int room = int(pbEnd - p);
        int chunk = remaining;
        if (remaining >= room) {
            chunk = room;
        } else if (iPostGuardFramesInUse > 0) {
            yPostGuardCopyPending = true;
        }
        if (p - pbStart < guardBytes) touchedHead = true;
        std::memcpy(p, source, size_t(chunk));
        source += chunk;
        remaining -= chunk;
        p += chunk;
        if (p >= pbEnd) {
            p = pbStart;
            if (iPreGuardFramesInUse > 0) copyPreGuard();
        }
    }
    if (yPostGuardCopyPending && p - pbStart >= guardBytes) {
        copyPostGuard();
    } else if (touchedHead && guardBytes > 0) {
        // The write ended inside the first guard elements: refresh their copies now instead
        // of leaving stale copies until a later write passes them.
        fillPostGuard();
    }
    pos = p;
}

bool CircularBuffer::yWriteBytes(const void* source, int bytes) {
    unsigned char* p = loadFree();
    writeGuarded(p, static_cast<const unsigned char*>(source), bytes);
    pbFree.store(p, std::memory_order_release);
    return true;
}

bool CircularBuffer::yWriteBytesNoGuards(const void* source, int bytes) {
    if (!yInitialised || bytes <= 0) return true;
    const unsigned char* src = static_cast<const unsigned char*>(source);
    unsigned char* p = loadFree();
    while (bytes > 0) {
        int room = int(pbEnd - p);
        int chunk = bytes < room ? bytes : room;
        std::memcpy(p, src, size_t(chunk));
        src += chunk;
        bytes -= chunk;
        p += chunk;
        if (p >= pbEnd) p = pbStart;
    }
    pbFree.store(p, std::memory_order_release);
    return true;
}

bool CircularBuffer::yWriteAtLive(const void* source, int bytes) {
    unsigned char* live = loadFreeLive();
    NUV_ASSERT(live != nullptr, "pbFreeLive");
    if (!live) return false;
    bool overflow = int64_t(iBytesAvailable()) + bytes >= iBytes;
    unsigned char* p = live;
    writeGuarded(p, static_cast<const unsigned char*>(source), bytes);
    return overflow;
}

bool CircularBuffer::yReadBytes(void* destination, int bytes, bool yKeepReadPosition, bool yOnlyIfAvailable) {
    if (!yInitialised || bytes <= 0) return bytes == 0;
    if (yOnlyIfAvailable && iBytesAvailable() < bytes) return false;
    unsigned char* dst = static_cast<unsigned char*>(destination);
    unsigned char* p = loadToProcess();
    int remaining = bytes;
    while (remaining > 0) {
        int room = int(pbEnd - p);
        int chunk = remaining < room ? remaining : room;
        std::memcpy(dst, p, size_t(chunk));
        dst += chunk;
        remaining -= chunk;
        p += chunk;
        if (p >= pbEnd) p = pbStart;
    }
    if (!yKeepReadPosition) pbToProcess.store(p, std::memory_order_release);
    return true;
}

int CircularBuffer::iTransferAllFrom(CircularBuffer& source) {
    if (!source.yInitialised || !yInitialised || iBytesPerFrame <= 0) return 0;
    unsigned char* readPos = source.loadToProcess();
    unsigned char* freePos = source.loadFree();
    int copied = 0;
    if (freePos >= readPos) {
        int n = int(freePos - readPos);
        yWriteBytes(readPos, n);
        copied = n;
    } else {
        int first = int(source.pbEnd - readPos);
        int second = int(freePos - source.pbStart);
        yWriteBytes(readPos, first);
        yWriteBytes(source.pbStart, second);
        copied = first + second;
    }
    source.pbToProcess.store(source.pbComputeRelativePtr(readPos, copied), std::memory_order_release);
    return copied / iBytesPerFrame;
}

void CircularBuffer::copyPreGuard() {
    if (!yInitialised || iPreGuardFramesInUse <= 0) return;
    int64_t n = int64_t(iPreGuardFramesInUse) * iBytesPerFrame;
    if (n > iBytes) n = iBytes;
    std::memcpy(pbStart - n, pbEnd - n, size_t(n));
}

void CircularBuffer::copyPostGuard() {
    yPostGuardCopyPending = false;
    fillPostGuard();
}

void CircularBuffer::fillPostGuard() {
    if (!yInitialised || iPostGuardFramesInUse <= 0 || iBytes <= 0) return;
    // A ring shorter than the guard repeats in it, so the guard always continues the ring.
    int64_t n = int64_t(iPostGuardFramesInUse) * iBytesPerFrame;
    for (int64_t done = 0; done < n;) {
        int64_t chunk = n - done < iBytes ? n - done : iBytes;
        std::memcpy(pbEnd + done, pbStart, size_t(chunk));
        done += chunk;
    }
}
