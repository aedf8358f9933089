/*
 * Turns audio frames, filter taps, search results or plain floats into the points of a line graph
 * and hands them to the draw node. Each draw looks its source up again, one of the fill steps
 * writes scaled values into the sprite's point buffer, and finishWith replaces the old geometry
 * with a new line. Microphone graphs move the static position that the loudspeaker, cleaned-input
 * and energy graphs then read, so a microphone sprite has to be drawn before those meant to match
 * it. The correlation graph takes its own path: it picks its own window and scale and draws two
 * curves from one buffer.
 */
#include "cc/waves/WaveSprite.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/SoundObject.h"
#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/analysis/FirFilter.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalBase.h"
#include "engine/CCDirector.h"
#include "engine/CCLog.h"
#include "shell/base/NuvAssert.h"

using cocos2d::Color4F;
using cocos2d::Vec2;

int WaveSprite::iMicInputWaveFrameWithinBuffer = 0;
// -1 differs from every count of zero or more, so the first such snapshot is plotted rather than
// taken for one already drawn.
int WaveSprite::iLastEchoOffsetSearchCount = -1;

namespace {

const char kIllegalWaveType[] = "\xCFllegal wave type";
constexpr double kFullScaleSquare = 1073676288.0;  // 32767^2 - 1

// The pointer is borrowed from the sound system and looked up for each call; null at any step of
// the chain gives null.
WaveInDevice* waveIn() {
    SoundObject* sound = SoundObject::getInstance();
    WaveIo* io = sound ? sound->getWaveIo() : nullptr;
    return io ? io->poWaveInDevice.get() : nullptr;
}

WaveOutDevice* waveOut() {
    SoundObject* sound = SoundObject::getInstance();
    WaveIo* io = sound ? sound->getWaveIo() : nullptr;
    return io ? io->poWaveOutDevice.get() : nullptr;
}

// A ring the sprite can read: memory set up and at least one frame.
bool usable(const SamplesBuffer* ring) {
    // The last test checks that the memory really holds iSampleFrames whole frames, since the
    // loops below trust that count. The product is widened before multiplying so that a long ring
    // can't overflow int.
    return ring && ring->yInitialised && ring->pbStart && ring->iSampleFrames > 0 && ring->iChannels > 0 &&
           ring->samplesEnd() - ring->samplesStart() >= static_cast<ptrdiff_t>(ring->iSampleFrames) * ring->iChannels;
}

// Brings any index into 0 to frames - 1. The % operator keeps the sign of its left side, so with
// 100 frames -1 gives -1 and then 99. A length of zero or less gives 0 and avoids a division by
// zero.
int wrapIndex(int64_t index, int frames) {
    if (frames <= 0) return 0;
    int64_t r = index % frames;
    if (r < 0) r += frames;
    return static_cast<int>(r);
}

int64_t atLeast(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

WaveSprite::WaveSprite() : DrawNode(2.0f) {}

WaveSprite::~WaveSprite() = default;

WaveSprite* WaveSprite::create(int waveType, int points, int yOffset, int height, const Color4F& color) {
    if (points < 0 || points > kMaxPoints) {
        cocos2d::log("WaveSprite::create: %d points refused (0 to %d)", points, kMaxPoints);
        return nullptr;
    }
    auto* s = new WaveSprite();
    // The sprite isn't in the autorelease pool yet, so a failed init has to delete it here.
    if (!s->init()) {
        delete s;
        return nullptr;
    }
    s->autorelease();
    s->eWaveType = waveType;
    s->iNoOfPoints = points;
    s->poPoints.assign(static_cast<size_t>(points), Vec2());
    s->iYOffset = yOffset;
    s->iHeight = height;
    s->oColor = color;
    s->yAlignToZeroCrossing = true;
    // Spreads the whole 16-bit range over the height: with a height of 600, a sample of 32767
    // lands about 300 above the y offset and -32768 about 300 below.
    s->ffSampleScale = height / 65535.0;
    s->ffAmplitudeMultiplier = 1.0;
    // Has to follow the wave type, which it reads, and the multiplier of 1.0, which it replaces
    // for the taps graph.
    s->initForWaveType();
    s->iStartIndex = 0;
    s->fValueOffset = 0;
    s->oWinSize = cocos2d::Director::getInstance()->getWinSize();
    return s;
}

WaveSprite* WaveSprite::create(int waveType, const Color4F& color) {
    const cocos2d::Size win = cocos2d::Director::getInstance()->getWinSize();
    const int w = static_cast<int>(win.width);
    const int h = static_cast<int>(win.height);
    return create(waveType, w, h / 2, h, color);
}

// Float-array sprites map to the microphone ring too, which lets them move the shared position
// although they draw no ring data. The taps and correlation types have no ring, so position calls
// on them return the position unchanged.
SamplesBuffer* WaveSprite::currentSourceRing() const {
    WaveInDevice* in = waveIn();
    switch (eWaveType) {
        case eMicInputWave:
        case eEnergyWave:
        case eFloatArrayWave:
            return in && usable(in->poRing.get()) ? in->poRing.get() : nullptr;
        case eWaveOutWave: {
            WaveOutDevice* out = waveOut();
            return out && usable(out->poRing.get()) ? out->poRing.get() : nullptr;
        }
        case eCleanedInputWave:
            return in && usable(in->poCleanedRing.get()) ? in->poCleanedRing.get() : nullptr;
        default:
            return nullptr;
    }
}

void WaveSprite::initForWaveType() {
    // The range test relies on the enum values running without gaps from eMicInputWave to
    // eFloatArrayWave.
    if (eWaveType < eMicInputWave || eWaveType > eFloatArrayWave) {
        nuvAssertFailed(kIllegalWaveType);
        return;
    }
    poSourceRing = currentSourceRing();
    if (eWaveType == eFirTapsWave) {
        WaveInDevice* in = waveIn();
        if (in && in->poFirFilter)
            poData = in->poFirFilter.get();
        else
            cocos2d::log("Missing fir filter in WaveSprite!");
        // Taps are small fractions: 0.05 is drawn 50 units above the y offset. Calling this method
        // again on a taps sprite discards a multiplier set through setAmplitudeMultiplier.
        ffAmplitudeMultiplier = 1000.0;
    }
}

int WaveSprite::displayFromFrameTime(int64_t frameTime) {
    SamplesBuffer* ring = currentSourceRing();
    if (!ring) return iMicInputWaveFrameWithinBuffer;
    // With a ring of 48000 frames, frame time 100000 becomes index 4000.
    iMicInputWaveFrameWithinBuffer = wrapIndex(frameTime, ring->iSampleFrames);
    return iMicInputWaveFrameWithinBuffer;
}

int WaveSprite::scrollRight(int frames) {
    SamplesBuffer* ring = currentSourceRing();
    if (!ring) return iMicInputWaveFrameWithinBuffer;
    // The sum is made in 64 bits so that a large step can't overflow, and a negative step scrolls
    // left, wrapping past the ring's start.
    iMicInputWaveFrameWithinBuffer =
        wrapIndex(static_cast<int64_t>(iMicInputWaveFrameWithinBuffer) + frames, ring->iSampleFrames);
    return iMicInputWaveFrameWithinBuffer;
}

int WaveSprite::setMicInputWaveFrameWithinBuffer(int frame) {
    SamplesBuffer* ring = currentSourceRing();
    if (!ring) return iMicInputWaveFrameWithinBuffer;
    iMicInputWaveFrameWithinBuffer = int(ring->wrap(frame));
    return iMicInputWaveFrameWithinBuffer;
}

void WaveSprite::setSignal(SignalBase* signal) {
    if (signal && eWaveType != eCorrelationPairWave) {
        cocos2d::log("WaveSprite::setSignal: a signal is drawn only by the correlation wave type (this is type %d)",
                     eWaveType);
        return;
    }
    // Followed, not kept: a signal deleted later is never read, nor one made later at its address.
    oSignal = SignalHandle(signal);
}

void WaveSprite::setFloatArray(const float* values, int count) {
    if (!values || count <= 0) {
        oFloatArray.clear();
        return;
    }
    oFloatArray.assign(values, values + count);
}

void WaveSprite::setNoOfPoints(int points) {
    if (points < 0 || points > getPointCapacity()) {
        cocos2d::log("WaveSprite::setNoOfPoints: %d points refused (the sprite holds %d)", points, getPointCapacity());
        return;
    }
    // The buffer keeps the size it got in create, so a reduced count can be raised again up to
    // that size.
    iNoOfPoints = points;
}

// The bound that keeps writes inside poPoints: each fill passes its count through here first.
// Negative counts become 0.
int WaveSprite::clampedPoints(int count) const { return std::max(0, std::min(count, getPointCapacity())); }

int WaveSprite::fillFromRing(const SamplesBuffer* ring, int frame, int count) {
    if (!usable(ring)) return 0;
    int n = clampedPoints(count);
    const ReadableFrames readable = ring->readableFrames();
    if (readable.live) {
        // The latest frame time at the frame index: a window that starts among frames not yet
        // published (or being written) shows nothing, one that runs into them stops there.
        const int64_t first = readable.end - 1 - wrapIndex(readable.end - 1 - frame, ring->iSampleFrames);
        // Example: in a ring of 1000 frames with readable.end 5000, index 900 stands for frame
        // time 4900, so at most 100 points are filled. Index 100 stands for 4100, and if
        // readable.first is 4200 nothing is shown.
        if (first < readable.first) return 0;
        n = static_cast<int>(std::min<int64_t>(n, readable.end - first));
    }
    const int channels = ring->iChannels;
    const int16_t* start = ring->samplesStart();
    // The end is computed from the frame count, not taken from samplesEnd, as the memory may be
    // longer than the frames in use. It lies a whole number of frames from the start, so stepping
    // by channels meets it exactly.
    const int16_t* end = start + static_cast<ptrdiff_t>(ring->iSampleFrames) * channels;
    const int16_t* p = start + static_cast<ptrdiff_t>(wrapIndex(frame, ring->iSampleFrames)) * channels;
    const double scale = ffSampleScale * ffAmplitudeMultiplier;
    for (int i = 0; i < n; ++i) {
        // Plots the first channel of each frame. Unlike the float fill, this one ignores
        // fValueOffset.
        poPoints[static_cast<size_t>(i)] = Vec2(static_cast<float>(i), static_cast<float>(*p * scale + iYOffset));
        p += channels;
        if (p >= end) p = start;
    }
    // Has to stay after the copy loop: announcing the frames as viewed before reading them would
    // lose the ordering between these reads and the writer's next pass over them.
    if (readable.live) ring->publishViewedFrame(readable.end);
    iFilledPoints = std::max(iFilledPoints, n);
    return n;
}

int WaveSprite::alignMicWindow(const SamplesBuffer* ring, int points) {
    // The newest points frames the processing pass has finished with, moved back to the rising
    // zero crossing before them when the search stays among readable frames.
    const ReadableFrames readable = ring->readableFrames();
    if (!readable.live) return iMicInputWaveFrameWithinBuffer;
    // With readable.end 5000 and 800 points the window starts at 4200; if fewer frames are
    // readable, it starts at the oldest of them.
    const int64_t first = atLeast(readable.end - points, readable.first);
    int index = wrapIndex(first, ring->iSampleFrames);
    // Two hundredths of a second plus one frame, 883 frames at 44100 Hz. A window from 4200 is
    // therefore aligned if frames back to 3317 are readable.
    const int64_t searchFrames = 2 * static_cast<int64_t>(ring->iSampleRate / 100) + 1;
    if (yAlignToZeroCrossing && first - searchFrames >= readable.first) {
        const int16_t* p = ring->samplesStart() + static_cast<ptrdiff_t>(index) * ring->iChannels;
        // Starting at a rising crossing gives a steady tone the same phase at each draw, so its
        // graph doesn't jump sideways. The start moves backwards, so the full number of points
        // still fits before readable.end.
        p = ring->findZeroCrossingBackwards(p);
        // The pointer difference counts samples, so dividing by the channels turns it into a frame
        // index.
        index = wrapIndex((p - ring->samplesStart()) / ring->iChannels, ring->iSampleFrames);
    }
    return index;
}

int WaveSprite::fillFromFloats(const float* values, int count) {
    if (!values) return 0;
    const int n = clampedPoints(count);
    for (int i = 0; i < n; ++i) {
        // The offset is added before the multiplier is applied, an order the correlation graph's
        // scaling depends on.
        const float v = values[i] + fValueOffset;
        poPoints[static_cast<size_t>(i)] =
            Vec2(static_cast<float>(i), static_cast<float>(v * ffAmplitudeMultiplier + iYOffset));
    }
    iFilledPoints = std::max(iFilledPoints, n);
    return n;
}

void WaveSprite::copyIntoVec2Buffer(const int16_t* samples) {
    // From a frame of the source ring, wrapping at its end; other memory is not read.
    SamplesBuffer* ring = currentSourceRing();
    if (!samples || !ring) return;
    const int16_t* start = ring->samplesStart();
    const ptrdiff_t offset = samples - start;
    if (offset < 0 || offset >= static_cast<ptrdiff_t>(ring->iSampleFrames) * ring->iChannels) return;
    // A pointer into the middle of a frame is rounded down to that frame: sample offset 5 in a
    // two-channel ring starts at frame 2.
    fillFromRing(ring, static_cast<int>(offset / ring->iChannels), iNoOfPoints);
}

// No length is passed, so the array must hold at least iNoOfPoints values.
void WaveSprite::copyIntoVec2Buffer(const float* values) { fillFromFloats(values, iNoOfPoints); }

bool WaveSprite::drawCorrelationPair(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) {
    SignalBase* signal = oSignal.get();
    if (!signal || !signal->poEchoSearch) return false;
    const EchoOffsetSearch::ResultsSnapshot r = signal->poEchoSearch->resultsSnapshot();
    if (!r.diffSquareds || !r.sumSquareds) return false;
    if (r.searchCount == iLastEchoOffsetSearchCount) {
        finishWith(iNoOfPoints, renderer, transform, flags);
        return true;
    }
    iLastEchoOffsetSearchCount = r.searchCount;
    // The curve with the lower value leads: its index centres the window and its extremes set the
    // vertical scale. A tie goes to the difference curve. The colours follow the curve, not the
    // order: difference red, sum black.
    const bool diffFirst = r.sumValue >= r.diffValue;
    const float* first = diffFirst ? r.diffSquareds : r.sumSquareds;
    const float* second = diffFirst ? r.sumSquareds : r.diffSquareds;
    const int k = diffFirst ? r.diffIndex : r.sumIndex;
    const float width = oWinSize.width;
    // Puts the leading curve's index in mid-window: index 1000 in a window 800 wide starts at lag
    // 600, while index 100 would start at -300 and is held at 0.
    iStartIndex = std::max(k - static_cast<int>(width * 0.5f + 0.5f), 0);
    // Keeps the number of remaining lags from going negative when the index lies beyond the
    // results.
    iStartIndex = std::min(iStartIndex, r.lagCount);
    const int m = clampedPoints(std::min(r.lagCount - iStartIndex, static_cast<int>(width)));
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    for (int j = 0; j < m; ++j) {
        lo = std::min(lo, first[iStartIndex + j]);
        hi = std::max(hi, first[iStartIndex + j]);
    }
    // Together with the multiplier this maps the leading curve onto 100 units above the y offset.
    // With extremes 2 and 6 the offset is -2 and the multiplier 25, so 2 is drawn at 0 and 6 at
    // 100. The other curve uses the same scale and may leave that band.
    fValueOffset = -lo;
    // Equal values (or none) give a flat line at the y offset rather than points at infinity.
    const float range = hi - lo;
    ffAmplitudeMultiplier = (m > 0 && range > 0 && std::isfinite(range)) ? 100.0f / range : 0.0f;
    const Color4F red(1, 0, 0, 0.5f), black(0, 0, 0, 0.5f);
    if (m >= 2) {
        fillFromFloats(first + iStartIndex, m);
        // Both curves pass through the same point buffer, so the first has to be handed over
        // before the second fill overwrites it.
        drawPoly(poPoints.data(), static_cast<unsigned int>(m), false, diffFirst ? red : black);
        fillFromFloats(second + iStartIndex, m);
        drawPoly(poPoints.data(), static_cast<unsigned int>(m), false, diffFirst ? black : red);
    }
    DrawNode::draw(renderer, transform, flags);
    return true;
}

void WaveSprite::finishWith(int points, cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) {
    // Geometry added by drawPoly stays in the node until cleared; without this, each frame's line
    // would pile up on the earlier ones.
    clear();
    const int n = clampedPoints(points);
    // A line needs two points; with fewer, the node is drawn empty.
    if (n >= 2) drawPoly(poPoints.data(), static_cast<unsigned int>(n), false, oColor);
    DrawNode::draw(renderer, transform, flags);
}

void WaveSprite::draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) {
    if (!renderer) return;
    WaveInDevice* in = waveIn();
    int drawn = 0;  // points computed this frame; without a source nothing is drawn
    switch (eWaveType) {
        case eMicInputWave:
        case eCleanedInputWave: {
            SamplesBuffer* ring = currentSourceRing();
            if (!ring) break;
            const int n = clampedPoints(iNoOfPoints);
            // Moves the position for the other sprites as well. The cleaned-input graph leaves it
            // alone and reads its own ring at the same index.
            if (eWaveType == eMicInputWave) iMicInputWaveFrameWithinBuffer = alignMicWindow(ring, n);
            drawn = fillFromRing(ring, iMicInputWaveFrameWithinBuffer, n);
            break;
        }
        case eWaveOutWave: {
            SamplesBuffer* ring = currentSourceRing();
            if (!ring || !in) break;
            const int echo = static_cast<int>(in->iiGetEchoOffsetFramesToUse());
            // Steps back by the echo offset to show the output whose echo falls at the shared
            // position. Position 100 with an offset of 300 in a ring of 1000 frames gives index
            // 800.
            const int d = wrapIndex(static_cast<int64_t>(iMicInputWaveFrameWithinBuffer) - echo, ring->iSampleFrames);
            drawn = fillFromRing(ring, d, iNoOfPoints);
            break;
        }
        case eFirTapsWave: {
            if (!in) break;  // no sound system: nothing to show
            if (!in->poFirFilter) {
                drawn = iNoOfPoints;  // the buffer as it stands
                break;
            }
            FirFilter* filter = in->poFirFilter.get();
            if (poData != filter) poData = filter;  // the device's filter as it is now
            // Overwrites the sprite's own count at each draw, so a value from setNoOfPoints
            // doesn't last on a taps graph while a filter exists.
            iNoOfPoints = clampedPoints(std::min(filter->iGetOrder(), filter->iGetMaxOrder()));
            drawn = fillFromFloats(filter->pfCoefficientsData(), iNoOfPoints);
            break;
        }
        case eFloatArrayWave:
            // Taking the smaller count keeps the fill from reading past a short array; an empty
            // array is passed as null and fills nothing.
            drawn = fillFromFloats(oFloatArray.empty() ? nullptr : oFloatArray.data(),
                                   std::min(iNoOfPoints, static_cast<int>(oFloatArray.size())));
            break;
        case eEnergyWave: {
            NotesFromWave* notes = in ? in->poNotesFromWave.get() : nullptr;
            if (!notes || notes->energyRingFrames() <= 0 || !currentSourceRing()) break;
            int n = clampedPoints(iNoOfPoints);
            // The energy ring has its own length, so the shared index is wrapped again to fit it.
            int entry = wrapIndex(iMicInputWaveFrameWithinBuffer, notes->energyRingFrames());
            const SamplesBuffer* cleaned = notes->getCleanedRing();
            const ReadableFrames readable = cleaned ? cleaned->readableFrames() : ReadableFrames();
            if (readable.live) {
                // The entries the processing pass has published, as for the rings: from the
                // latest frame time at the shared index, up to the newest published entry.
                const int64_t first = readable.end - 1 - wrapIndex(readable.end - 1 - entry, notes->energyRingFrames());
                n = first < readable.first ? 0 : static_cast<int>(std::min<int64_t>(n, readable.end - first));
            }
            for (int i = 0; i < n; ++i) {
                // Negative energies count as 0, which keeps the square root from yielding NaN.
                const double v = std::max(0, static_cast<int>(notes->energyAtIndex(entry)));
                // Energy is a squared amplitude, so the root brings it back to a linear share of
                // full scale: 268419072, a quarter of kFullScaleSquare, gives 0.5 and thus 300 at
                // a height of 600.
                const float e = static_cast<float>(std::sqrt(v / kFullScaleSquare) * iHeight);
                poPoints[static_cast<size_t>(i)] = Vec2(
                    static_cast<float>(i), static_cast<float>((e + fValueOffset) * ffAmplitudeMultiplier + iYOffset));
                if (++entry >= notes->energyRingFrames()) entry = 0;
            }
            iFilledPoints = std::max(iFilledPoints, n);
            drawn = n;
            break;
        }
        case eCorrelationPairWave:
            // This type submits its own geometry, so it returns without reaching finishWith. When
            // there are no results, clearing removes the curves of an earlier search.
            if (!drawCorrelationPair(renderer, transform, flags)) clear();
            return;
        default:
            nuvAssertFailed(kIllegalWaveType);
            drawn = iNoOfPoints;
            break;
    }
    // Reached with 0 when a source was missing, which clears the previous graph instead of leaving
    // it on screen.
    finishWith(drawn, renderer, transform, flags);
}
