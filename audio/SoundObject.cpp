/*
 * Runs the sound system behind a single object: startSound builds the WaveIo and publishes the
 * facade, and from then on calls travel from poWaveIo to a device and on to its mixer, filter or
 * note detector. The small lookups waveIn, waveOut, detector and getSignalMixer walk that chain
 * and give null at the first missing link, which is why the entries test one pointer and then
 * forward. Once startSoundProcessingThread has been called after startSound, a second thread
 * repeats processToDate and leaves the latest period in ffWavelength. Clocks, timing, echo offset,
 * levels and track recording sit in member objects that share poWaveIo by reference.
 */
#include "audio/SoundObject.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "audio/analysis/FirFilter.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/analysis/PitchDetector.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalHost.h"
#include "audio/signals/SignalMixer.h"
#include "engine/CCLog.h"
#include "shell/base/CcGlobalPostedMessages.h"
#include "shell/base/Logging.h"
#include "shell/base/NuvAssert.h"

// Null until a startSound succeeds; creating a facade does not set it. It is atomic, so the static
// entries can load it without a lock.
std::atomic<SoundObject*> SoundObject::poInstance{nullptr};

namespace {

// What the signals reach of the facade: its clocks and its WaveIo.
class FacadeSignalHost : public SignalHost {
public:
    // Runs while the SoundObject is still being constructed, so it may only keep the pointer and
    // must not call through it.
    explicit FacadeSignalHost(SoundObject* sound) : sound_(sound) {}
    int64_t getEarliestSafeFrameTimeForSoundOutput() override {
        return sound_->getEarliestSafeFrameTimeForSoundOutput();
    }
    // Without an input device there is no offset to apply and the time comes back unchanged: 48000
    // in gives 48000 out.
    int64_t iiConvertWaveInToWaveOutFrameTime(int64_t t) override {
        WaveInDevice* in = sound_->waveIn();
        return in ? in->iiConvertWaveInToWaveOutFrameTime(t) : t;
    }
    WaveIo* getWaveIo() override { return sound_->getWaveIo(); }

private:
    // Borrowed: the facade owns this host, and its destructor uninstalls the host before the
    // WaveIo goes.
    SoundObject* sound_;
};

}  // namespace

// Opens the log but no device, and leaves poInstance alone. Until startSound succeeds, poWaveIo is
// null and the entries that depend on it give their neutral answers.
SoundObject::SoundObject(int) : poSignalHost(new FacadeSignalHost(this)) {
    poLogger = std::make_unique<Logger>();
    poLogger->openLogFile();
}

// The order matters: end the lifetime, stop the thread, unpublish the instance and signal host,
// and only then release the WaveIo. Releasing it earlier would leave the processing loop working
// on deleted devices.
SoundObject::~SoundObject() {
    oLifetime.end();
    ySoundProcessingThreadRunning.store(false);
    if (oSoundProcessingThread.joinable()) {
        // The loop reads this facade and its WaveIo: neither goes before it has ended. It notices
        // the flag within one pass plus 2 ms; a pass that takes longer is said and waited for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // This wait only decides whether the message below is logged. The join that follows has no
        // time limit, so a pass of 5 s delays destruction by about 5 s, with the message appearing
        // after 2 s.
        while (!yProcessingLoopEnded.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!yProcessingLoopEnded.load())
            cocos2d::log("The sound processing loop has not ended after 2 s: waiting for its pass to end");
        oSoundProcessingThread.join();
    }
    SoundObject* self = this;
    // Clears poInstance only if it still points here, so destroying one facade does not unpublish
    // another. After destroyInstance it is already null and the exchange changes nothing. A local
    // copy is needed because a failed exchange overwrites its first argument.
    poInstance.compare_exchange_strong(self, nullptr);
    // Signals that outlive the facade no longer reach it.
    if (getSignalHost() == poSignalHost.get()) setSignalHost(nullptr);
    // The devices close first, then the mixer deletes the signals it owns.
    poWaveIo.reset();
    poLogger.reset();
}

// The caller holds the new object. destroyInstance reaches only a published facade, so one whose
// startSound has not succeeded is still its maker's to delete.
SoundObject* SoundObject::create() { return new SoundObject(0); }
SoundObject* SoundObject::getInstance() { return poInstance.load(); }

