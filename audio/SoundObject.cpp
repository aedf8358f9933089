#include "audio/SoundObject.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/analysis/FirFilter.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/analysis/PitchDetector.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/NativeBufferSizeDeducer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalHost.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"
#include "engine/CCUserDefault.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Clocks.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

std::atomic<SoundObject*> SoundObject::poInstance{nullptr};

namespace {

constexpr double kFullScaleMeanSquare = 1073676288.0;  // 32767^2 - 1
constexpr int kRecordPollMs = 50;

double amplitudeOf(double meanSquare) { return meanSquare > 0 ? std::sqrt(meanSquare / kFullScaleMeanSquare) : 0.0; }

// The frame time n frames before frame (n >= 0), the earliest frame time when that is earlier.
int64_t framesBefore(int64_t frame, int64_t n) { return frame < INT64_MIN + n ? INT64_MIN : frame - n; }

int wrapEntry(int64_t frame, int entries) {
    int64_t a = frame % entries;
    if (a < 0) a += entries;
    return int(a);
}

// What the signals and the mixer reach of the facade.
class FacadeSignalHost : public SignalHost {
public:
    explicit FacadeSignalHost(SoundObject* sound) : sound_(sound) {}
    void appendSignal(SignalBase* signal) override { sound_->registerSignal(signal); }
    bool eraseSignal(SignalBase* signal) override {
        const bool had = sound_->registeredSignalCount() > 0;
        sound_->forgetSignal(signal);
        return had;
    }
    bool actuallyDeleteSignal(SignalBase* signal) override { return sound_->actuallyDeleteSignal(signal); }
    void deleteRemainingSignals() override { sound_->deleteRemainingSignals(); }
    int64_t getEarliestSafeFrameTimeForSoundOutput() override {
        return sound_->getEarliestSafeFrameTimeForSoundOutput();
    }
    int64_t iiConvertWaveInToWaveOutFrameTime(int64_t t) override {
        WaveInDevice* in = sound_->waveIn();
        return in ? in->iiConvertWaveInToWaveOutFrameTime(t) : t;
    }
    WaveIo* getWaveIo() override { return sound_->getWaveIo(); }

private:
    SoundObject* sound_;
};

}  // namespace

SoundObject::SoundObject(int) : poSignalHost(new FacadeSignalHost(this)) {
    poLogger = std::make_unique<Logger>();
    poLogger->openLogFile();
}

SoundObject::~SoundObject() {
    oLifetime.end();
    ySoundProcessingThreadRunning.store(false);
    if (oSoundProcessingThread.joinable()) {
        // The loop notices the flag within one pass plus 2 ms; never wait without end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!yProcessingLoopEnded.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (yProcessingLoopEnded.load())
            oSoundProcessingThread.join();
        else
            oSoundProcessingThread.detach();
    }
    SoundObject* self = this;
    poInstance.compare_exchange_strong(self, nullptr);
    // Signals that outlive the facade no longer reach it.
    if (getSignalHost() == poSignalHost.get()) setSignalHost(nullptr);
    poWaveIo.reset();
    // The devices are closed, so no pass reads a signal any more: the registry's signals go too.
    deleteRemainingSignals();
    poLogger.reset();
}

SoundObject* SoundObject::create() { return new SoundObject(0); }

SoundObject* SoundObject::getInstance() { return poInstance.load(); }

void SoundObject::destroyInstance() {
    SoundObject* instance = poInstance.exchange(nullptr);
    delete instance;
}

bool SoundObject::startSound(int mode, int inFrames, int outFrames, int inBuffers, int outBuffers) {
    if (poWaveIo) {
        cocos2d::log("startSound: the sound system is already started");
        poInstance.store(this);
        setSignalHost(poSignalHost.get());
        return true;
    }
    const auto framesOk = [](int f) { return f >= 0 && f <= 16384; };
    const auto countOk = [](int c) { return c >= 1 && c <= 32; };
    if (!framesOk(inFrames) || !framesOk(outFrames) || !countOk(inBuffers) || !countOk(outBuffers)) {
        cocos2d::log("startSound: block geometry refused (frames 0-16384, 0 for 512; blocks 1-32): %i %i %i %i",
                     inFrames, outFrames, inBuffers, outBuffers);
        return false;
    }
    auto io = std::make_unique<WaveIo>(inFrames, outFrames, inBuffers, outBuffers);
    cocos2d::log("Before poWaveIo->init");
    if (io->start(mode, 5.0f, false, true)) {
        cocos2d::log("poWaveIo - success");
        poWaveIo = std::move(io);
        poInstance.store(this);
        setSignalHost(poSignalHost.get());
        return true;
    }
    cocos2d::log("poWaveIo - fail: the sound system is not started, nothing is played or captured");
    return false;
}

