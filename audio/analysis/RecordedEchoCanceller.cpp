/*
 * Removes echo from captured audio and writes the result to a mono ring at the same frame times.
 * One path subtracts a chosen recording, repeated with a gap from a scheduled start; a recording
 * has to be created and then selected before it does anything. The other path subtracts a delayed
 * and scaled echo track, and adapts the delay and gain block by block by keeping whichever of four
 * candidates leaves the least energy. Both paths start at the capture ring's read position. oMutex
 * guards the shared state, and methods that move that position first take the processing lock when
 * one is set.
 */
#include "audio/analysis/RecordedEchoCanceller.h"

#include <cmath>
#include <cstring>

#include "audio/buffers/SamplesBuffer.h"
#include "engine/CCLog.h"
#include "shell/base/Logging.h"

namespace {
int16_t saturate(double v) {
    // The negated comparison also catches NaN, which fails every ordering test; it becomes 0
    // rather than reaching the undefined conversion to int.
    if (!(v > -32768.0)) return v != v ? 0 : -32768;
    if (v >= 32767.0) return 32767;
    return int16_t(int(v));  // toward zero
}
// The difference of two 16-bit samples can reach 65535 either way, for example 32767 - (-32768),
// so it is clamped instead of being allowed to wrap.
int16_t saturate(int v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The left (first) sample of frame index of a ring.
inline int16_t frameSample(const SamplesBuffer& ring, int64_t index) {
    int64_t frames = ring.iSampleFrames;
    // The remainder keeps the sign of the index, so index -1 in a ring of 1000 frames gives -1
    // here and 999 after the correction. The tracking path relies on this when a delay reaches
    // back past index 0.
    index %= frames;
    if (index < 0) index += frames;
    return ring.samplesStart()[index * ring.iChannels];
}

}  // namespace

RecordedEchoCanceller::RecordedEchoCanceller(std::atomic<int>* offsetFrames, SamplesBuffer* micRing,
                                             SamplesBuffer* cleanedRing)
    : poOffsetFrames(offsetFrames ? offsetFrames : &iOwnOffsetFrames),
      poMicSamples(micRing),
      poCleanedSamples(cleanedRing) {
    // Equal lengths make one frame time fall on the same index in both rings, and the cleaned ring
    // has to be mono because the blocks written to it hold one sample per frame. The other methods
    // that touch the rings test yValid first, as the pointers may be null when it is false.
    yValid = micRing && cleanedRing && micRing->yInitialised && cleanedRing->yInitialised &&
             micRing->iSampleFrames > 0 && cleanedRing->iSampleFrames == micRing->iSampleFrames &&
             !cleanedRing->yStereo;
    if (!yValid) {
        cocos2d::log("RecordedEchoCanceller needs a capture ring and a mono cleaned ring of the same length");
        return;
    }
    poEchoTrack.reset(new SamplesBuffer(micRing->iSampleFrames, false, micRing->iSampleRate, 0));
    poEchoTrack->clear();
}

// Scripts' handles to the canceller (the wave-in device's goes with its device) see it gone.
RecordedEchoCanceller::~RecordedEchoCanceller() { oLifetime.end(); }

// Null switches back to the internal track and is accepted even when the canceller is not valid.
// Any other source is kept as a plain pointer, so it has to stay alive until it is replaced.
bool RecordedEchoCanceller::setEchoTrackSource(SamplesBuffer* source) {
    std::lock_guard<std::mutex> lock(oMutex);
    if (source && (!yValid || !source->yInitialised || source->iSampleFrames != poMicSamples->iSampleFrames)) {
        cocos2d::log("Echo track source refused: its frame count differs from the capture ring's");
        return false;
    }
    poEchoTrackSource = source;
    return true;
}

int RecordedEchoCanceller::recordingCount() const {
    std::lock_guard<std::mutex> lock(oMutex);
    return int(oRecordings.size());
}

int RecordedEchoCanceller::selectedRecordingIndex() const {
    std::lock_guard<std::mutex> lock(oMutex);
    return iSelected;
}

// Copies the first channel of a stretch of the capture ring into a new mono recording. The list
// owns the buffer: the returned pointer survives later additions, since only the owning pointers
// move, but it dangles after clearRecordings(). The new recording is not selected here.
SamplesBuffer* RecordedEchoCanceller::createEchoRecordingFromMicInput(int64_t frameTime, int frames, int repeatFrames) {
    if (!yValid) return nullptr;
    const SamplesBuffer& mic = *poMicSamples;
    const int ringFrames = mic.iSampleFrames;
    if (frames < 1 || frames > ringFrames) {
        cocos2d::log("Echo recording of %i frames refused (1 to %i)", frames, ringFrames);
        return nullptr;
    }
    if (repeatFrames < frames) {
        cocos2d::log("Echo recording refused: repeat of %i frames is shorter than the recording (%i)", repeatFrames,
                     frames);
        return nullptr;
    }
    const int64_t captured = mic.iiFreeFrameLive.load(std::memory_order_acquire);
    // The stretch must be fully captured and not yet overwritten. With a ring of 1000 frames and
    // 1500 captured, a recording of 300 frames may start anywhere from 500 to 1200.
    if (frameTime < 0 || frameTime + frames > captured || frameTime < captured - ringFrames) {
        cocos2d::log("Echo recording refused: frames %lld to %lld are not in the capture ring", (long long)frameTime,
                     (long long)(frameTime + frames));
        return nullptr;
    }
    std::unique_ptr<SamplesBuffer> rec(new SamplesBuffer(frames, false, mic.iSampleRate, 0));
    rec->clear();
    int16_t* dst = rec->samplesStart();
    for (int i = 0; i < frames; ++i) dst[i] = frameSample(mic, frameTime + i);
    rec->copyPostGuard();
    std::lock_guard<std::mutex> lock(oMutex);
    // There is one gap for all recordings, so the latest call sets it for whichever one is
    // selected. 300 frames repeated every 500 leave a gap of 200.
    iGapFrames = repeatFrames - frames;
    iGapFramesDone = 0;
    oRecordings.push_back(std::move(rec));
    return oRecordings.back().get();
}

void RecordedEchoCanceller::clearRecordings() {
    std::lock_guard<std::mutex> lock(oMutex);
    oRecordings.clear();
    iSelected = -1;
    yLoggedNoSelection = false;
}

// Sum of squared sample differences over the length both buffers have, or -1 when either is
// missing or uninitialised. A smaller sum means more alike, provided the compared lengths are
// equal.
int64_t RecordedEchoCanceller::computeSamplesBufferDiff(const SamplesBuffer* a, const SamplesBuffer* b) {
    if (!a || !b || !a->yInitialised || !b->yInitialised) return -1;
    int n = a->iFrames < b->iFrames ? a->iFrames : b->iFrames;
    const int16_t* pa = a->samplesStart();
    const int16_t* pb = b->samplesStart();
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        // One squared difference can be about 4.29 billion, beyond 32 bits, so both the term and
        // the sum are 64-bit.
        int64_t d = int64_t(pa[i]) - pb[i];
        sum += d * d;
    }
    return sum;
}

