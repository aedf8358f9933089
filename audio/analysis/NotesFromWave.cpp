/*
 * Turns captured audio into note records. Each processToDate pass extends a running energy measure
 * over the newly arrived frames, asks the pitch detector for a pitch, and queues one record with
 * type, note, offset, volume and frame time. Sample values for the energy come from the capture
 * ring while the cleaned ring supplies the read and write positions, so one index has to mean the
 * same frame in both. The record queue is lock-free for one producer and one consumer; window
 * settings and the pass itself share oMutex.
 */
#include "audio/analysis/NotesFromWave.h"

#include <climits>
#include <cmath>

#include "audio/buffers/SamplesBuffer.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

// ---- NoteBuffRecRing ----

bool NoteBuffRecRing::push(const NoteBuffRec& record) {
    uint32_t w = iWrite.load(std::memory_order_relaxed);
    uint32_t next = (w + 1) % kRecords;
    // One slot stays empty so that equal indices can only mean an empty ring, which leaves room
    // for kRecords - 1 records. When full, the new record is dropped and counted; queued ones are
    // kept.
    if (next == iRead.load(std::memory_order_acquire)) {
        iiDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    oRecords[w] = record;
    // The release store comes after the copy, so a pop that acquires this index finds the record
    // complete.
    iWrite.store(next, std::memory_order_release);
    return true;
}

bool NoteBuffRecRing::pop(NoteBuffRec& record) {
    uint32_t r = iRead.load(std::memory_order_relaxed);
    if (r == iWrite.load(std::memory_order_acquire)) return false;
    record = oRecords[r];
    iRead.store((r + 1) % kRecords, std::memory_order_release);
    return true;
}

int NoteBuffRecRing::size() const {
    uint32_t w = iWrite.load(std::memory_order_acquire);
    uint32_t r = iRead.load(std::memory_order_acquire);
    return int((w + kRecords - r) % kRecords);
}

// Moves the read index, so it belongs to the consumer's side, like pop.
void NoteBuffRecRing::clear() { iRead.store(iWrite.load(std::memory_order_acquire), std::memory_order_release); }

// ---- NotesFromWave ----

NotesFromWave::NotesFromWave(SamplesBuffer* captureRing, SamplesBuffer* cleanedRing, float, float thresholdVolume)
    : poCaptureSamples(captureRing), poSamples(cleanedRing) {
    if (poSamples && poSamples->iSampleRate > 0) iSampleRate = poSamples->iSampleRate;
    poPitchDetector.reset(new PitchDetector(poSamples, iSampleRate));
    fSilenceThresholdVolume.store(thresholdVolume, std::memory_order_relaxed);
    // Zero frames makes the energy lookups return 0 and computeEnergyToDate return early.
    iEnergyFrames = (poSamples && poSamples->yInitialised) ? poSamples->iFrames : 0;
    NUV_ASSERT(!captureRing || !cleanedRing || captureRing->iSampleFrames == cleanedRing->iSampleFrames,
               "NotesFromWave: capture and cleaned rings differ in length");
    // The energy ring exists from the start, so that readers on other threads never see it
    // appear under them.
    poEnergies.reset(new std::atomic<int32_t>[size_t(iEnergyFrames > 0 ? iEnergyFrames : 1)]);
    for (int i = 0; i < (iEnergyFrames > 0 ? iEnergyFrames : 1); ++i)
        poEnergies[size_t(i)].store(0, std::memory_order_relaxed);
    ySetEnergyWindowMs(10.0f);
    resetMinAndMax();
}

int NotesFromWave::getEnergyWindowFrames() const {
    std::lock_guard<std::mutex> lock(oMutex);
    return iEnergyWindowFrames;
}

int NotesFromWave::getAveragingCount() const {
    std::lock_guard<std::mutex> lock(oMutex);
    return iAveragingCount;
}

int32_t NotesFromWave::energyAtIndex(int index) const {
    if (iEnergyFrames <= 0) return 0;
    index %= iEnergyFrames;
    // The C++ remainder keeps the sign of its left operand, so index -1 ends up as the last slot.
    if (index < 0) index += iEnergyFrames;
    return poEnergies[size_t(index)].load(std::memory_order_relaxed);
}

int32_t NotesFromWave::energyAtFrame(int64_t frameTime) const {
    if (iEnergyFrames <= 0) return 0;
    int64_t i = frameTime % iEnergyFrames;
    if (i < 0) i += iEnergyFrames;
    return energyAtIndex(int(i));
}

void NotesFromWave::resetMinAndMax() {
    iMinEnergy.store(INT32_MAX, std::memory_order_relaxed);
    iMaxEnergy.store(0, std::memory_order_relaxed);
    iiSamplesSinceInit.store(0, std::memory_order_relaxed);
}

// Expects oMutex to be held. A refused value leaves the old window in place; an accepted one
// clears yEnergyInitialised, so the next pass rebuilds its sums. At 44100 Hz, 10 ms gives 441
// frames.
bool NotesFromWave::setWindowLocked(float ms) {
    // Written as a negation so that NaN is refused too.
    if (!(ms < 2000.0f)) return false;
    float product = float(iSampleRate) * ms;
    double framesD = std::floor(double(product) * 0.001);
    if (!(framesD >= double(iAveragingCount))) return false;
    int frames = int(framesD);
    // The window has to be shorter than the ring, so that stepping back by it wraps at most once.
    if (iEnergyFrames > 0 && frames >= iEnergyFrames) return false;
    iEnergyWindowFrames = frames;
    fEnergyWindowMs = ms;
    yEnergyInitialised.store(false, std::memory_order_release);
    return true;
}

bool NotesFromWave::ySetEnergyWindowMs(float ms) {
    std::lock_guard<std::mutex> lock(oMutex);
    return setWindowLocked(ms);
}

bool NotesFromWave::ySetVolumetrics(double ms, int averagingCount) {
    std::lock_guard<std::mutex> lock(oMutex);
    // The count is later a divisor and the length of the averaging ring, so it must be at least 1.
    if (averagingCount < 1 || averagingCount > kMaxAveragingCount) {
        logMessage(2, "Averaging count %i refused in setVolumetrics", averagingCount);
        return false;
    }
    if (!setWindowLocked(float(ms))) return false;
    iAveragingCount = averagingCount;
    yEnergyInitialised.store(false, std::memory_order_release);
    return true;
}

void NotesFromWave::setSilenceThresholdVolume(float volume) {
    switch (getSilenceThresholdMethod()) {
        case eMultipleOfMinVolume: {
            // The reference level never changes (INT_MAX), so the threshold is always 10000.
            const float referenceLevel = float(INT_MAX);
            // About 278045, hence capped to 10000: a volume of about 0.305 and a level of
            // 100000000.
            float t = 6.0f * std::sqrt(referenceLevel);
            if (t > 10000.0f || t < 0.0f) t = 10000.0f;
            fSilenceThresholdVolume.store(t / 32767.0f, std::memory_order_relaxed);
            iSilenceThresholdLevel.store(int32_t(t * t), std::memory_order_relaxed);
            break;
        }
        case eFunctionOfMinAndMaxVolume:
            break;
        case eManual:
            if (volume >= 0.0f) {
                float level = (volume * 32767.0f) * (volume * 32767.0f);
                fSilenceThresholdVolume.store(volume, std::memory_order_relaxed);
                // The level is a squared sample value, comparable with the energies: volume 0.5
                // gives about 268419072. Capping first keeps the conversion to int32_t defined.
                iSilenceThresholdLevel.store(level >= 2147483647.0f ? INT32_MAX : int32_t(level),
                                             std::memory_order_relaxed);
            }
            break;
        default:
            NUV_ASSERT(false, "NotesFromWave::setSilenceThresholdVolume");
            break;
    }
}

// Reads the first channel of an interleaved frame; index must not be negative.
int16_t NotesFromWave::captureSample(int index) const {
    const SamplesBuffer* c = poCaptureSamples;
    int frames = c->iSampleFrames;
    if (index >= frames) index %= frames;
    return c->samplesStart()[int64_t(index) * c->iChannels];
}

// Needs oMutex held. It reads iiToProcessFrame without moving it, and the running sums stay true
// only if the next call starts at the frame where this one stopped.
int32_t NotesFromWave::computeEnergyToDate() {
    SamplesBuffer* cleaned = poSamples;
    if (!cleaned || !cleaned->yInitialised || !poCaptureSamples || !poCaptureSamples->yInitialised ||
        poCaptureSamples->iSampleFrames <= 0 || iEnergyFrames <= 0)
        return iEnergy.load(std::memory_order_relaxed);
    const int length = iEnergyFrames;
    int r = int(cleaned->wrap(cleaned->iiToProcessFrame.load(std::memory_order_acquire)));
    const int writeIndex = int(cleaned->wrap(cleaned->iiFreeFrame.load(std::memory_order_acquire)));
    const int w = iEnergyWindowFrames;
    const int n = iAveragingCount;
    int s = r - w;
    if (s < 0) s += length;

    if (!yEnergyInitialised.load(std::memory_order_acquire)) {
        iiSamplesSinceInit.store(0, std::memory_order_relaxed);
        int32_t sum = 0;
        for (int k = 0, p = s; k < w; ++k) {
            int32_t x = captureSample(p);
            // Dividing each square by w before adding keeps the sum within 2^30, so it fits 32
            // bits. The division truncates: with w = 441 a sample of 20 adds 0 and one of 21 adds
            // 1.
            sum += (x * x) / w;
            if (++p >= length) p = 0;
        }
        iWindowSum = sum;
        // The averaging starts from zeros, so energies ramp up: with n = 4 and a steady window sum
        // of 1000 they read 250, 500, 750, 1000.
        oAveragingRing.assign(size_t(n), 0);
        iAveragingIndex = 0;
        iiAveragingSum = 0;
        yEnergyInitialised.store(true, std::memory_order_release);
    }

    int count = writeIndex - r;
    // With length 1000, r = 990 and writeIndex = 10, this gives 20 new frames.
    if (count < 0) count += length;
    int32_t energy = iEnergy.load(std::memory_order_relaxed);
    int32_t minE = iMinEnergy.load(std::memory_order_relaxed);
    int32_t maxE = iMaxEnergy.load(std::memory_order_relaxed);
    int64_t since = iiSamplesSinceInit.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        int32_t xs = captureSample(s);
        int32_t xr = captureSample(r);
        // The same truncated term that was added when the sample entered is removed, so no
        // rounding error builds up.
        iWindowSum -= (xs * xs) / w;
        iWindowSum += (xr * xr) / w;
        int32_t& oldest = oAveragingRing[size_t(iAveragingIndex)];
        // Swaps the oldest window sum for the newest, so the average costs the same for every n.
        iiAveragingSum += int64_t(iWindowSum) - oldest;
        oldest = iWindowSum;
        if (++iAveragingIndex >= n) iAveragingIndex = 0;
        energy = int32_t(iiAveragingSum / n);
        poEnergies[size_t(r)].store(energy, std::memory_order_relaxed);
        // Skips the first w + 1 frames after a reset, which keeps the ramp out of the minimum.
        if (since > w) {
            if (energy < minE) minE = energy;
            if (energy > maxE) maxE = energy;
        }
        if (++s >= length) s = 0;
        if (++r >= length) r = 0;
        ++since;
    }
    iEnergy.store(energy, std::memory_order_relaxed);
    iMinEnergy.store(minE, std::memory_order_relaxed);
    iMaxEnergy.store(maxE, std::memory_order_relaxed);
    iiSamplesSinceInit.store(since, std::memory_order_relaxed);
    return energy;
}