void SoundObject::destroyInstance() {
    // Taking the pointer out before deleting means getInstance answers null throughout the
    // destructor. A second call gets null, and deleting null does nothing.
    SoundObject* instance = poInstance.exchange(nullptr);
    delete instance;
}

bool SoundObject::startSound(int mode, int inFrames, int outFrames, int inBuffers, int outBuffers) {
    // A repeated call ignores its arguments and keeps the running devices, so a different mode or
    // block size has no effect here. It still publishes this facade again and reports success.
    if (poWaveIo) {
        cocos2d::log("startSound: the sound system is already started");
        poInstance.store(this);
        setSignalHost(poSignalHost.get());
        return true;
    }
    // Both limits are inclusive. The header's defaults (0 frames, 2 blocks) pass, while 16385
    // frames or 0 blocks are refused before any WaveIo exists.
    const auto framesOk = [](int f) { return f >= 0 && f <= 16384; };
    const auto countOk = [](int c) { return c >= 1 && c <= 32; };
    if (!framesOk(inFrames) || !framesOk(outFrames) || !countOk(inBuffers) || !countOk(outBuffers)) {
        cocos2d::log("startSound: block geometry refused (frames 0-16384, 0 for 512; blocks 1-32): %i %i %i %i",
                     inFrames, outFrames, inBuffers, outBuffers);
        return false;
    }
    // Held in a local until the start succeeds. On failure it is destroyed on return, poWaveIo
    // stays null and startSound can be tried again.
    auto io = std::make_unique<WaveIo>(inFrames, outFrames, inBuffers, outBuffers);
    cocos2d::log("Before poWaveIo->init");
    if (io->start(mode, 5.0f, false, true)) {
        cocos2d::log("poWaveIo - success");
        poWaveIo = std::move(io);
        // Published after poWaveIo is set, so code that finds the facade through getInstance also
        // finds its devices.
        poInstance.store(this);
        setSignalHost(poSignalHost.get());
        return true;
    }
    cocos2d::log("poWaveIo - fail: the sound system is not started, nothing is played or captured");
    return false;
}

namespace {
// Atomic because the setter and the processing loop can run on different threads.
std::atomic<void (*)()> processingPassHook{nullptr};
}

void SoundObject::setProcessingPassHook(void (*hook)()) { processingPassHook.store(hook); }

