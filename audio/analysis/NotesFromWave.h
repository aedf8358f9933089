#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/analysis/NoteBuffRec.h"
#include "audio/analysis/PitchDetector.h"

class SamplesBuffer;

enum SilenceThresholdMethod : int32_t {
    eMultipleOfMinVolume = 0,
    eFunctionOfMinAndMaxVolume = 1,
    eManual = 2,
    eNumSilenceThresholdDeterminationMethods = 3
};

// Single-writer, single-reader ring of 8192 note records. The writer publishes its position
// after the record (release), the reader loads it with acquire, so a record is never read half
// written. A full ring (8191 unread records) keeps its records and drops the new one, counting
// the drops: the writer never touches a record the reader may be reading.
class NoteBuffRecRing {
public:
    static constexpr int kRecords = 8192;
    NoteBuffRecRing() : oRecords(kRecords) {}
    bool push(const NoteBuffRec& record);  // writer; false (dropped) when full
    bool pop(NoteBuffRec& record);         // reader; false when empty
    int size() const;
    int64_t droppedRecords() const { return iiDropped.load(std::memory_order_relaxed); }
    void clear();  // reader side: discards every unread record

private:
    std::vector<NoteBuffRec> oRecords;
    std::atomic<uint32_t> iWrite{0};
    std::atomic<uint32_t> iRead{0};
    std::atomic<int64_t> iiDropped{0};
};

// Note detection over the wave-in device's cleaned input ring: a smoothed energy envelope kept
// sample by sample from the capture ring, one pitch detection per pass and one NoteBuffRec per
// pass (ePitchStart, ePitchChange, ePitchEnd or eVolume).
//
// The wave-in device builds one in its modes eBasic, eWithPitchOnly and eWithEchoCancelAndPitch:
//     NotesFromWave(captureRing, cleanedRing, 20.0f, 0.1f)
// with both rings mono and of the same frame count. Its processing pass, after it has moved the
// pass's new frames into the cleaned ring (plain transfer or RecordedEchoCanceller) and BEFORE it
// advances the cleaned ring's read position past them, calls processToDate() once; the cleaned
// read position then advances by the frames moved. The record time reads the device's latency
// figure (setWaveInLatencySource(&iLatencyFrames)); the device restarts the analysis with
// requestEnergyRestart() when it starts running, and draining the posted message
// eWaveInOverflow or eWaveOutOverflow does the same (SoundObject::restartNoteDetection).
//
// Threads: processToDate runs on the processing thread; the settings, the level getters, the
// energy ring readers and the record reader run on the main thread. Settings are applied under
// the object's lock, between passes.
class NotesFromWave {
public:
    static constexpr double kFullScaleSquare = 1073676288.0;  // 32767^2 - 1
    static constexpr int kMaxAveragingCount = 65536;

    NotesFromWave(SamplesBuffer* captureRing, SamplesBuffer* cleanedRing, float unused = 20.0f,
                  float thresholdVolume = 0.1f);
    NotesFromWave(const NotesFromWave&) = delete;
    NotesFromWave& operator=(const NotesFromWave&) = delete;

    // One pass: energy to date, one pitch detection, one record. Returns the record's type.
    int processToDate();
    int32_t computeEnergyToDate();
    void appendNoteBuffRec(int type, int note, double ffPos, int32_t energy, int64_t frameTime);
    void resetMinAndMax();
    // Window of ms milliseconds: refused (false, nothing changed) when it is fewer frames than
    // the averaging count, not below 2000 ms, or longer than the cleaned ring.
    bool ySetEnergyWindowMs(float ms);
    // The window as above (checked against the count in force), then the averaging count,
    // which must be 1..kMaxAveragingCount (a refused count leaves everything unchanged).
    bool ySetVolumetrics(double ms, int averagingCount);
    void setSilenceThresholdVolume(float volume);
    void setSilenceThresholdMethod(int method) { eSilenceThresholdMethod.store(method, std::memory_order_relaxed); }
    int getSilenceThresholdMethod() const { return eSilenceThresholdMethod.load(std::memory_order_relaxed); }
    float getSilenceThresholdVolume() const { return fSilenceThresholdVolume.load(std::memory_order_relaxed); }
    int32_t getSilenceThresholdLevel() const { return iSilenceThresholdLevel.load(std::memory_order_relaxed); }

