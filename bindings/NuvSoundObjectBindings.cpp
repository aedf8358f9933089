#include <cstdint>
#include <string>
#include <tuple>
#include <typeinfo>

#include "audio/SoundObject.h"
#include "audio/analysis/NoteBuffRec.h"
#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/devices/WaveIo.h"
#include "audio/signals/SignalMixer.h"
#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"

// SoundObject: the bound class, and the hand-written note reader that the manual step adds.
// getSignalMixer answers the wave-out device's mixer (nil before the sound system is started).

namespace {

// The movie's sound signal gives the track its shape.
bool prepareToRecordTrack(SoundObject* sound, MovieSprite* movie, long long startFrame, int offsetFrames,
                          std::string fileName) {
    // A null movie is not refused here: movieSoundSignal turns it into a null signal, and that
    // null is what the sound object receives. The sound object is the first parameter so that
    // Method<> can bind this free function as if it were a member.
    return sound->prepareToRecordTrack(movieSoundSignal(movie), startFrame, offsetFrames, fileName);
}

// getNextNoteBuffRec: the next note record as a new table; {iType = 0} when none is waiting.
// Extra arguments are ignored; a self that is not a live SoundObject is refused.
int lua_cocos2dx_nuv_SoundObject_getNextNoteBuffRec(lua_State* L) {
    void* self = nuvb::selfPointer(L);
    if (!self) return nuvb::raiseSelfError(L);
    NoteBuffRec record;
    const bool have = static_cast<SoundObject*>(self)->yNextNoteRecord(&record);
    lua_newtable(L);
    if (!have) {
        lua_pushnumber(L, 0);
        lua_setfield(L, -2, "iType");
        return 1;
    }
    lua_pushnumber(L, record.iType);
    lua_setfield(L, -2, "iType");
    lua_pushnumber(L, static_cast<double>(record.frameTime));
    lua_setfield(L, -2, "frameTime");
    lua_pushnumber(L, record.iMnote);
    lua_setfield(L, -2, "iMnote");
    lua_pushnumber(L, record.ffVol);
    lua_setfield(L, -2, "ffVol");
    lua_pushnumber(L, record.ffPos);
    lua_setfield(L, -2, "ffPos");
    return 1;
}

// Values for the trailing parameters a script may leave out. The number in the table entry is the
// count of required arguments, here 1, and the tuple supplies the rest in order, so a call with
// one argument runs with 0, 0, 2, 2 after it. Number and tuple size must together match the
// parameter count of startSound.
struct StartSoundDefaults {
    static auto values() { return std::make_tuple(0, 0, 2, 2); }
};
// Fills the one parameter after the three required ones of searchBackForAmplitudeBelow.
struct SearchBackDefaults {
    static auto values() { return std::make_tuple(false); }
};

// addSignal has two script forms, with and without a start time. A function pointer has one fixed
// parameter list and carries no default arguments, so each form needs a function of its own. The
// cast is there because int64_t and long long are different types on some platforms, even when
// both have 64 bits.
bool addSignalAt(SoundObject* self, SignalBase* signal, long long start) {
    return self->addSignal(signal, int64_t(start));
}
bool addSignalOwn(SoundObject* self, SignalBase* signal) { return self->addSignal(signal); }

// Script-made facades belong to the run that made them, except the one that became the sound
// system's instance, which outlives relaunches. A facade deleted earlier (destroyInstance) has
// ended its lifetime, so the run leaves it alone.
void destroyScriptFacade(void* p) {
    auto* sound = static_cast<SoundObject*>(p);
    if (sound != SoundObject::getInstance()) delete sound;
}

void pushScriptFacade(lua_State* L, SoundObject* sound) {
    nuvb::adoptForRun(L, sound, &destroyScriptFacade, &sound->lifetime());
    toluafix_pushusertype(L, sound, "SoundObject", &sound->lifetime());
}

// new: none or one int (not used).
int lua_cocos2dx_nuv_SoundObject_constructor(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    int unused = 0;
    if (argc == 1) {
        if (!luaval_to_int32(L, 2, &unused)) return nuvb::raiseConversionError(L, true);
    } else if (argc != 0) {
        return nuvb::raiseCountError(L, argc, 0, CountErrorStyle::Instance, true);
    }
    pushScriptFacade(L, new SoundObject(unused));
    return 1;
}

int lua_cocos2dx_nuv_SoundObject_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return nuvb::raiseCountError(L, argc, 0, CountErrorStyle::Static, false);
    pushScriptFacade(L, SoundObject::create());
    return 1;
}

}  // namespace