void RecordedEchoCanceller::rewindSelectedLocked() {
    iRecordingPosition = 0;
    iGapFramesDone = 0;
}

// Picks a recording from the two that resemble each other most, on the grounds that a disturbance
// in one take is unlikely to be repeated in another. With no recordings it returns false and
// changes nothing; on success playback restarts at the beginning of the recording.
bool RecordedEchoCanceller::selectBestRecording() {
    std::lock_guard<std::mutex> lock(oMutex);
    const int count = int(oRecordings.size());
    if (count == 0) return false;
    if (count == 1) {
        iSelected = 0;
    } else {
        // If the differences are 900 for recordings 0 and 1, 400 for 0 and 2, and 700 for 1 and 2,
        // the pair is 0 and 2. A first selection takes 0. If 1 was selected before, 2 is taken,
        // because 700 is less than 900.
        int bestI = 0, bestJ = 1;
        int64_t best = -1;
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                int64_t d = computeSamplesBufferDiff(oRecordings[size_t(i)].get(), oRecordings[size_t(j)].get());
                if (best < 0 || d < best) {
                    best = d;
                    bestI = i;
                    bestJ = j;
                }
            }
        if (iSelected < 0 || iSelected >= count) {
            iSelected = bestI;
        } else {
            const SamplesBuffer* current = oRecordings[size_t(iSelected)].get();
            int64_t di = computeSamplesBufferDiff(oRecordings[size_t(bestI)].get(), current);
            int64_t dj = computeSamplesBufferDiff(oRecordings[size_t(bestJ)].get(), current);
            iSelected = di < dj ? bestI : bestJ;
        }
    }
    rewindSelectedLocked();
    yLoggedNoSelection = false;
    cocos2d::log("Rec Echo buffer chosen: %i", iSelected + 1);
    return true;
}