    void setWaveInLatencyFrames(int frames) { iWaveInLatencyFrames.store(frames, std::memory_order_relaxed); }
    // The device's own latency figure, read at every pass instead (null: the value set above).
    void setWaveInLatencySource(const std::atomic<int>* latency) { poWaveInLatencyFrames = latency; }
    // From any thread: the next pass rebuilds the energy state.
    void requestEnergyRestart() { yEnergyInitialised.store(false, std::memory_order_release); }
    bool energyInitialised() const { return yEnergyInitialised.load(std::memory_order_acquire); }

    // Reader side of the record ring (main thread): false when it is empty.
    bool getNextNoteBuffRec(NoteBuffRec& record) { return oNoteBuffRecs.pop(record); }
    NoteBuffRecRing& noteBuffRecs() { return oNoteBuffRecs; }

    // Levels (mean squares of 16-bit samples) and their amplitudes.
    int32_t getMinEnergy() const { return iMinEnergy.load(std::memory_order_relaxed); }
    int32_t getMaxEnergy() const { return iMaxEnergy.load(std::memory_order_relaxed); }
    int32_t getEnergy() const { return iEnergy.load(std::memory_order_relaxed); }
    int64_t getSamplesSinceInit() const { return iiSamplesSinceInit.load(std::memory_order_relaxed); }
    static double amplitudeFromEnergy(double energy) { return energy > 0 ? std::sqrt(energy / kFullScaleSquare) : 0.0; }
    int getEnergyWindowFrames() const;
    int getAveragingCount() const;

    // The energy ring: one smoothed energy per element of the cleaned ring, at the same index.
    int energyRingFrames() const { return iEnergyFrames; }
    int32_t energyAtIndex(int index) const;
    int32_t energyAtFrame(int64_t frameTime) const;

    PitchDetector* getPitchDetector() { return poPitchDetector.get(); }
    SamplesBuffer* getCleanedRing() const { return poSamples; }

private:
    int16_t captureSample(int index) const;
    bool setWindowLocked(float ms);

    SamplesBuffer* poCaptureSamples = nullptr;
    SamplesBuffer* poSamples = nullptr;
    int iSampleRate = 44100;
    std::unique_ptr<PitchDetector> poPitchDetector;
    NoteBuffRecRing oNoteBuffRecs;

    mutable std::mutex oMutex;  // one pass or one setting at a time
    std::unique_ptr<std::atomic<int32_t>[]> poEnergies;
    int iEnergyFrames = 0;
    std::vector<int32_t> oAveragingRing;
    int iAveragingIndex = 0;
    int iAveragingCount = 16;
    int64_t iiAveragingSum = 0;
    float fEnergyWindowMs = 10.0f;
    int iEnergyWindowFrames = 441;
    int32_t iWindowSum = 0;
    std::atomic<int32_t> iEnergy{0};
    std::atomic<int32_t> iMinEnergy{INT32_MAX};
    std::atomic<int32_t> iMaxEnergy{0};
    std::atomic<int64_t> iiSamplesSinceInit{0};
    std::atomic<bool> yEnergyInitialised{false};
    bool yInNote = false;
    std::atomic<int> eSilenceThresholdMethod{eMultipleOfMinVolume};
    std::atomic<float> fSilenceThresholdVolume{0.1f};
    std::atomic<int32_t> iSilenceThresholdLevel{0};
    std::atomic<int> iWaveInLatencyFrames{0};
    const std::atomic<int>* poWaveInLatencyFrames = nullptr;
};
