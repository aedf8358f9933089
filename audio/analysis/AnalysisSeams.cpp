/*
 * Connects the analysis classes to the wave-in device through adapters, so the device code calls
 * abstract interfaces and needs no knowledge of the classes behind them. installAnalysisSeams
 * stores factory functions in SoundSeams; a call to one of them builds an adapter that holds its
 * analysis object by value and forwards to it. Callers that need the concrete object get it back
 * through notesFromWaveOf, firFilterOf or the canceller's own object method.
 */
#include "audio/analysis/AnalysisSeams.h"

#include "audio/analysis/FirFilter.h"
#include "audio/analysis/NoteConversions.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/devices/SoundSeams.h"
#include "audio/devices/WaveInDevice.h"

namespace {
// Adapts NotesFromWave to the device. The capture ring is taken from the device at construction,
// so the device needs its ring by then. The latency goes in as the address of the device's field,
// not as its current value. The two amplitude getters convert the detector's minimum and maximum
// energy.
class NoteDetectorSeam : public WaveInNoteDetector {
public:
    NoteDetectorSeam(WaveInDevice* device, SamplesBuffer* cleaned) : oNotes(device->poRing, cleaned, 20.0f, 0.1f) {
        oNotes.setWaveInLatencySource(&device->iLatencyFrames);
        oNotes.getPitchDetector()->setLowPassMicrophoneFilter(true);
    }
    void processToDate(int) override { oNotes.processToDate(); }
    void restart() override { oNotes.requestEnergyRestart(); }
    double fPeriodFrames() override { return oNotes.getPitchDetector()->periodFrames(); }
    double getBackgroundNoiseAmplitude() override { return NotesFromWave::amplitudeFromEnergy(oNotes.getMinEnergy()); }
    double getPeakAmplitude() override { return NotesFromWave::amplitudeFromEnergy(oNotes.getMaxEnergy()); }
    int energyEntries() override { return oNotes.energyRingFrames(); }
    double energyAt(int index) override { return oNotes.energyAtIndex(index); }
    double getVolumeSamplesSinceInit() override { return double(oNotes.getSamplesSinceInit()); }
    void resetMinAndMax() override { oNotes.resetMinAndMax(); }
    bool ySetVolumetrics(double ms, int count) override { return oNotes.ySetVolumetrics(ms, count); }
    int getSilenceThresholdMethod() override { return oNotes.getSilenceThresholdMethod(); }
    void setSilenceThresholdMethod(int method) override { oNotes.setSilenceThresholdMethod(method); }
    float getSilenceThresholdVolume() override { return oNotes.getSilenceThresholdVolume(); }
    void setSilenceThresholdVolume(float volume) override { oNotes.setSilenceThresholdVolume(volume); }
    void setLowPassMicrophoneFilter(bool on) override { oNotes.getPitchDetector()->setLowPassMicrophoneFilter(on); }
    // A null record answers false before the detector is asked, so no note is fetched for it.
    bool yNextNoteRecord(NoteBuffRec* record) override { return record && oNotes.getNextNoteBuffRec(*record); }
    NotesFromWave oNotes;
};

// Works on the address of the device's found echo offset, so the device has to outlive this
// adapter.
class EchoCancellerSeam : public WaveInEchoCanceller {
public:
    EchoCancellerSeam(WaveInDevice* device, SamplesBuffer* ring, SamplesBuffer* cleaned)
        : oCanceller(&device->iEchoOffsetFoundFrames, ring, cleaned) {}
    int subtractToDate() override { return oCanceller.subtractToDate(); }
    RecordedEchoCanceller* object() override { return &oCanceller; }
    RecordedEchoCanceller oCanceller;
};

class FirFilterSeam : public WaveInFirFilter {
public:
    FirFilterSeam(int maxOrder, int rate, int order) : oFilter(FirFilter::eEchoCancelTapSet, maxOrder, 0, rate, 1) {
        oFilter.setOrder(order);
        oFilter.loadCoefficients("echoCancelFirFilter");
    }
    void resetCoefficients() override { oFilter.resetCoefficients(); }
    void setOrder(int order) override { oFilter.setOrder(order); }
    double getStepSize() override { return oFilter.getStepSize(); }
    void setStepSize(double s) override { oFilter.setStepSize(s); }
    int iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients() override {
        return oFilter.iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients();
    }
    int iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients() override {
        return oFilter.iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients();
    }
    FirFilter oFilter;
};

// Answers null when the device or the cleaned ring is missing, so the caller must be ready for no
// detector. The adapter comes from new and belongs to whoever receives it.
WaveInNoteDetector* makeNoteDetector(WaveInDevice* device, SamplesBuffer* cleaned) {
    return device && cleaned ? new NoteDetectorSeam(device, cleaned) : nullptr;
}
WaveInEchoCanceller* makeEchoCanceller(WaveInDevice* device, SamplesBuffer* ring, SamplesBuffer* cleaned) {
    return device && ring && cleaned ? new EchoCancellerSeam(device, ring, cleaned) : nullptr;
}
WaveInFirFilter* makeFirFilter(int maxOrder, int rate, int order) { return new FirFilterSeam(maxOrder, rate, order); }
}  // namespace

void installAnalysisSeams() {
    SoundSeams::createNoteDetector = &makeNoteDetector;
    SoundSeams::createEchoCanceller = &makeEchoCanceller;
    SoundSeams::createFirFilter = &makeFirFilter;
    SoundSeams::pitchGuardFrames = &::pitchGuardFrames;
}

// The cast yields null for a null detector and for another implementation of the interface. The
// result points into the adapter and dies with it, so it must not be deleted or kept longer.
NotesFromWave* notesFromWaveOf(WaveInNoteDetector* detector) {
    auto* seam = dynamic_cast<NoteDetectorSeam*>(detector);
    return seam ? &seam->oNotes : nullptr;
}

FirFilter* firFilterOf(WaveInFirFilter* filter) {
    auto* seam = dynamic_cast<FirFilterSeam*>(filter);
    return seam ? &seam->oFilter : nullptr;
}