// Reads poWaveIo without a lock. That holds because startSound does not replace an existing WaveIo
// and the destructor joins this thread before resetting it; a change that swaps the WaveIo while
// the loop runs would break this.
void SoundObject::processingLoop() {
    pthread_setname_np(pthread_self(), "nuv-process");
    while (ySoundProcessingThreadRunning.load()) {
        WaveInDevice* in = waveIn();
        // Loaded once into a local, so a hook cleared between the test and the call cannot turn
        // into a call through null. It runs even while the input is inactive.
        if (void (*hook)() = processingPassHook.load()) hook();
        // While the input is not active the pass is skipped and ffWavelength keeps its last value
        // rather than falling to 0.
        if (in && in->getState() == eDeviceActive) ffWavelength.store(processToDate());
        // The pause comes on top of the work: a pass of 3 ms gives a period of about 5 ms, not 2
        // ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Must stay the loop's last action, since the destructor takes it to mean that join will
    // return promptly.
    yProcessingLoopEnded.store(true);
}

void SoundObject::startSoundProcessingThread() {
    // The loop reads the WaveIo that startSound sets: it runs only once there is one.
    if (!poWaveIo) {
        cocos2d::log("startSoundProcessingThread: the sound system is not started");
        return;
    }
    // exchange returns the previous value: the first call gets false and goes on, while a second
    // call gets true and leaves the running loop alone.
    if (ySoundProcessingThreadRunning.exchange(true)) return;              // one loop only
    // Assigning to a std::thread that is still joinable terminates the program, so an old thread
    // is joined first.
    if (oSoundProcessingThread.joinable()) oSoundProcessingThread.join();  // an earlier loop that ended
    // Set before the thread exists. Set afterwards, it could overwrite the true stored by a loop
    // that had already ended.
    yProcessingLoopEnded.store(false);
    oSoundProcessingThread = std::thread(&SoundObject::processingLoop, this);
}

// Prepares for the next run without closing the devices or stopping the processing thread. The
// input type returns to the microphone first, then the signals are cleared.
void SoundObject::cleanUpForRelaunch() {
    SoundObject* sound = getInstance();
    if (!sound || !sound->poWaveIo) return;
    if (WaveInDevice* in = sound->waveIn()) in->eWaveInputType.store(eMicrophone);
    sound->clearSignals();
}

// Advances the WaveIo first, then reads the period, so the result reflects the work just done. It
// is in frames, and 0 when the input has no note detector. The test after the assertion gives 0
// where NUV_ASSERT lets execution continue.
double SoundObject::processToDate() {
    NUV_ASSERT(poWaveIo != nullptr, "poWaveIo is null!");
    if (!poWaveIo) return 0;
    poWaveIo->processToDate();
    NotesFromWave* d = detector();
    return d ? d->getPitchDetector()->periodFrames() : 0.0;
}

// The pointers from these lookups are borrowed and last only as long as the WaveIo, so look them
// up again for each call instead of storing them.
WaveInDevice* SoundObject::waveIn() const { return poWaveIo ? poWaveIo->poWaveInDevice.get() : nullptr; }
WaveOutDevice* SoundObject::waveOut() const { return poWaveIo ? poWaveIo->poWaveOutDevice.get() : nullptr; }

NotesFromWave* SoundObject::detector() const {
    WaveInDevice* in = waveIn();
    return in ? in->poNotesFromWave.get() : nullptr;
}

// Goes through the published instance, not this object. setSoundMode, resetFirFilter and
// setFirFilterOrder use it, so they act on the instance's device whichever facade they are called
// on.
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

bool SoundObject::addSignal(SignalBase* signal) {
    // False can mean no mixer, a null signal or a refusal by the mixer; the result does not tell
    // them apart.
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
    // The mixer owns the signals made on it, and takes a signal out of the mix and the test input
    // before it deletes it: a script may delete a signal that is still playing.
    SignalMixer* mixer = getSignalMixer();
    return mixer && mixer->deleteSignalNow(signal);
}

void SoundObject::deleteRemainingSignals() {
    if (SignalMixer* mixer = getSignalMixer()) mixer->deleteRegisteredSignals();
}

int SoundObject::registeredSignalCount() {
    SignalMixer* mixer = getSignalMixer();
    return mixer ? mixer->registeredSignalCount() : 0;
}

void SoundObject::clearSignals() {
    // Carried out here, under the mixer's locks, whether or not passes run.
    if (SignalMixer* mixer = getSignalMixer()) mixer->clearSignals();
}

int SoundObject::getNumberOfSignals() {
    SignalMixer* mixer = getSignalMixer();
    return mixer ? mixer->getNumberOfSignals() : 0;
}

// False also when there is no mixer, so it does not prove that a started system is mixing ahead.
bool SoundObject::getMixFromCallback() const {
    SignalMixer* mixer = getSignalMixer();
    return mixer && mixer->yMixFromCallback.load();
}

void SoundObject::setMixFromCallback(bool fromCallback) {
    SignalMixer* mixer = getSignalMixer();
    if (!mixer) return;
    // A mixer was found, so poWaveIo and waveOut() are not null here. The processing lock is taken
    // before the mix lock, and both are held to the end of the function; code that needs both must
    // keep this order to avoid a deadlock.
    auto processing = poWaveIo->lockProcessing();
    std::lock_guard<std::mutex> mixLock(mixer->oMixLock);
    // The handover happens only when going from true to false, and before the flag changes.
    // Setting the value it already has just stores it again.
    if (mixer->yMixFromCallback.load() && !fromCallback) waveOut()->handOverToMixingAhead();
    mixer->yMixFromCallback.store(fromCallback);
}

void SoundObject::setSoundInputSignal(SignalBase* signal, int inputType, int64_t start, int loops, int framesToPlay) {
    WaveInDevice* in = waveIn();
    if (!in) return;
    // Only the upper end is refused. A negative type is allowed and means "keep the current type",
    // as the later test shows: -1 with a signal changes the signal alone.
    if (inputType >= eNoOfWaveInputTypes) {
        cocos2d::log("setSoundInputSignal: unknown input type %i", inputType);
        return;
    }
    // The refusals come before any change, so a rejected call leaves both the input type and the
    // signal as they were. A null signal passes this test; the call then sets at most the type and
    // does not remove a signal set earlier.
    if (signal && signal->poSignalMixer != getSignalMixer()) {
        // The capture path plays only signals of the facade's own mixer (their owner).
        cocos2d::log("setSoundInputSignal: %s was made on another mixer, refused", signal->sName.c_str());
        return;
    }
    if (inputType >= 0) in->eWaveInputType.store(inputType);
    if (signal) {
        // Scheduled before it is handed over, so the capture path does not receive a signal still
        // carrying its old start and loop count.
        signal->schedule(start, loops, 0, framesToPlay, 0, 0);
        in->setSoundInputSignal(signal);
    }
}

// Works on the signal alone through a static function, so it needs no started sound system.
double SoundObject::computeLoudness(SamplesBufferSignal* signal) { return SoundLevels::computeLoudness(signal); }

// ---- Clocks and conversions --------------------------------------------------------------------

int64_t SoundObject::iiGetFrameTime() const { return oClocks.iiGetFrameTime(); }
int64_t SoundObject::iiGetInputFrameOfSoundSungNow() const { return oClocks.iiGetInputFrameOfSoundSungNow(); }
int64_t SoundObject::iiGetOutputFrameOfSoundHeardNow() const { return oClocks.iiGetOutputFrameOfSoundHeardNow(); }
int SoundObject::getFrameRate() const { return oClocks.getFrameRate(); }

double SoundObject::ffComputeFramesFromSeconds(double seconds) const {
    return oClocks.ffComputeFramesFromSeconds(seconds);
}

double SoundObject::ffComputeSecondsFromFrames(double frames) const {
    return oClocks.ffComputeSecondsFromFrames(frames);
}

// Also reached by signals through FacadeSignalHost, so scripts and signals get their answer from
// the same clock object.
int64_t SoundObject::getEarliestSafeFrameTimeForSoundOutput() const {
    return oClocks.getEarliestSafeFrameTimeForSoundOutput();
}

// ---- Devices, native buffer and drift ------------------------------------------------------------

void SoundObject::setDevicesState(int state) {
    // Both devices are required; with only one present, neither is changed.
    WaveInDevice* in = waveIn();
    WaveOutDevice* out = waveOut();
    if (!in || !out) return;
    if (state < eDeviceInactive || state > eDeviceActive) {
        cocos2d::log("setDevicesState: unknown device state %i", state);
        return;
    }
    // The drift restart is requested before either state changes. Once the input reports
    // eDeviceActive, the processing loop starts doing its work on its next pass.
    in->requestDrift(WaveInDevice::eDriftRestartGroup);
    in->setState(state);
    out->setState(state);
}

bool SoundObject::startNativeBufferComputation() { return oTiming.startNativeBufferComputation(); }
bool SoundObject::callbackDataCollected() const { return oTiming.callbackDataCollected(); }
bool SoundObject::deduceNHBFramesFromCallbackData() { return oTiming.deduceNHBFramesFromCallbackData(); }
int SoundObject::getWaveInNativeHardwareBufferFrames() const { return oTiming.getWaveInNativeHardwareBufferFrames(); }
int SoundObject::getWaveOutNativeHardwareBufferFrames() const { return oTiming.getWaveOutNativeHardwareBufferFrames(); }
void SoundObject::startHandlingDroppedBlocks() { oTiming.startHandlingDroppedBlocks(); }

// Answers yes or no, not a number of frames.
bool SoundObject::getWaveInAheadOfWaveOutFramesAveraged() const {
    return oTiming.getWaveInAheadOfWaveOutFramesAveraged();
}

void SoundObject::resetWaveInAheadOfWaveOutFramesAtStart() { oTiming.resetWaveInAheadOfWaveOutFramesAtStart(); }
void SoundObject::logWaveIoBlockDiags() const { oTiming.logWaveIoBlockDiags(); }

// Stores the mode in the device's atomic and does nothing else here: the devices are not reopened.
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

int SoundObject::estimateEchoOffsetFrames() const { return oEchoOffset.estimateEchoOffsetFrames(); }
int64_t SoundObject::getEchoOffsetFramesToUse() const { return oEchoOffset.getEchoOffsetFramesToUse(); }
int SoundObject::getEchoOffsetFoundFrames() const { return oEchoOffset.getEchoOffsetFoundFrames(); }
void SoundObject::setEchoOffsetFoundFrames(int offset) { oEchoOffset.setEchoOffsetFoundFrames(offset); }
bool SoundObject::getEchoOffsetFoundFlag() const { return oEchoOffset.getEchoOffsetFoundFlag(); }
void SoundObject::setEchoOffsetFoundFlag(bool found) { oEchoOffset.setEchoOffsetFoundFlag(found); }
void SoundObject::setDoRecordedEchoCancel(bool on) { oEchoOffset.setDoRecordedEchoCancel(on); }

void SoundObject::setEchoCancelFilterStraddleFrames(int frames) {
    oEchoOffset.setEchoCancelFilterStraddleFrames(frames);
}

// ---- FIR filter ------------------------------------------------------------------------------------

void SoundObject::resetFirFilter() {
    // The filter is tested separately from the device, since an input can exist without one.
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
    // Skips the filter when the value is exactly equal to the current one, so a script can repeat
    // the same step size without calling setStepSize again.
    if (stepSize != in->poFirFilter->getStepSize()) in->poFirFilter->setStepSize(stepSize);
}

// 0 is also the answer when there is no filter, so it cannot be read as proof of a centred one.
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
    return oLevels.computeMicInputRmsVolume(frame, frames);
}

