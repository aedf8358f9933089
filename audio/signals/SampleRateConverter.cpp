/*
 * Turns blocks of 16-bit mono or stereo samples into stereo frames at another rate by linear
 * interpolation. A source is set once and later blocks are appended, while the current source
 * frame and the destination count carry over so that block edges stay continuous. Output is either
 * pulled frame by frame or written a block at a time; stereo at an unchanged rate is copied
 * straight through. Source samples are read in place, so a block has to stay valid until it is
 * used up.
 */
#include "audio/signals/SampleRateConverter.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/CCLog.h"

namespace {

inline int16_t saturate16(double v) {
    return v >= 32767.0 ? int16_t(32767) : v <= -32768.0 ? int16_t(-32768) : int16_t(v);
}

inline uint32_t pack(int16_t left, int16_t right) {
    return uint32_t(uint16_t(left)) | (uint32_t(uint16_t(right)) << 16);
}

}  // namespace

SampleRateConverter::SampleRateConverter() { reset(); }

// Mono still needs conversion at equal rates, because its one channel has to be duplicated. From
// 44100 to 48000, each destination frame advances 0.91875 source frames.
void SampleRateConverter::init(bool stereoSource, int sourceRate, int destRate) {
    yStereoSource = stereoSource;
    iSourceChannels = stereoSource ? 2 : 1;
    iSourceBytesPerFrame = 2 * iSourceChannels;
    // A rate of 0 or less has no meaning; it is taken as the other rate so that no ratio is
    // infinite (the file factories refuse such sources before they get here).
    iSourceRate = sourceRate > 0 ? sourceRate : (destRate > 0 ? destRate : 44100);
    iDestRate = destRate > 0 ? destRate : iSourceRate;
    iDestChannels = 2;
    ffSourcePerDest = double(iSourceRate) / double(iDestRate);
    ffDestPerSource = double(iDestRate) / double(iSourceRate);
    yConvert = !(iDestRate == iSourceRate && stereoSource);
    reset();
}

void SampleRateConverter::reset() {
    // Counting starts at -1 because the index is raised before a frame is produced, which makes
    // the first one frame 0.
    iDestFrame = -1;
    ffNextSourcePosInDest = 0.0;
    // The destination limit is cleared too, so setMaxDestFrames has to follow init or setSource
    // before convertPacket can write anything.
    iSourceFrame = iSourceEnd = iMaxDestFrames = 0;
    iPacketFrames = 0;
    iSourceBase = 0;
    iCurrentLeft = iCurrentRight = 0;
    ffSlopeLeft = ffSlopeRight = 0.0;
    yHaveCurrent = false;
    yCutLogged = false;
}

void SampleRateConverter::setSource(const int16_t* samples, int frames, int startFrame) {
    reset();
    if (frames < 0) frames = 0;
    if (startFrame < 0 || startFrame > frames) startFrame = 0;
    iSourceFrame = startFrame;
    // Positions are measured from this base, so destination frame 0 falls exactly on the start
    // frame even when earlier samples are skipped.
    iSourceBase = startFrame;
    iPacketFrames = iSourceEnd = frames;
    psSource = samples ? samples + ptrdiff_t(startFrame) * iSourceChannels : nullptr;
    ffNextSourcePosInDest = 0.0;
}

// The last frame taken from the previous block stays current, so the first slope here runs across
// the block edge. Frames not yet read from the previous block are skipped.
void SampleRateConverter::appendPacket(const int16_t* samples, int frames) {
    if (frames < 0 || !samples) frames = 0;
    iSourceFrame = iSourceEnd;
    iSourceEnd += frames;
    iPacketFrames = frames;
    psSource = samples;
}

int SampleRateConverter::setMaxDestFrames(int sourceFrames) {
    if (sourceFrames < 0) sourceFrames = 0;
    if (iSourceRate == iDestRate) {
        iMaxDestFrames = sourceFrames;
    } else {
        // The fraction is dropped: 1000 source frames from 44100 to 48000 give 1088. The clamp
        // keeps the cast within 32 bits.
        const double n = std::trunc(double(sourceFrames) * ffDestPerSource);
        iMaxDestFrames = n >= 2147483647.0 ? 2147483647 : int32_t(n);
    }
    return iMaxDestFrames;
}

int SampleRateConverter::setMaxDestFramesFromBytes(int bytes) { return setMaxDestFrames(bytes / iSourceBytesPerFrame); }

// Needs a readable frame at psSource. Afterwards iSourceFrame is one past the current frame, and
// psSource points at the frame the next slope ends on.
void SampleRateConverter::takeSourceFrame() {
    iCurrentLeft = psSource[0];
    iCurrentRight = yStereoSource ? psSource[1] : psSource[0];
    psSource += iSourceChannels;
    iSourceFrame += 1;
    ffNextSourcePosInDest = double(iSourceFrame - iSourceBase) * ffDestPerSource;
    yHaveCurrent = true;
}