// Sets the frame time at which the recording's first sample is to be subtracted. The pending flag
// lets a start that has already passed be caught up once, on the next subtraction.
void RecordedEchoCanceller::schedule(int64_t startFrameTime) {
    std::lock_guard<std::mutex> lock(oMutex);
    iiRecordingStartFrameTime = startFrameTime;
    rewindSelectedLocked();
    yAlignPending = true;
}

int RecordedEchoCanceller::subtractToDate() {
    // The device publishes the capture ring's read position itself, once note detection has run.
    std::lock_guard<std::mutex> lock(oMutex);
    return subtractLocked();
}

int RecordedEchoCanceller::subtractToDateForScript() {
    std::unique_lock<std::mutex> outer;
    // The processing lock is taken before oMutex here and in the other methods that use both;
    // reversing the order in one of them could deadlock.
    if (poProcessingLock) outer = std::unique_lock<std::mutex>(*poProcessingLock);
    std::lock_guard<std::mutex> lock(oMutex);
    // A script's pass moves the capture ring's read position itself: no device pass follows it.
    const int n = subtractLocked();
    if (yValid && n > 0) poMicSamples->iiToProcessFrame.fetch_add(n, std::memory_order_acq_rel);
    return n;
}

// Writes the pending captured frames to the cleaned ring, minus the selected recording, and
// returns their count. The capture ring's read position is left to the caller: without an advance,
// the next call would process the same frames again while the recording position had already moved
// on. The caller holds oMutex.
int RecordedEchoCanceller::subtractLocked() {
    if (!yValid) return 0;
    if (iSelected < 0 || iSelected >= int(oRecordings.size())) {
        if (!yLoggedNoSelection) cocos2d::log("No recording selected!");
        yLoggedNoSelection = true;
        return 0;
    }
    SamplesBuffer& mic = *poMicSamples;
    SamplesBuffer& cleaned = *poCleanedSamples;
    const SamplesBuffer& rec = *oRecordings[size_t(iSelected)];
    const int recFrames = rec.iFrames;
    const int16_t* recData = rec.samplesStart();
    const int64_t freeFrame = mic.iiFreeFrame.load(std::memory_order_acquire);
    const int64_t toProcess = mic.iiToProcessFrame.load(std::memory_order_acquire);
    int64_t pending = freeFrame - toProcess;
    if (pending <= 0) return 0;
    // No more than one ring length can still be present, so a larger backlog is cut to that.
    if (pending > mic.iSampleFrames) pending = mic.iSampleFrames;
    const int n = int(pending);
    // Number of frames at the front of this pass that lie before the scheduled start and are
    // copied without subtraction.
    int64_t lead;
    if (iiRecordingStartFrameTime < toProcess) {
        lead = 0;
        // Done once per schedule, since later passes carry on from the stored position. With 300
        // recorded frames, a gap of 200, a start of 1000 and processing at 2350, gone is 1350 %
        // 500 = 350, which is 50 frames into the gap. The next repeat then begins at 2500, exactly
        // three periods after the start.
        if (yAlignPending) {
            // The start has gone by: continue as if the subtraction had run from it.
            int64_t period = int64_t(recFrames) + iGapFrames;
            int64_t gone = (toProcess - iiRecordingStartFrameTime) % period;
            if (gone < recFrames) {
                iRecordingPosition = int(gone);
                iGapFramesDone = 0;
            } else {
                iRecordingPosition = recFrames;
                iGapFramesDone = int(gone - recFrames);
            }
        }
    } else if (iiRecordingStartFrameTime < freeFrame) {
        lead = iiRecordingStartFrameTime - toProcess;
    } else {
        lead = n;
    }
    // While the start lies beyond this pass the flag stays set, so the alignment is still
    // available if a later pass begins after it.
    if (lead < n) yAlignPending = false;

    int16_t block[256];
    int inBlock = 0;
    int micIndex = int(mic.wrap(toProcess));
    int64_t written = toProcess;
    const int micFrames = mic.iSampleFrames;
    const int16_t* micData = mic.samplesStart();
    for (int i = 0; i < n; ++i) {
        int r = 0;
        if (i >= lead) {
            // A finished recording first counts off the gap, subtracting 0. The frame after the
            // gap already takes sample 0, so the period is exactly recFrames + iGapFrames.
            if (iRecordingPosition >= recFrames) {
                if (iGapFramesDone < iGapFrames) {
                    ++iGapFramesDone;
                } else {
                    iRecordingPosition = 0;
                    r = recData[iRecordingPosition++];
                    iGapFramesDone = 0;
                }
            } else {
                r = recData[iRecordingPosition++];
            }
        }
        block[inBlock++] = saturate(int(micData[int64_t(micIndex) * mic.iChannels]) - r);
        if (++micIndex >= micFrames) micIndex = 0;
        if (inBlock == 256) {
            cleaned.writeFramesAt(written, block, inBlock);
            written += inBlock;
            inBlock = 0;
        }
    }
    if (inBlock > 0) cleaned.writeFramesAt(written, block, inBlock);
    // The release store comes after the last block, so a reader that loads the position with
    // acquire also sees the samples in front of it.
    cleaned.iiFreeFrame.store(toProcess + n, std::memory_order_release);
    return n;
}