void SoundObject::processingLoop() {
    while (ySoundProcessingThreadRunning.load()) {
        WaveInDevice* in = waveIn();
        if (in && in->getState() == eDeviceActive) ffWavelength.store(processToDate());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    yProcessingLoopEnded.store(true);
}

void SoundObject::startSoundProcessingThread() {
    // The loop reads the WaveIo that startSound sets: it runs only once there is one.
    if (!poWaveIo) {
        cocos2d::log("startSoundProcessingThread: the sound system is not started");
        return;
    }
    if (ySoundProcessingThreadRunning.exchange(true)) return;              // one loop only
    if (oSoundProcessingThread.joinable()) oSoundProcessingThread.join();  // an earlier loop that ended
    yProcessingLoopEnded.store(false);
    oSoundProcessingThread = std::thread(&SoundObject::processingLoop, this);
}

void SoundObject::cleanUpForRelaunch() {
    SoundObject* sound = getInstance();
    if (!sound || !sound->poWaveIo) return;
    if (WaveInDevice* in = sound->waveIn()) in->eWaveInputType.store(eMicrophone);
    sound->clearSignals();
}

double SoundObject::processToDate() {
    NUV_ASSERT(poWaveIo != nullptr, "poWaveIo is null!");
    if (!poWaveIo) return 0;
    poWaveIo->processToDate();
    NotesFromWave* d = detector();
    return d ? d->getPitchDetector()->periodFrames() : 0.0;
}

WaveInDevice* SoundObject::waveIn() const { return poWaveIo ? poWaveIo->poWaveInDevice.get() : nullptr; }
WaveOutDevice* SoundObject::waveOut() const { return poWaveIo ? poWaveIo->poWaveOutDevice.get() : nullptr; }

NotesFromWave* SoundObject::detector() const {
    WaveInDevice* in = waveIn();
    return in ? in->poNotesFromWave.get() : nullptr;
}

WaveInDevice* SoundObject::instanceWaveIn() const {
    SoundObject* instance = getInstance();
    return instance ? instance->waveIn() : nullptr;
}

SignalMixer* SoundObject::getSignalMixer() const {
    WaveOutDevice* out = waveOut();
    return out ? out->poSignalMixer.get() : nullptr;
}

RecordedEchoCanceller* SoundObject::getRecordedEchoCanceller() const {
    WaveInDevice* in = waveIn();
    return in ? in->poRecordedEchoCanceller.get() : nullptr;
}

void SoundObject::handlePostedMessages() { CcGlobal::handlePostedMessages(); }

void SoundObject::restartNoteDetection() {
    SoundObject* sound = getInstance();
    if (NotesFromWave* d = sound ? sound->detector() : nullptr) d->requestEnergyRestart();
}

void SoundObject::waveInDidEnterBackground() {
    SoundObject* sound = getInstance();
    if (WaveInDevice* in = sound ? sound->waveIn() : nullptr) in->didEnterBackground();
}

void SoundObject::waveInWillEnterForeground() {
    SoundObject* sound = getInstance();
    if (WaveInDevice* in = sound ? sound->waveIn() : nullptr) in->willEnterForeground();
}

// ---- Signals -----------------------------------------------------------------------------------

void SoundObject::registerSignal(SignalBase* signal) { oSignals.adopt(std::unique_ptr<SignalBase>(signal)); }

void SoundObject::forgetSignal(SignalBase* signal) {
    if (!signal) return;
    oSignals.release(signal);
    if (WaveInDevice* in = waveIn()) in->clearSoundInputSignal(signal);
}

void SoundObject::deleteOne(std::unique_ptr<SignalBase> signal) {
    // The mix and the test input let go of the signal (and no pass still reads it) before it
    // goes: a script may delete a signal that is still playing.
    if (SignalMixer* mixer = getSignalMixer()) mixer->withdrawSignal(signal.get());
    WaveInDevice* in = waveIn();
    if (in && !in->clearSoundInputSignal(signal.get())) {
        // Still held by a processing pass that did not finish in time: kept in the registry,
        // never freed under it.
        cocos2d::log("A signal in use as the test input was not deleted");
        oSignals.adopt(std::move(signal));
    }
}

bool SoundObject::addSignal(SignalBase* signal) {
    SignalMixer* mixer = getSignalMixer();
    return mixer && signal && mixer->addSignal(signal);
}

bool SoundObject::addSignal(SignalBase* signal, int64_t startFrameTime) {
    SignalMixer* mixer = getSignalMixer();
    return mixer && signal && mixer->addSignal(signal, startFrameTime);
}

void SoundObject::removeSignal(SignalBase* signal) {
    if (SignalMixer* mixer = getSignalMixer()) mixer->removeSignal(signal);
}

void SoundObject::deleteSignal(SignalBase* signal) {
    if (SignalMixer* mixer = getSignalMixer()) mixer->deleteSignal(signal);
}

bool SoundObject::actuallyDeleteSignal(SignalBase* signal) {
    std::unique_ptr<SignalBase> owned = oSignals.take(signal);
    if (!owned) return false;
    deleteOne(std::move(owned));
    return true;
}

void SoundObject::deleteRemainingSignals() {
    for (auto& s : oSignals.takeAll()) deleteOne(std::move(s));
}

int SoundObject::registeredSignalCount() { return oSignals.count(); }

void SoundObject::clearSignals() {
    SignalMixer* mixer = getSignalMixer();
    if (!mixer) {
        deleteRemainingSignals();
        return;
    }
    // Carried out here, under the mixer's locks, whether or not passes run.
    mixer->clearSignals();
}

int SoundObject::getNumberOfSignals() {
    SignalMixer* mixer = getSignalMixer();
    return mixer ? mixer->getNumberOfSignals() : 0;
}

bool SoundObject::getMixFromCallback() const {
    SignalMixer* mixer = getSignalMixer();
    return mixer && mixer->yMixFromCallback.load();
}

void SoundObject::setMixFromCallback(bool fromCallback) {
    SignalMixer* mixer = getSignalMixer();
    if (!mixer) return;
    auto processing = poWaveIo->lockProcessing();
    std::lock_guard<std::mutex> mixLock(mixer->oMixLock);
    if (mixer->yMixFromCallback.load() && !fromCallback) {
        SamplesBuffer& ring = *waveOut()->poRing;
        ring.pbFree.store(ring.loadToProcess(), std::memory_order_release);
        ring.iiFreeFrame.store(ring.iiToProcessFrame.load(std::memory_order_acquire), std::memory_order_release);
    }
    mixer->yMixFromCallback.store(fromCallback);
}

void SoundObject::setSoundInputSignal(SignalBase* signal, int inputType, int64_t start, int loops, int framesToPlay) {
    WaveInDevice* in = waveIn();
    if (!in) return;
    if (inputType >= eNoOfWaveInputTypes) {
        cocos2d::log("setSoundInputSignal: unknown input type %i", inputType);
        return;
    }
    if (inputType >= 0) in->eWaveInputType.store(inputType);
    if (signal) {
        signal->schedule(start, loops, 0, framesToPlay, 0, 0);
        in->setSoundInputSignal(signal);
    }
}

double SoundObject::computeLoudness(SamplesBufferSignal* signal) {
    SamplesBuffer* samples = signal ? signal->getSamplesBuffer() : nullptr;
    if (!samples) {
        cocos2d::log("computeLoudness: no samples to measure");
        return -24601.0;
    }
    return samples->computeLoudness();
}

// ---- Clocks and conversions --------------------------------------------------------------------

int64_t SoundObject::iiGetFrameTime() const {
    WaveInDevice* in = waveIn();
    return in ? in->poRing->iiFreeFrameLive.load() : 0;
}

int64_t SoundObject::iiGetInputFrameOfSoundSungNow() const {
    WaveInDevice* in = waveIn();
    return in ? in->poRing->iiFreeFrameLive.load() + in->iLatencyFrames.load() : 0;
}

int64_t SoundObject::iiGetOutputFrameOfSoundHeardNow() const {
    WaveOutDevice* out = waveOut();
    return out ? out->poRing->iiToProcessFrame.load() - out->iLatencyFrames.load() : 0;
}

int SoundObject::getFrameRate() const {
    WaveOutDevice* out = waveOut();
    return out ? out->poRing->iSampleRate : 0;
}

double SoundObject::ffComputeFramesFromSeconds(double seconds) const {
    WaveInDevice* in = waveIn();
    return in ? seconds * in->poRing->iSampleRate : 0.0;
}

double SoundObject::ffComputeSecondsFromFrames(double frames) const {
    WaveInDevice* in = waveIn();
    return in && in->poRing->iSampleRate > 0 ? frames / in->poRing->iSampleRate : 0.0;
}

int64_t SoundObject::getEarliestSafeFrameTimeForSoundOutput() const {
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    if (!in || !out) return 0;
    const int64_t block = out->iCallbackBufferFrames;
    // Mixing ahead, the frames up to the write-ahead are mixed already: a signal that starts
    // inside them would lose its head and sound late, so the safe start lies beyond them.
    int64_t c = out->iLatencyFrames.load() + (getMixFromCallback() ? block : out->iWriteAheadFrames + 3 * block);
    if (block > 0) c = (c / block) * block;
    return in->poRing->iiFreeFrameLive.load() + c;
}

// ---- Devices, native buffer and drift ------------------------------------------------------------

void SoundObject::setDevicesState(int state) {
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    if (!in || !out) return;
    if (state < eDeviceInactive || state > eDeviceActive) {
        cocos2d::log("setDevicesState: unknown device state %i", state);
        return;
    }
    in->iBlockWaveInAheadOfWaveOutFramesSum.store(0);
    in->iBlocksAveraged.store(0);
    in->setState(state);
    out->setState(state);
}

bool SoundObject::startNativeBufferComputation() {
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    if (!in || !out) return false;
    const int64_t t = usClock();
    cocos2d::log("startNativeBufferComputation us time = %lld", static_cast<long long>(t));
    in->iiLastCallbackUs.store(t);
    out->iiLastCallbackUs.store(t);
    out->poNativeBufferSizeDeducer->start();
    in->poNativeBufferSizeDeducer->start();
    return true;
}

bool SoundObject::callbackDataCollected() const {
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    return in && out && in->poNativeBufferSizeDeducer->yCallbackDataCollected.load() &&
           out->poNativeBufferSizeDeducer->yCallbackDataCollected.load();
}

bool SoundObject::deduceNHBFramesFromCallbackData() {
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    if (!in || !out) return false;
    if (in->poNativeBufferSizeDeducer->iDeduce() <= 0) return false;
    return out->poNativeBufferSizeDeducer->iDeduce() > 0;
}

int SoundObject::getWaveInNativeHardwareBufferFrames() const {
    WaveInDevice* in = waveIn();
    return in ? in->poNativeBufferSizeDeducer->iNativeHardwareBufferFrames.load() : 0;
}

int SoundObject::getWaveOutNativeHardwareBufferFrames() const {
    WaveOutDevice* out = waveOut();
    return out ? out->poNativeBufferSizeDeducer->iNativeHardwareBufferFrames.load() : 0;
}

void SoundObject::startHandlingDroppedBlocks() {
    WaveInDevice* in = waveIn();
    if (!in) return;
    in->yWaveInAheadOfWaveOutFramesAveraged.store(false);
    in->iBlockWaveInAheadOfWaveOutFramesSum.store(0);
    in->iBlocksAveraged.store(0);
    in->yHandleDroppedBlocks.store(true);
}

bool SoundObject::getWaveInAheadOfWaveOutFramesAveraged() const {
    WaveInDevice* in = waveIn();
    return in && in->yWaveInAheadOfWaveOutFramesAveraged.load();
}

void SoundObject::resetWaveInAheadOfWaveOutFramesAtStart() {
    if (WaveInDevice* in = waveIn())
        in->iWaveInAheadOfWaveOutFramesAtStart.store(in->iWaveInAheadOfWaveOutFramesAverage.load());
}

void SoundObject::logWaveIoBlockDiags() const {
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    if (!in || !out) return;
    cocos2d::log("iWaveInAheadOfWaveOutFramesAverage = %i, iBlockWaveInAheadOfWaveOutFrames = %i",
                 in->iWaveInAheadOfWaveOutFramesAverage.load(),
                 int(in->poRing->iiFreeFrameLive.load() - out->poRing->iiToProcessFrame.load()));
}

void SoundObject::setSoundMode(int mode) {
    if (WaveInDevice* in = instanceWaveIn()) in->eWaveInDeviceMode.store(mode);
}

void SoundObject::setMinFramesInWaveInBlockToProcess(int frames) {
    if (WaveInDevice* in = waveIn()) in->iMinFramesInWaveInBlockToProcess.store(frames);
}

void SoundObject::setDcInputFilter(bool on) {
    if (WaveInDevice* in = waveIn()) in->yDcInputFilter.store(on);
}

bool SoundObject::getSpeakers() const {
    WaveOutDevice* out = waveOut();
    return out && out->ySpeakers.load();
}

void SoundObject::setSpeakers(bool on) {
    if (WaveOutDevice* out = waveOut()) out->ySpeakers.store(on);
}

bool SoundObject::usingOutputLatencyFromFile() const {
    WaveOutDevice* out = waveOut();
    return out && out->yUsingOutputLatencyFromFile.load();
}

// ---- Echo offset and latency ---------------------------------------------------------------------

int SoundObject::estimateEchoOffsetFrames() const {
    WaveInDevice* in = waveIn();
    return in ? in->estimateEchoOffsetFrames() : 0;
}

int64_t SoundObject::getEchoOffsetFramesToUse() const {
    WaveInDevice* in = waveIn();
    return in ? in->iiGetEchoOffsetFramesToUse() : 0;
}

int SoundObject::getEchoOffsetFoundFrames() const {
    WaveInDevice* in = waveIn();
    return in ? in->iEchoOffsetFoundFrames.load() : 0;
}

void SoundObject::setEchoOffsetFoundFrames(int offset) {
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    if (!in || !out) return;
    in->iEchoOffsetFoundFrames.store(offset);
    in->yEchoOffsetFound.store(true);
    out->iLatencyFrames.store(deriveOutputLatencyFromEchoOffset(offset, in->iWaveInAheadOfWaveOutFramesAverage.load(),
                                                                in->iLatencyFrames.load()));
}

bool SoundObject::getEchoOffsetFoundFlag() const {
    WaveInDevice* in = instanceWaveIn();
    return in && in->yEchoOffsetFound.load();
}

void SoundObject::setEchoOffsetFoundFlag(bool found) {
    if (WaveInDevice* in = instanceWaveIn()) in->yEchoOffsetFound.store(found);
}

void SoundObject::setDoRecordedEchoCancel(bool on) {
    if (WaveInDevice* in = waveIn()) in->yDoRecordedEchoCancel.store(on);
}

void SoundObject::setEchoCancelFilterStraddleFrames(int frames) {
    if (WaveInDevice* in = instanceWaveIn()) in->iEchoCancelFilterStraddleFrames.store(frames);
}

// ---- FIR filter ------------------------------------------------------------------------------------

void SoundObject::resetFirFilter() {
    WaveInDevice* in = instanceWaveIn();
    if (in && in->poFirFilter) in->poFirFilter->resetCoefficients();
}

void SoundObject::setFirFilterOrder(int order) {
    WaveInDevice* in = instanceWaveIn();
    if (in && in->poFirFilter) in->poFirFilter->setOrder(order);
}

void SoundObject::setFirFilterStepSize(double stepSize) {
    WaveInDevice* in = waveIn();
    if (!in || !in->poFirFilter) return;
    if (stepSize != in->poFirFilter->getStepSize()) in->poFirFilter->setStepSize(stepSize);
}

int SoundObject::iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients() {
    WaveInDevice* in = waveIn();
    return in && in->poFirFilter ? in->poFirFilter->iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients() : 0;
}

int SoundObject::iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients() {
    WaveInDevice* in = waveIn();
    return in && in->poFirFilter ? in->poFirFilter->iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients() : 0;
}

// ---- Levels and the note detector --------------------------------------------------------------------

double SoundObject::computeMicInputRmsVolume(int64_t frame, int frames) const {
    WaveInDevice* in = waveIn();
    if (!in) return 0;
    if (frame > INT64_MAX - 16) return -1.0;  // no frame time so late: the failure result
    const double rms = in->poRing->computeRMS((frame + 16) & ~int64_t(15), frames);
    return rms < 0 ? rms : rms * std::sqrt(2.0) / 32767.0;
}

double SoundObject::computeSpeakerOutputRmsVolume(int64_t frame, int frames) const {
    WaveOutDevice* out = waveOut();
    if (!out) return 0;
    // The ring's record of what played: acquiring the played total orders the read after the
    // writes of the frames that played.
    out->poRing->iiToProcessFrame.load(std::memory_order_acquire);
    const double rms = out->poRing->computeRMS(frame & ~int64_t(15), frames);
    return rms < 0 ? rms : rms * std::sqrt(2.0) / 32767.0;
}

double SoundObject::getBackgroundNoiseAmplitude() const {
    NotesFromWave* d = detector();
    return d ? NotesFromWave::amplitudeFromEnergy(d->getMinEnergy()) : 0.0;
}

double SoundObject::getPeakAmplitude() const {
    NotesFromWave* d = detector();
    return d ? NotesFromWave::amplitudeFromEnergy(d->getMaxEnergy()) : 0.0;
}

double SoundObject::getMinAmplitudeInFrameTimeRange(int64_t first, int64_t end) const {
    NotesFromWave* d = detector();
    const int entries = d ? d->energyRingFrames() : 0;
    if (entries <= 0) return 0.0;
    int index = wrapEntry(first, entries);
    // A range longer than the ring visits the same entries again: the minimum is the same. The
    // length is taken in unsigned arithmetic, exact for any end after first.
    const int64_t steps =
        end <= first ? 1 : int64_t(std::min<uint64_t>(uint64_t(end) - uint64_t(first), uint64_t(entries)));
    double minimum = double(d->energyAtIndex(index));
    for (int64_t i = 1; i < steps; ++i) {
        index = index + 1 == entries ? 0 : index + 1;
        minimum = std::min(minimum, double(d->energyAtIndex(index)));
    }
    return amplitudeOf(minimum);
}

int64_t SoundObject::searchBackForAmplitudeBelow(double level, int64_t frame, int count, bool extend) const {
    NotesFromWave* d = detector();
    const int entries = d ? d->energyRingFrames() : 0;
    if (entries <= 0 || count <= 0) return 0;
    // Truncated like the detector's integer energies; a level that is not finite stays so (NaN
    // matches nothing, infinity everything).
    const double threshold = std::trunc(level * level * kFullScaleMeanSquare);
    const int steps = std::min(count, entries);
    int index = wrapEntry(frame, entries);
    for (int i = 0; i < steps; ++i) {
        if (d->energyAtIndex(index) < threshold) {
            if (!extend) return framesBefore(frame, i);
            int j = 0;
            int current = index;
            while (j < 5000) {
                const int previous = current == 0 ? entries - 1 : current - 1;
                ++j;
                if (d->energyAtIndex(previous) > d->energyAtIndex(current)) break;
                current = previous;
            }
            return framesBefore(frame, int64_t(i) + j);
        }
        index = index == 0 ? entries - 1 : index - 1;
    }
    return 0;
}

double SoundObject::getVolumeSamplesSinceInit() const {
    NotesFromWave* d = detector();
    return d ? double(d->getSamplesSinceInit()) : 0.0;
}

void SoundObject::resetAmplitudes() {
    if (NotesFromWave* d = detector()) d->resetMinAndMax();
}

bool SoundObject::setVolumetrics(double windowMs, int averagingCount) {
    NotesFromWave* d = detector();
    return d && d->ySetVolumetrics(windowMs, averagingCount);
}

int SoundObject::getSilenceThresholdMethod() const {
    NotesFromWave* d = detector();
    return d ? d->getSilenceThresholdMethod() : 0;
}

void SoundObject::setSilenceThresholdMethod(int method) {
    if (NotesFromWave* d = detector()) d->setSilenceThresholdMethod(method);
}

double SoundObject::getSilenceThresholdVolume() const {
    NotesFromWave* d = detector();
    return d ? double(d->getSilenceThresholdVolume()) : 0.0;
}

void SoundObject::setSilenceThresholdVolume(float volume) {
    if (NotesFromWave* d = detector()) d->setSilenceThresholdVolume(volume);
}

void SoundObject::setLowPassMicrophoneFilter(bool on) {
    if (NotesFromWave* d = detector()) d->getPitchDetector()->setLowPassMicrophoneFilter(on);
}

bool SoundObject::yNextNoteRecord(NoteBuffRec* record) {
    NotesFromWave* d = detector();
    return d && record && d->getNextNoteBuffRec(*record);
}

// ---- Track recording -------------------------------------------------------------------------------

bool SoundObject::prepareToRecordTrack(SignalBase* movieSound, int64_t startFrame, int offsetFrames,
                                       const std::string& fileName) {
    if (!movieSound) {
        cocos2d::log("prepareToRecordTrack: no movie sound");
        return false;
    }
    if (auto* decoded = dynamic_cast<SamplesBufferSignal*>(movieSound)) {
        SamplesBuffer* shape = decoded->getSamplesBuffer();
        if (!shape) {
            cocos2d::log("prepareToRecordTrack: the movie has no decoded sound to record against");
            return false;
        }
        return prepareToRecordTrackShaped(shape->iSampleFrames, shape->yStereo, shape->iSampleRate, startFrame,
                                          offsetFrames, fileName);
    }
    if (auto* streamed = dynamic_cast<FileSignal*>(movieSound))
        return prepareToRecordTrackShaped(streamed->getFrameTimeDurationOfFile(), true, streamed->iDeviceSampleRate,
                                          startFrame, offsetFrames, fileName);
    cocos2d::log("prepareToRecordTrack: the movie has no decoded sound to record against");
    return false;
}

bool SoundObject::prepareToRecordTrackShaped(int frames, bool stereo, int sampleRate, int64_t startFrame,
                                             int offsetFrames, const std::string& fileName) {
    WaveInDevice* in = waveIn();
    if (!in) {
        cocos2d::log("prepareToRecordTrack: the sound system is not started");
        return false;
    }
    if (frames <= 0 || offsetFrames < 0 || offsetFrames >= frames || sampleRate <= 0) {
        cocos2d::log("prepareToRecordTrack: bad track shape (%i frames, offset %i, rate %i)", frames, offsetFrames,
                     sampleRate);
        return false;
    }
    auto* buffer = new SamplesBuffer(frames, stereo, sampleRate, 0);
    if (!buffer->yInitialised) {
        delete buffer;
        cocos2d::log("prepareToRecordTrack: no memory for %i frames", frames);
        return false;
    }
    buffer->clear();
    SamplesBuffer* previous = nullptr;
    {
        // The processing pass never sees a buffer being replaced.
        auto processing = poWaveIo->lockProcessing();
        in->yRecordingTrack.store(false);
        previous = in->poRecordBuffer;
        in->poRecordBuffer = buffer;
        in->iRecordFramesWritten = offsetFrames;
        in->iiRecordStartFrame = startFrame;
        sRecordTrackFileName = fileName;
        in->yRecordingTrack.store(true);
    }
    delete previous;
    return true;
}

bool SoundObject::finishRecordTrack() {
    WaveInDevice* in = waveIn();
    if (!in || !in->poRecordBuffer) return false;
    const SamplesBuffer* shape = in->poRecordBuffer;
    const int64_t limitMs = int64_t(shape->iSampleFrames) * 1000 / std::max(1, shape->iSampleRate) + 2000;
    for (int64_t waited = 0; in->yRecordingTrack.load() && waited < limitMs; waited += kRecordPollMs) {
        if (in->getState() != eDeviceActive) break;  // no pass will fill it
        soundSleepMs(kRecordPollMs);
    }
    SamplesBuffer* buffer = nullptr;
    {
        auto processing = poWaveIo->lockProcessing();
        in->yRecordingTrack.store(false);
        buffer = in->poRecordBuffer;
        in->poRecordBuffer = nullptr;
    }
    buffer->normaliseLoudness();
    const bool written = buffer->writeWavFile(sRecordTrackFileName.c_str());
    delete buffer;
    return written;
}