double SoundObject::computeSpeakerOutputRmsVolume(int64_t frame, int frames) const {
    return oLevels.computeSpeakerOutputRmsVolume(frame, frames);
}

double SoundObject::getBackgroundNoiseAmplitude() const { return oLevels.getBackgroundNoiseAmplitude(); }
double SoundObject::getPeakAmplitude() const { return oLevels.getPeakAmplitude(); }

double SoundObject::getMinAmplitudeInFrameTimeRange(int64_t first, int64_t end) const {
    return oLevels.getMinAmplitudeInFrameTimeRange(first, end);
}

int64_t SoundObject::searchBackForAmplitudeBelow(double level, int64_t frame, int count, bool extend) const {
    return oLevels.searchBackForAmplitudeBelow(level, frame, count, extend);
}

// A double holds whole counts exactly up to 2^53, so the conversion loses nothing below that.
double SoundObject::getVolumeSamplesSinceInit() const {
    NotesFromWave* d = detector();
    return d ? double(d->getSamplesSinceInit()) : 0.0;
}

void SoundObject::resetAmplitudes() {
    if (NotesFromWave* d = detector()) d->resetMinAndMax();
}

// False when there is no detector as well as when the detector turns the values down.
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

// The float parameter rounds before the detector sees the value: 0.1 arrives as about
// 0.1000000015. Compare a value read back with a tolerance.
void SoundObject::setSilenceThresholdVolume(float volume) {
    if (NotesFromWave* d = detector()) d->setSilenceThresholdVolume(volume);
}