double RecordedEchoCanceller::trackSample(int64_t index) const {
    const SamplesBuffer& track = poEchoTrackSource ? *poEchoTrackSource : *poEchoTrack;
    return double(frameSample(track, index));
}

// Tries four ways of removing the echo from the next frames, writes the one with the least
// residual energy and advances both rings. Returns 0 for fixed delay and gain, 1 for a moving
// gain, 2 for a moving delay, 3 for both, and -1 when refused. A result of 0 also means that no
// frames were available. The delay and gain state is read but not changed. The caller holds
// oMutex.
int RecordedEchoCanceller::trackingBlockLocked(double offsetStep, double multiplierStep, int frames) {
    if (frames < 0 || frames > kMaxTrackingBlockFrames) {
        cocos2d::log("Echo tracking block of %i frames refused (0 to %i)", frames, kMaxTrackingBlockFrames);
        return -1;
    }
    if (!yValid) return -1;
    SamplesBuffer& mic = *poMicSamples;
    SamplesBuffer& cleaned = *poCleanedSamples;
    const int available = int(mic.framesAvailable());
    if (frames > available) frames = available;
    if (frames == 0) return 0;

    const int64_t toProcess = mic.iiToProcessFrame.load(std::memory_order_acquire);
    const int m = int(mic.wrap(toProcess));
    const int e = poOffsetFrames->load(std::memory_order_relaxed);
    const double f0 = ffOffsetFraction;
    const double m0 = ffMultiplier;
    // Steps are given per 256 frames, so the delay and gain glide across the block instead of
    // jumping at its edge.
    const double dOff = offsetStep / 256.0;
    const double dMul = multiplierStep / 256.0;
    int16_t blocks[4][kMaxTrackingBlockFrames];
    double sums[4] = {0, 0, 0, 0};
    for (int i = 0; i < frames; ++i) {
        // This is a ring index that may run past the end; frameSample() wraps it, as well as the
        // delayed indices derived from it.
        const int64_t frame = int64_t(m) + i;
        const double o = double(e) + f0 + i * dOff;
        // The moving delay can cross a whole frame inside the block. With e = 100, a fraction of
        // 0.75 and a step of 0.5, frame 128 has o = 101.0, giving k = 101 and f = 0. Floor keeps f
        // from 0 up to 1 for negative delays too.
        const double k = std::floor(o);
        const double f = o - k;
        const double mi = m0 + i * dMul;
        // Linear interpolation of the echo at a delay of whole + fraction frames: between the
        // track sample at the whole delay and the one a frame older.
        const double x = trackSample(frame - e);
        const double est1 = x + f0 * (trackSample(frame - e - 1) - x);
        const int64_t ki = int64_t(k);
        const double y = trackSample(frame - ki);
        const double est2 = y + f * (trackSample(frame - ki - 1) - y);
        const double s = double(frameSample(mic, frame));
        const double r[4] = {s - m0 * est1, s - mi * est1, s - m0 * est2, s - mi * est2};
        for (int j = 0; j < 4; ++j) {
            blocks[j][i] = saturate(r[j]);
            // The energy is summed before clamping and rounding, so clipped output does not make a
            // poor candidate look better.
            sums[j] += r[j] * r[j];
        }
    }
    int winner = 0;
    // The strict comparison gives ties to the lower index, so on silence the fixed delay and gain
    // win.
    for (int j = 1; j < 4; ++j)
        if (sums[j] < sums[winner]) winner = j;
    // Called with the processing lock held, so the device's pass does not run beside it: the
    // block moves the capture ring's read position and writes the same frame times of the
    // cleaned ring.
    cleaned.writeFramesAt(toProcess, blocks[winner], frames);
    cleaned.iiFreeFrame.store(toProcess + frames, std::memory_order_release);
    mic.iiToProcessFrame.store(toProcess + frames, std::memory_order_release);
    return winner;
}

