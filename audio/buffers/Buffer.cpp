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
    pbStart = reinterpret_cast<unsigned char*>(guardEnd & iAlignMask) + intptr_t(iAlignFrames) * iBytesPerFrame;
    pbEnd = pbStart + iBytes;
    resetPointers();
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
    if (needed > iAllocatedBytes) return false;
    iFrames = frames;
    iBytes = frames * iBytesPerFrame;
    pbEnd = pbStart + iBytes;
    resetPointers();
    return true;
}

void Buffer::clear() {
    if (pbMemory) std::memset(pbMemory, 0, size_t(iAllocatedBytes) + kSlackBytes);
}

void Buffer::resetPointers() {
    pbToProcess.store(pbStart, std::memory_order_release);
    pbFree.store(pbStart, std::memory_order_release);
}