void NotesFromWave::appendNoteBuffRec(int type, int note, double ffPos, int32_t energy, int64_t frameTime) {
    NoteBuffRec record;
    record.frameTime = frameTime;
    record.iType = type;
    record.iMnote = note;
    record.ffVol = std::sqrt(double(energy < 0 ? 0 : energy) / kFullScaleSquare);
    record.ffPos = ffPos;
    // A full queue loses the record, yet processToDate still returns its type.
    oNoteBuffRecs.push(record);
}

int NotesFromWave::processToDate() {
    std::lock_guard<std::mutex> lock(oMutex);
    // Runs before detect so that the energy ring already covers the new frames when a pitch
    // position is looked up.
    int32_t energy = computeEnergyToDate();
    bool found = poPitchDetector->detect();
    int64_t frameTime =
        (poCaptureSamples ? poCaptureSamples->iiFreeFrame.load(std::memory_order_acquire) : 0) -
        (poWaveInLatencyFrames ? poWaveInLatencyFrames : &iWaveInLatencyFrames)->load(std::memory_order_relaxed) - 1;
    int type;
    int note = 0;
    double ffPos = 0.0;
    if (found) {
        // Takes the volume from where the pitch was found instead of the newest frame.
        energy = energyAtIndex(poPitchDetector->iFeaturePosition);
        double m = midiNoteFromPeriodFrames(poPitchDetector->fPeriodFrames, float(iSampleRate));
        // Rounds halves up: 69.3 gives note 69 and offset 0.3, 69.5 gives note 70 and offset -0.5.
        double rounded = std::floor(m + 0.5);
        if (!(rounded > -1000.0 && rounded < 1000.0)) rounded = 0.0;
        note = int(rounded);
        ffPos = m - rounded;
        type = yInNote ? ePitchChange : ePitchStart;
        yInNote = true;
    } else {
        // Passes that find, find, miss and miss again yield ePitchStart, ePitchChange, ePitchEnd
        // and eVolume.
        type = yInNote ? ePitchEnd : eVolume;
        yInNote = false;
    }
    appendNoteBuffRec(type, note, ffPos, energy, frameTime);
    return type;
}