// Runs one block with the caller's signed steps. Unlike the tracking variant it leaves the stored
// delay, gain and directions alone, so the caller has to act on the returned winner.
int RecordedEchoCanceller::doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement(double offsetStep,
                                                                                           double multiplierStep,
                                                                                           int frames) {
    std::unique_lock<std::mutex> outer;
    if (poProcessingLock) outer = std::unique_lock<std::mutex>(*poProcessingLock);
    std::lock_guard<std::mutex> lock(oMutex);
    return trackingBlockLocked(offsetStep, multiplierStep, frames);
}

// Runs one block with the stored steps and then adapts. A parameter whose moving version won
// advances by one step in the same direction; otherwise it stays put and is tried the other way
// next time. The caller holds oMutex.
int RecordedEchoCanceller::trackBlockLocked(int frames) {
    const int e = poOffsetFrames->load(std::memory_order_relaxed);
    const double f0 = ffOffsetFraction;
    int result =
        trackingBlockLocked(ffOffsetStep * ffOffsetDirection, ffMultiplierStep * ffMultiplierDirection, frames);
    if (result < 0) return result;
    const bool offsetMoved = result == 2 || result == 3;
    const bool gainMoved = result == 1 || result == 3;
    if (offsetMoved) {
        // The sum is split again so that the fraction stays from 0 up to 1. From 100 + 0.9 a step
        // of 0.25 gives 101 and 0.15; from 100 + 0.1 a step of -0.25 gives 99 and 0.85.
        double o = double(e) + f0 + ffOffsetStep * ffOffsetDirection;
        double whole = std::floor(o);
        poOffsetFrames->store(int(whole), std::memory_order_relaxed);
        ffOffsetFraction = o - whole;
    } else {
        ffOffsetDirection = -ffOffsetDirection;
    }
    if (gainMoved)
        ffMultiplier += ffMultiplierDirection * ffMultiplierStep;
    else
        ffMultiplierDirection = -ffMultiplierDirection;
    return result;
}

int RecordedEchoCanceller::doEchoCancellationBlockWithTracking(int frames) {
    std::unique_lock<std::mutex> outer;
    if (poProcessingLock) outer = std::unique_lock<std::mutex>(*poProcessingLock);
    std::lock_guard<std::mutex> lock(oMutex);
    return trackBlockLocked(frames);
}

int RecordedEchoCanceller::processToDate() {
    std::unique_lock<std::mutex> outer;
    if (poProcessingLock) outer = std::unique_lock<std::mutex>(*poProcessingLock);
    std::lock_guard<std::mutex> lock(oMutex);
    if (!yValid) return 0;
    int total = 0;
    // The backlog is measured once, so frames captured during the loop wait for the next call and
    // the loop is bounded. Each block moves the read position itself, and both locks are held
    // across all blocks.
    int remaining = int(poMicSamples->framesAvailable());
    while (remaining > 0) {
        int frames = remaining < kMaxTrackingBlockFrames ? remaining : kMaxTrackingBlockFrames;
        if (trackBlockLocked(frames) < 0) break;
        total += frames;
        remaining -= frames;
    }
    return total;
}