int lua_register_nuv_SoundObject(lua_State* L) {
    using nuvb::Method;
    using nuvb::Static;
    // Static because the class spec below refers to this array, so it has to outlive the call.
    // Method<> takes a member pointer or a free function whose first parameter is the object, and
    // Static<> takes no object. For addSignal the number 1 is the argument count of the overload
    // listed last, addSignalOwn, not the larger count of the two.
    static const nuvb::MethodSpec methods[] = {
        // Statics and the constructor.
        {"new", &lua_cocos2dx_nuv_SoundObject_constructor},
        {"create", &lua_cocos2dx_nuv_SoundObject_create},
        {"getInstance", Static<&SoundObject::getInstance>},
        {"destroyInstance", Static<&SoundObject::destroyInstance>},
        {"cleanUpForRelaunch", Static<&SoundObject::cleanUpForRelaunch>},
        // Lifecycle.
        {"startSound", nuvb::MethodWithDefaults<&SoundObject::startSound, 1, StartSoundDefaults>},
        {"startSoundProcessingThread", Method<&SoundObject::startSoundProcessingThread>},
        {"processToDate", Method<&SoundObject::processToDate>},
        {"getWaveIo", Method<&SoundObject::getWaveIo>},
        {"getSignalMixer", Method<&SoundObject::getSignalMixer>},
        {"getRecordedEchoCanceller", Method<&SoundObject::getRecordedEchoCanceller>},
        {"handlePostedMessages", Method<&SoundObject::handlePostedMessages>},
        {"getSoundReadyFlag", Method<&SoundObject::getSoundReadyFlag>},
        {"setSoundReadyFlag", Method<&SoundObject::setSoundReadyFlag>},
        {"getWavelength", Method<&SoundObject::getWavelength>},
        {"draw", Method<&SoundObject::draw>},
        // Signals.
        {"addSignal", nuvb::MethodOverloads<1, &addSignalAt, &addSignalOwn>},
        {"removeSignal", Method<&SoundObject::removeSignal>},
        {"deleteSignal", Method<&SoundObject::deleteSignal>},
        {"actuallyDeleteSignal", Method<&SoundObject::actuallyDeleteSignal>},
        {"deleteRemainingSignals", Method<&SoundObject::deleteRemainingSignals>},
        {"clearSignals", Method<&SoundObject::clearSignals>},
        {"getNumberOfSignals", Method<&SoundObject::getNumberOfSignals>},
        {"getMixFromCallback", Method<&SoundObject::getMixFromCallback>},
        {"setMixFromCallback", Method<&SoundObject::setMixFromCallback>},
        {"setSoundInputSignal", Method<&SoundObject::setSoundInputSignal>},
        {"computeLoudness", Method<&SoundObject::computeLoudness>},
        // Clocks and conversions.
        {"getFrameTime", Method<&SoundObject::getFrameTime>},
        {"iiGetFrameTime", Method<&SoundObject::iiGetFrameTime>},
        {"iiGetInputFrameOfSoundSungNow", Method<&SoundObject::iiGetInputFrameOfSoundSungNow>},
        {"iiGetOutputFrameOfSoundHeardNow", Method<&SoundObject::iiGetOutputFrameOfSoundHeardNow>},
        {"getFrameRate", Method<&SoundObject::getFrameRate>},
        {"ffComputeFramesFromSeconds", Method<&SoundObject::ffComputeFramesFromSeconds>},
        {"ffComputeSecondsFromFrames", Method<&SoundObject::ffComputeSecondsFromFrames>},
        {"getVideoLatencyFrames", Method<&SoundObject::getVideoLatencyFrames>},
        {"getEarliestSafeFrameTimeForSoundOutput", Method<&SoundObject::getEarliestSafeFrameTimeForSoundOutput>},
        // Devices, native buffer and drift.
        {"setDevicesState", Method<&SoundObject::setDevicesState>},
        {"startNativeBufferComputation", Method<&SoundObject::startNativeBufferComputation>},
        {"callbackDataCollected", Method<&SoundObject::callbackDataCollected>},
        {"deduceNHBFramesFromCallbackData", Method<&SoundObject::deduceNHBFramesFromCallbackData>},
        {"getWaveInNativeHardwareBufferFrames", Method<&SoundObject::getWaveInNativeHardwareBufferFrames>},
        {"getWaveOutNativeHardwareBufferFrames", Method<&SoundObject::getWaveOutNativeHardwareBufferFrames>},
        {"iNativeHardwareBufferFramesAccordingToDevice",
         Method<&SoundObject::iNativeHardwareBufferFramesAccordingToDevice>},
        {"startHandlingDroppedBlocks", Method<&SoundObject::startHandlingDroppedBlocks>},
        {"getWaveInAheadOfWaveOutFramesAveraged", Method<&SoundObject::getWaveInAheadOfWaveOutFramesAveraged>},
        {"resetWaveInAheadOfWaveOutFramesAtStart", Method<&SoundObject::resetWaveInAheadOfWaveOutFramesAtStart>},
        {"logWaveIoBlockDiags", Method<&SoundObject::logWaveIoBlockDiags>},
        {"setSoundMode", Method<&SoundObject::setSoundMode>},
        {"setMinFramesInWaveInBlockToProcess", Method<&SoundObject::setMinFramesInWaveInBlockToProcess>},
        {"setDcInputFilter", Method<&SoundObject::setDcInputFilter>},
        {"getSpeakers", Method<&SoundObject::getSpeakers>},
        {"setSpeakers", Method<&SoundObject::setSpeakers>},
        {"headsetStatusChanged", Method<&SoundObject::headsetStatusChanged>},
        {"usingOutputLatencyFromFile", Method<&SoundObject::usingOutputLatencyFromFile>},
        // Echo offset and latency.
        {"estimateEchoOffsetFrames", Method<&SoundObject::estimateEchoOffsetFrames>},
        {"getEchoOffsetFramesToUse", Method<&SoundObject::getEchoOffsetFramesToUse>},
        {"getEchoOffsetFoundFrames", Method<&SoundObject::getEchoOffsetFoundFrames>},
        {"setEchoOffsetFoundFrames", Method<&SoundObject::setEchoOffsetFoundFrames>},
        {"getEchoOffsetFoundFlag", Method<&SoundObject::getEchoOffsetFoundFlag>},
        {"setEchoOffsetFoundFlag", Method<&SoundObject::setEchoOffsetFoundFlag>},
        {"setDoRecordedEchoCancel", Method<&SoundObject::setDoRecordedEchoCancel>},
        {"setEchoCancelFilterStraddleFrames", Method<&SoundObject::setEchoCancelFilterStraddleFrames>},
        // FIR filter of the wave-in device.
        {"resetFirFilter", Method<&SoundObject::resetFirFilter>},
        {"setFirFilterOrder", Method<&SoundObject::setFirFilterOrder>},
        {"setFirFilterStepSize", Method<&SoundObject::setFirFilterStepSize>},
        {"iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients",
         Method<&SoundObject::iFindDistanceFromCenterOfAreaUnderCurveOfCoefficients>},
        {"iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients",
         Method<&SoundObject::iFindDistanceFromCenterOfSquaredAreaUnderCurveOfCoefficients>},
        // Levels and the note detector.
        {"computeMicInputRmsVolume", Method<&SoundObject::computeMicInputRmsVolume>},
        {"computeSpeakerOutputRmsVolume", Method<&SoundObject::computeSpeakerOutputRmsVolume>},
        {"getBackgroundNoiseAmplitude", Method<&SoundObject::getBackgroundNoiseAmplitude>},
        {"getPeakAmplitude", Method<&SoundObject::getPeakAmplitude>},
        {"getMinAmplitudeInFrameTimeRange", Method<&SoundObject::getMinAmplitudeInFrameTimeRange>},
        {"searchBackForAmplitudeBelow",
         nuvb::MethodWithDefaults<&SoundObject::searchBackForAmplitudeBelow, 3, SearchBackDefaults>},
        {"getVolumeSamplesSinceInit", Method<&SoundObject::getVolumeSamplesSinceInit>},
        {"resetAmplitudes", Method<&SoundObject::resetAmplitudes>},
        {"setVolumetrics", Method<&SoundObject::setVolumetrics>},
        {"getSilenceThresholdMethod", Method<&SoundObject::getSilenceThresholdMethod>},
        {"setSilenceThresholdMethod", Method<&SoundObject::setSilenceThresholdMethod>},
        {"getSilenceThresholdVolume", Method<&SoundObject::getSilenceThresholdVolume>},
        {"setSilenceThresholdVolume", Method<&SoundObject::setSilenceThresholdVolume>},
        {"setLowPassMicrophoneFilter", Method<&SoundObject::setLowPassMicrophoneFilter>},
        // Track recording.
        {"prepareToRecordTrack", Method<&prepareToRecordTrack>},
        {"finishRecordTrack", Method<&SoundObject::finishRecordTrack>},
    };
    // The first two strings are spelled again in the spec of the manual step, and the second also
    // in pushScriptFacade, so a rename has to reach all of them. countOf takes its number from the
    // array: a new method needs a new row and nothing else.
    static const nuvb::ClassSpec spec{"SoundObject", "SoundObject",          "MyBaseObject", typeid(SoundObject).name(),
                                      methods,       nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_SoundObject_manual(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"getNextNoteBuffRec", &lua_cocos2dx_nuv_SoundObject_getNextNoteBuffRec},
    };
    // Same class names as the main registration, but with an empty base and no C++ type name:
    // those two are given by lua_register_nuv_SoundObject, and this step contributes just its one
    // method.
    static const nuvb::ClassSpec spec{"SoundObject", "SoundObject",          "",   nullptr,
                                      methods,       nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}