// The setting belongs to the pitch detector inside the note detector. As in processToDate, the
// code relies on a note detector having one.
void SoundObject::setLowPassMicrophoneFilter(bool on) {
    if (NotesFromWave* d = detector()) d->getPitchDetector()->setLowPassMicrophoneFilter(on);
}

// Fills the caller's record, so check the result before reading it: with no detector the record is
// left untouched.
bool SoundObject::yNextNoteRecord(NoteBuffRec* record) {
    NotesFromWave* d = detector();
    return d && record && d->getNextNoteBuffRec(*record);
}

// ---- Track recording -------------------------------------------------------------------------------

bool SoundObject::prepareToRecordTrack(SignalBase* movieSound, int64_t startFrame, int offsetFrames,
                                       const std::string& fileName) {
    return oTrackRecorder.prepareToRecordTrack(movieSound, startFrame, offsetFrames, fileName);
}

// Uses the same oTrackRecorder as prepareToRecordTrack but needs no movie signal, and
// finishRecordTrack serves both.
bool SoundObject::prepareToRecordTrackShaped(int frames, bool stereo, int sampleRate, int64_t startFrame,
                                             int offsetFrames, const std::string& fileName) {
    return oTrackRecorder.prepareToRecordTrackShaped(frames, stereo, sampleRate, startFrame, offsetFrames, fileName);
}

bool SoundObject::finishRecordTrack() { return oTrackRecorder.finishRecordTrack(); }