// Reads the frame after the current one, so callers first check that iSourceFrame is below
// iSourceEnd.
void SampleRateConverter::formSlope() {
    ffSlopeLeft = double(psSource[0]) - iCurrentLeft;
    ffSlopeRight = double(yStereoSource ? psSource[1] : psSource[0]) - iCurrentRight;
}

uint32_t SampleRateConverter::produceFrame() {
    iDestFrame += 1;
    // The fraction is measured from the current source frame, the same frame the due test
    // counted from, so a ratio that is not exact in binary can never pick the wrong interval.
    const double pos = double(iDestFrame) * ffSourcePerDest;
    // When doubling the rate between samples 0 and 100, destination frame 1 is at 0.5 with source
    // frame 0 current, so the fraction is 0.5 and the result 50.
    double frac = pos - double(iSourceFrame - 1 - iSourceBase);
    if (frac < 0.0) frac = 0.0;
    if (frac >= 1.0) frac = std::nextafter(1.0, 0.0);
    const int16_t left = saturate16(double(iCurrentLeft) + std::trunc(ffSlopeLeft * frac));
    const int16_t right = yStereoSource ? saturate16(double(iCurrentRight) + std::trunc(ffSlopeRight * frac)) : left;
    return pack(left, right);
}

int SampleRateConverter::convertPacket() {
    if (!psSource || !psDest) return 0;
    if (!yConvert) {
        int n = iPacketFrames;
        // iDestFrame is the last index written: with a limit of 1000 and index 899, there is room
        // for 100 frames.
        const int room = iMaxDestFrames - (iDestFrame + 1);
        if (n > room) {
            cocos2d::log("Frames from packet exceeded iMaxDestFrames!!");
            n = room > 0 ? room : 0;
        }
        if (n > 0) {
            std::memcpy(psDest, psSource, size_t(n) * 4);
            psDest += 2 * n;
            psSource += 2 * n;
            iDestFrame += n;
            iSourceFrame += n;
        }
        return n;
    }
    int produced = 0;
    bool cut = false;
    while (iSourceFrame < iSourceEnd) {
        // Finish the interval that ends at this source frame, then take it.
        if (yHaveCurrent) {
            // One slope serves every destination frame in this interval, since neither end changes
            // until the next source frame is taken.
            formSlope();
            while (destFrameDue()) {
                if (iDestFrame + 1 >= iMaxDestFrames) {
                    cut = true;
                    break;
                }
                const uint32_t v = produceFrame();
                std::memcpy(psDest, &v, 4);
                psDest += 2;
                ++produced;
            }
            if (cut) break;
        }
        takeSourceFrame();
    }
    if (cut) {
        if (!yCutLogged) cocos2d::log("Frames from packet exceeded iMaxDestFrames!!");
        yCutLogged = true;
        // The rest of the block has no room: skip it so the next block continues in time.
        const int rest = iSourceEnd - iSourceFrame;
        if (rest > 0) {
            // Jumps to the block's last frame and takes it as current. With 40 of 100 frames
            // consumed, 59 are skipped and the final one is kept for the next slope.
            psSource += ptrdiff_t(rest - 1) * iSourceChannels;
            iSourceFrame = iSourceEnd - 1;
            takeSourceFrame();
        }
    }
    return produced;
}

// Lends a pointer into the source block instead of copying, and advances the counts as if the
// frames had been output. Returns 0 when conversion is needed or the block is used up, leaving
// *frames untouched.
int SampleRateConverter::takeUnconvertedFrames(const int16_t** frames, int n) {
    if (yConvert || !psSource) return 0;
    const int left = iSourceEnd - iSourceFrame;
    const int m = n < left ? n : left;
    if (m <= 0) return 0;
    *frames = psSource;
    psSource += 2 * m;
    iDestFrame += m;
    iSourceFrame += m;
    return m;
}

// False means the block cannot supply another frame and appendPacket is needed; *out is then
// unchanged.
bool SampleRateConverter::yGetNextDestFrame(uint32_t* out) {
    if (!psSource || iSourceFrame >= iSourceEnd) return false;
    if (!yConvert) {
        std::memcpy(out, psSource, 4);
        psSource += 2;
        iDestFrame += 1;
        iSourceFrame += 1;
        return true;
    }
    for (;;) {
        if (yHaveCurrent && destFrameDue()) {
            formSlope();
            *out = produceFrame();
            return true;
        }
        takeSourceFrame();
        // The block's last frame has no successor yet, so it stays current until the next block
        // arrives. A first block of one frame therefore yields nothing by itself.
        if (iSourceFrame >= iSourceEnd) return false;
    }
}
