/*
 * Allocates one block of memory and places a ring of fixed-size elements in it, with room for
 * guard copies on both sides. initMemory does this once and sets yInitialised on success;
 * resizing, writing and guard copying do nothing before that. Writes go through writeGuarded,
 * which splits them at the ring's end and refreshes the guards on the way. No read or write
 * position is kept here, so callers pass an address inside the ring.
 */
#include "audio/buffers/Buffer.h"

#include <cstdlib>
#include <cstring>

#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

namespace {
// Extra bytes behind the counted allocation: with no alignment the start is rounded up to a
// multiple of 4, which may take up to 3 bytes from behind the post-guard.
constexpr int kSlackBytes = 4;
}  // namespace

Buffer::Buffer() = default;

Buffer::Buffer(int frames, int bytesPerFrame, int alignFrames, int preGuardFrames, int postGuardFrames)
    : iPreGuardFrames(preGuardFrames < 0 ? 0 : preGuardFrames),
      iPostGuardFrames(postGuardFrames < 0 ? 0 : postGuardFrames),
      iAlignFrames(alignFrames < 0 ? 0 : alignFrames) {
    iPreGuardFramesInUse = iPreGuardFrames;
    iPostGuardFramesInUse = iPostGuardFrames;
    initMemory(frames, bytesPerFrame);
}

Buffer::~Buffer() { std::free(pbMemory); }

// Looks for the power of two equal to the alignment in bytes and builds the mask that clears the
// address bits below it. 16 elements of 2 bytes are 32 bytes: shift 5, mask ~31. Without alignment
// the mask rounds to 4 bytes.
bool Buffer::yComputeAlignmentMask() {
    iAlignMask = ~intptr_t(3);
    iAlignShift = 1;
    if (iAlignFrames == 0) return true;
    int64_t alignBytes = int64_t(iAlignFrames) * iBytesPerFrame;
    for (int shift = 2; shift <= 15; ++shift) {
        if (alignBytes == (int64_t(1) << shift)) {
            iAlignShift = shift;
            iAlignMask = ~((intptr_t(1) << shift) - 1);
            return true;
        }
    }
    NUV_ASSERT(false, "");
    return false;
}

bool Buffer::initMemory(int frames, int bytesPerFrame) {
    NUV_ASSERT(frames >= 1 && bytesPerFrame >= 1, "");
    if (yInitialised) {
        logMessage(2, "Attempt to initialise Buffer more than once ignored!");
        return yInitialised;
    }
    if (frames < 1) frames = 1;
    if (bytesPerFrame < 1) bytesPerFrame = 1;
    int64_t bytes = int64_t(frames) * bytesPerFrame;
    int64_t allocated = int64_t(bytesPerFrame) * (int64_t(frames) + iPostGuardFrames + iAlignFrames + iPreGuardFrames);
    // Set before the size check and the allocation, so both can be non-zero in a buffer without
    // memory; yInitialised tells whether there is any.
    iFrames = frames;
    iBytesPerFrame = bytesPerFrame;
    if (allocated + kSlackBytes > INT32_MAX) {
        logMessage(2, "No room for Buffer of %i bytes!", bytes > INT32_MAX ? INT32_MAX : int(bytes));
        return false;
    }
    iBytes = int(bytes);
    iAllocatedBytes = int(allocated);
    pbMemory = static_cast<unsigned char*>(std::malloc(size_t(iAllocatedBytes) + kSlackBytes));
    if (!pbMemory) {
        logMessage(2, "No room for Buffer of %i bytes!", iBytes);
        return false;
    }
    yComputeAlignmentMask();
    yInitialised = true;
    intptr_t guardEnd = reinterpret_cast<intptr_t>(pbMemory) + intptr_t(iPreGuardFrames) * iBytesPerFrame;
    if (iAlignFrames == 0) guardEnd += 3;  // round up, so the whole pre-guard stays in front
    // Rounding down can cut into the pre-guard, so one whole alignment unit is added back. With
    // 32-byte alignment and a pre-guard ending at address 1000, the mask gives 992 and the start
    // is 1024. The iAlignFrames elements in the allocation cover this shift.
    pbStart = reinterpret_cast<unsigned char*>(guardEnd & iAlignMask) + intptr_t(iAlignFrames) * iBytesPerFrame;
    pbEnd = pbStart + iBytes;
    return true;
}

void Buffer::setPreGuardFramesInUse(int frames) {
    NUV_ASSERT(frames <= iPreGuardFrames, "");
    // More than was allocated would reach in front of the memory: keep what is there.
    iPreGuardFramesInUse = frames < 0 ? 0 : (frames > iPreGuardFrames ? iPreGuardFrames : frames);
}

bool Buffer::resizeFrames(int frames) {
    if (!yInitialised || frames < 1) return false;
    int64_t needed = int64_t(iBytesPerFrame) * (int64_t(iAlignFrames) + iPostGuardFrames + iPreGuardFrames + frames);
    // Guards and alignment are counted too, so the post-guard still fits behind the new end. The
    // guard copies are not refreshed here.
    if (needed > iAllocatedBytes) return false;
    iFrames = frames;
    iBytes = frames * iBytesPerFrame;
    pbEnd = pbStart + iBytes;
    return true;
}

void Buffer::clear() {
    if (pbMemory) std::memset(pbMemory, 0, size_t(iAllocatedBytes) + kSlackBytes);
}

void Buffer::writeGuarded(unsigned char* p, const unsigned char* source, int bytes) {
    if (!yInitialised || bytes <= 0) return;
    const int64_t guardBytes = int64_t(iPostGuardFramesInUse) * iBytesPerFrame;
    int remaining = bytes;
    bool touchedHead = false;
    while (remaining > 0) {
        // Example with 1-byte elements, a ring of 10 and a post-guard of 4: 6 bytes written at
        // offset 8 go as 2 and 4, end at offset 4 and refresh the guard through copyPostGuard.
        // With 5 bytes the write ends at offset 3, so fillPostGuard runs and the pending flag
        // stays set for a later write.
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
        // Also taken when a write ends exactly at pbEnd: the ring's last elements are complete
        // then.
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
}

void Buffer::copyPreGuard() {
    if (!yInitialised || iPreGuardFramesInUse <= 0) return;
    int64_t n = int64_t(iPreGuardFramesInUse) * iBytesPerFrame;
    if (n > iBytes) n = iBytes;
    std::memcpy(pbStart - n, pbEnd - n, size_t(n));
}

void Buffer::copyPostGuard() {
    yPostGuardCopyPending = false;
    fillPostGuard();
}

void Buffer::fillPostGuard() {
    if (!yInitialised || iPostGuardFramesInUse <= 0 || iBytes <= 0) return;
    // A ring shorter than the guard repeats in it, so the guard always continues the ring.
    int64_t n = int64_t(iPostGuardFramesInUse) * iBytesPerFrame;
    for (int64_t done = 0; done < n;) {
        // A ring of 6 bytes with a 16-byte guard is copied as 6, 6 and 4.
        int64_t chunk = n - done < iBytes ? n - done : iBytes;
        std::memcpy(pbEnd + done, pbStart, size_t(chunk));
        done += chunk;
    }
}
