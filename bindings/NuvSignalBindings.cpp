/*
 * Lets scripts create, schedule, tune and read audio signals. Each registration function fills a
 * static table that pairs Lua names with typed bindings, describes the class in a spec and hands
 * it to registerClass. Where a C++ member suits Lua unchanged, the table points straight at it;
 * elsewhere a small free function supplies defaults, checks the mixer, clamps a value or takes the
 * lock. The state shared between calls is the mixer that a signal is built with: its mixing thread
 * and a script may want the same source, and ScriptSourceAccess settles which of them may read it.
 */
#include <tuple>
#include <typeinfo>

#include "audio/signals/CircularSamplesBufferSignal.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "audio/signals/SineSignal.h"
#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "shell/base/Logging.h"

// Lua classes of signals: SignalBase, SineSignal, SamplesBufferSignal,
// CircularSamplesBufferSignal and FileSignal.
//
// Constructors and factories refuse a nil mixer (nil result, a log line). The frame getters
// (dGetNext, fGetNext, dGetNextAudioFrameFromMedia, dGetNextSin, yPrepareNextMidiNote,
// initForGetNext) belong to the mixing thread: from a script they run under the mixer's lock and
// only for a signal that is not in the mix (0 or false otherwise).

namespace {

using i64 = long long;

// Returns true when the caller has to give up, so call sites read as "refused ? nullptr : create".
// The conditional keeps the constructor or factory from running at all with a null mixer. The text
// in what names the Lua call in the log line.
bool refuseNoMixer(SignalMixer* m, const char* what) {
    if (m) return false;
    logMessage(2, "%s: no signal mixer", what);
    return true;
}

// True when a script may drive the signal's source itself; the lock is held meanwhile.
struct ScriptSourceAccess {
    // The lock is taken in the initializer list, before the body asks the mixer about the signal,
    // so the answer and the read that follows it fall under one hold of the lock. A signal without
    // a mixer counts as allowed. For one in the mix allowed becomes false, and the callers return
    // without touching the source.
    explicit ScriptSourceAccess(SignalBase* s) : lock(s->lockMixer()) {
        allowed = !(s->poSignalMixer && s->poSignalMixer->isSignalActive(s));
    }
    // Released by the destructor, so callers must keep the access object as a named local; an
    // unnamed temporary would unlock before the source is read. The mutex is recursive, so code
    // running under it can lock it again on the same thread.
    std::unique_lock<std::recursive_mutex> lock;
    bool allowed = true;
};

// ---- SignalBase ----

SignalBase* newSignalBase(SignalMixer* m) { return refuseNoMixer(m, "SignalBase:new") ? nullptr : new SignalBase(m); }

// The shorter forms fill the missing values from 0, 1, 0, 0, 0, 0: s:schedule(48000, 2) becomes
// schedule(48000, 2, 0, 0, 0, 0). There is no form with three arguments, because c and d come
// together.
bool schedule0(SignalBase* s) { return s->schedule(0, 1, 0, 0, 0, 0); }
bool schedule1(SignalBase* s, i64 a) { return s->schedule(a, 1, 0, 0, 0, 0); }
bool schedule2(SignalBase* s, i64 a, int b) { return s->schedule(a, b, 0, 0, 0, 0); }
bool schedule4(SignalBase* s, i64 a, int b, int c, int d) { return s->schedule(a, b, c, d, 0, 0); }
bool schedule5(SignalBase* s, i64 a, int b, int c, int d, int e) { return s->schedule(a, b, c, d, e, 0); }
bool schedule6(SignalBase* s, i64 a, int b, int c, int d, int e, int f) { return s->schedule(a, b, c, d, e, f); }
// One overload set for the tables of SignalBase, SineSignal and SamplesBufferSignal; the 6 equals
// the argument count of the longest form. CircularSamplesBufferSignal and FileSignal bind a
// six-argument schedule of their own instead.
#define NUV_SCHEDULE_FORMS \
    nuvb::MethodOverloads<6, &schedule0, &schedule1, &schedule2, &schedule4, &schedule5, &schedule6>

// The result is computed while a is alive, so the read is finished before the lock is released. A
// refused read gives 0.0f, which can also be a real sample, so a script can't tell the two apart
// from the value.
float fGetNext(SignalBase* s, i64 t) {
    ScriptSourceAccess a(s);
    return a.allowed ? s->fGetNext(t) : 0.0f;
}
// Lets a script call fGetNext() without a time, which reads with t = 0. The element is an i64 so
// that it has the type of the parameter it stands in for.
struct FGetNextDefaults {
    static auto values() { return std::make_tuple(i64(0)); }
};
// Registered without defaults, so here, unlike in fGetNext, the script has to pass t.
uint32_t dGetNext(SignalBase* s, i64 t) {
    ScriptSourceAccess a(s);
    return a.allowed ? s->dGetNext(t) : 0u;
}
uint32_t dGetNextFromMedia(SignalBase* s) {
    ScriptSourceAccess a(s);
    return a.allowed ? s->dGetNextAudioFrameFromMedia() : 0u;
}
// There is no result to signal a refusal: for a signal in the mix the call does nothing, and the
// script isn't told.
void initForGetNext(SignalBase* s) {
    ScriptSourceAccess a(s);
    if (a.allowed) s->initForGetNext();
}
// Velocity is clamped before it is narrowed: 40000 becomes 32767 and -40000 becomes -32768, where
// a bare cast to int16_t would turn 40000 into -25536. The default of -1 is in range and passes
// through unchanged.
void appendMidiNote(SignalBase* s, float note, int frames, int velocity) {
    s->appendMidiNote(note, frames, int16_t(velocity < -32768 ? -32768 : velocity > 32767 ? 32767 : velocity));
}
// The table applies this from index 2, so note and frames are required and velocity alone falls
// back to -1.
struct AppendMidiNoteDefaults {
    static auto values() { return std::make_tuple(-1); }
};
bool initSignal(SignalBase* s) { return s->init(); }
void seekForward(SignalBase* s, i64 t, int n) { s->seekForward(t, n); }
// The values follow the parameter order: with no arguments the call becomes
// initEchoOffsetSearch(15360, 256, -4096, 8192). A change to that method's parameters has to be
// matched here.
struct EchoSearchDefaults {
    static auto values() { return std::make_tuple(15360, 256, -4096, 8192); }
};
struct EnoughDefaults {
    static auto values() { return std::make_tuple(0); }
};
// The result arrays have no Lua form: the call hands back its receiver.
nuvb::NoPush diffSquareds(SignalBase* s) {
    s->getEchoOffsetSearchResultsDiffSquaredsPtr();
    return {};
}
nuvb::NoPush sumSquareds(SignalBase* s) {
    s->getEchoOffsetSearchResultsSumSquaredsPtr();
    return {};
}

// ---- SamplesBufferSignal ----

SamplesBufferSignal* newBuffer1(SignalMixer* m) {
    // Built from the mixer alone, with no buffer passed; a script can hand one over afterwards
    // through the bound initWithSamplesBuffer.
    return refuseNoMixer(m, "SamplesBufferSignal:new") ? nullptr : new SamplesBufferSignal(m);
}
// Puts 0.0f in place of a missing ms, so a call with mixer and buffer builds the same signal as
// one that adds a third argument of 0.
SamplesBufferSignal* newBuffer2(SignalMixer* m, SamplesBuffer* b) {
    return refuseNoMixer(m, "SamplesBufferSignal:new") ? nullptr : new SamplesBufferSignal(m, b, 0.0f);
}
SamplesBufferSignal* newBuffer3(SignalMixer* m, SamplesBuffer* b, float ms) {
    return refuseNoMixer(m, "SamplesBufferSignal:new") ? nullptr : new SamplesBufferSignal(m, b, ms);
}
// With two arguments ms is 0.0f, the value newBuffer2 uses too. The mixer goes on to clone as
// given, so what happens for nil is decided there.
SamplesBufferSignal* clone2(SignalMixer* m, SamplesBufferSignal* s) { return SamplesBufferSignal::clone(m, s, 0.0f); }
SamplesBufferSignal* clone3(SignalMixer* m, SamplesBufferSignal* s, float ms) {
    return SamplesBufferSignal::clone(m, s, ms);
}
// Leaves the third value to createFromFile itself instead of stating one here, so if the class
// changes what it uses for a short call, scripts follow without an edit to this binding.
SamplesBufferSignal* fromFile2(SignalMixer* m, std::string path) {
    return refuseNoMixer(m, "createFromFile") ? nullptr : SamplesBufferSignal::createFromFile(m, path);
}
SamplesBufferSignal* fromFile3(SignalMixer* m, std::string path, float f) {
    return refuseNoMixer(m, "createFromFile") ? nullptr : SamplesBufferSignal::createFromFile(m, path, f);
}
// Bound without defaults, as are fromMpegNew and fromWav, so a script has to pass f to these
// three, while createFromFile can do without it.
SamplesBufferSignal* fromMpeg(SignalMixer* m, std::string path, float f) {
    return SamplesBufferSignal::createFromMpegFile(m, path, f);
}
SamplesBufferSignal* fromMpegNew(SignalMixer* m, std::string path, float f) {
    return SamplesBufferSignal::createFromMpegFile_New(m, path, f);
}
SamplesBufferSignal* fromWav(SignalMixer* m, std::string path, float f) {
    return SamplesBufferSignal::createFromWavFile(m, path, f);
}
// Backs both createFromMpegFile_Fast and createFromMpegFile_Slow. The names stay callable with the
// usual three arguments, but the result is nil whatever they are and no file is opened, so a
// script needs another factory to get a signal.
SamplesBufferSignal* alwaysNil(SignalMixer*, std::string, float) { return nullptr; }
SamplesBufferSignal* fromMediaObject(SignalMixer* m, PlayableMediaFile* media, float f) {
    return SamplesBufferSignal::createFromMpegFileObject(m, media, f);
}
// Applied from index 2: mixer and media have to be given, even if media is nil, and f falls back
// to 0.0f.
struct MediaObjectDefaults {
    static auto values() { return std::make_tuple(0.0f); }
};
void initWithSamplesBuffer(SamplesBufferSignal* s, SamplesBuffer* b, float ms) { s->initWithSamplesBuffer(b, ms); }

// ---- CircularSamplesBufferSignal ----

CircularSamplesBufferSignal* newCircular(SignalMixer* m) {
    return refuseNoMixer(m, "CircularSamplesBufferSignal:new") ? nullptr : new CircularSamplesBufferSignal(m);
}
CircularSamplesBufferSignal* createCircular(SignalMixer* m, int frames) {
    return CircularSamplesBufferSignal::create(m, frames);
}

// ---- SineSignal ----

SineSignal* newSine(SignalMixer* m) { return refuseNoMixer(m, "SineSignal:new") ? nullptr : new SineSignal(m); }
SineSignal* createSine(SignalMixer* m) { return SineSignal::create(m); }
// Three Lua names lead here: setForMidiNote, setForPitchFromMidiNote and
// setSinAngleIncForMidiNote, so an edit changes them all at once. The note is a float, so a value
// such as 60.5, halfway between two semitones, arrives unrounded.
void setForMidiNote(SineSignal* s, float note) { s->setForMidiNote(note); }
// Serves both setForVaryingMidiNote and setSinAngleIncsForVaryingMidiNote. The note is narrowed to
// float, while span and seconds stay doubles.
void setVarying(SineSignal* s, float note, double span, double seconds) {
    s->setSinAngleIncsForVaryingMidiNote(note, span, seconds);
}
uint32_t dGetNextSin(SineSignal* s) {
    ScriptSourceAccess a(s);
    return a.allowed ? s->dGetNextSin() : 0u;
}
// The && stops at a refused access, so the source isn't touched for a signal in the mix. A false
// result therefore means either a refusal or that the signal itself returned false.
bool yPrepareNextMidiNote(SineSignal* s) {
    ScriptSourceAccess a(s);
    return a.allowed && s->yPrepareNextMidiNote();
}

}  // namespace

// The entries fGetNext, dGetNext, dGetNextAudioFrameFromMedia and initForGetNext point at the
// wrappers above, not at the SignalBase members. Binding the members directly would bypass the
// lock and the check for a signal in the mix, so a new operation that reads the source needs a
// wrapper as well.
int lua_register_nuv_SignalBase(lua_State* L) {
    // Built once, on the first call, and kept until the program ends, so pointers to the table
    // stay valid after this function returns.
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlain<1, &newSignalBase>},
        {"ySeekToAudioFrame", nuvb::Method<&SignalBase::ySeekToAudioFrame>},
        {"schedule", NUV_SCHEDULE_FORMS},
        {"initForNewPlay", nuvb::Method<&SignalBase::initForNewPlay>},
        {"restart", nuvb::Method<&SignalBase::restart>},
        {"fGetNext", nuvb::MethodWithDefaults<&fGetNext, 0, FGetNextDefaults>},
        {"dGetNext", nuvb::Method<&dGetNext>},
        {"dGetNextAudioFrameFromMedia", nuvb::Method<&dGetNextFromMedia>},
        {"setWaveOutStartFrameFromWaveInFrameTime", nuvb::Method<&SignalBase::setWaveOutStartFrameFromWaveInFrameTime>},
        {"setLoopFramesToPlay", nuvb::Method<&SignalBase::setLoopFramesToPlay>},
        {"getLoopFramesToPlay", nuvb::Method<&SignalBase::getLoopFramesToPlay>},
        {"appendMidiNote", nuvb::MethodWithDefaults<&appendMidiNote, 2, AppendMidiNoteDefaults>},
        {"startUseOfMidiNotes", nuvb::Method<&SignalBase::startUseOfMidiNotes>},
        {"initForGetNext", nuvb::Method<&initForGetNext>},
        {"iGetFramesPlayed", nuvb::Method<&SignalBase::iGetFramesPlayed>},
        {"iiFramesEllapsed", nuvb::Method<&SignalBase::iiFramesEllapsed>},
        {"getStartFrameTime", nuvb::Method<&SignalBase::getStartFrameTime>},
        {"getWaveOutLoopStartFrameTime", nuvb::Method<&SignalBase::getWaveOutLoopStartFrameTime>},
        {"setChannelMode", nuvb::Method<&SignalBase::setChannelMode>},
        {"getAmplitude", nuvb::Method<&SignalBase::getAmplitude>},
        {"setAmplitude", nuvb::Method<&SignalBase::setAmplitude>},
        {"init", nuvb::Method<&initSignal>},
        {"seekForward", nuvb::Method<&seekForward>},
        {"initEchoOffsetSearch", nuvb::MethodWithDefaults<&SignalBase::initEchoOffsetSearch, 0, EchoSearchDefaults>},
        {"setEchoOffsetSearchSummingWindowFrames", nuvb::Method<&SignalBase::setEchoOffsetSearchSummingWindowFrames>},
        {"yEnoughWaveInSignalForSearches",
         nuvb::MethodWithDefaults<&SignalBase::yEnoughWaveInSignalForSearches, 0, EnoughDefaults>},
        {"searchForEchoOffsetInNewThread", nuvb::Method<&SignalBase::searchForEchoOffsetInNewThread>},
        {"iDoEchoOffsetSearch", nuvb::Method<&SignalBase::iDoEchoOffsetSearch>},
        {"echoOffsetSearchFinished", nuvb::Method<&SignalBase::echoOffsetSearchFinished>},
        {"getComputedEchoOffset", nuvb::Method<&SignalBase::getComputedEchoOffset>},
        {"setAddSubtractSaturation", nuvb::Method<&SignalBase::setAddSubtractSaturation>},
        {"setDebugDiffSumRtns", nuvb::Method<&SignalBase::setDebugDiffSumRtns>},
        {"getEchoOffsetSearchResultsDiffSquaredsPtr", nuvb::Method<&diffSquareds>},
        {"getEchoOffsetSearchResultsSumSquaredsPtr", nuvb::Method<&sumSquareds>},
    };
    // The third field names the base class. It is empty here because the other signal classes
    // descend from this one, directly or through CircularSamplesBufferSignal.
    static const nuvb::ClassSpec spec{"SignalBase", "SignalBase",           "",   typeid(SignalBase).name(),
                                      methods,      nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// Besides its own operations the class lists four of SignalBase's again: ySeekToAudioFrame,
// schedule, restart and dGetNextAudioFrameFromMedia. They use the same bindings as the base, so
// the defaults and the lock are the same under either class.
int lua_register_nuv_SineSignal(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlain<1, &newSine>},
        {"create", nuvb::Static<&createSine>},
        {"computeSinAngleIncForMidiNote", nuvb::Method<&SineSignal::computeSinAngleIncForMidiNote>},
        {"setForMidiNote", nuvb::Method<&setForMidiNote>},
        {"setForPitchFromMidiNote", nuvb::Method<&setForMidiNote>},
        {"setSinAngleIncForMidiNote", nuvb::Method<&setForMidiNote>},
        {"setForVaryingMidiNote", nuvb::Method<&setVarying>},
        {"setSinAngleIncsForVaryingMidiNote", nuvb::Method<&setVarying>},
        {"setAngleIncInc", nuvb::Method<&SineSignal::setAngleIncInc>},
        {"dGetNextSin", nuvb::Method<&dGetNextSin>},
        {"yPrepareNextMidiNote", nuvb::Method<&yPrepareNextMidiNote>},
        {"ySeekToAudioFrame", nuvb::Method<&SignalBase::ySeekToAudioFrame>},
        {"schedule", NUV_SCHEDULE_FORMS},
        {"restart", nuvb::Method<&SignalBase::restart>},
        {"dGetNextAudioFrameFromMedia", nuvb::Method<&dGetNextFromMedia>},
    };
    static const nuvb::ClassSpec spec{"SineSignal", "SineSignal",           "SignalBase", typeid(SineSignal).name(),
                                      methods,      nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

// The forms of new take one, two or three arguments, those of clone and createFromFile two or
// three. A new form should differ from the present ones in argument count or types, or a call
// could fit two of them.
int lua_register_nuv_SamplesBufferSignal(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlainOverloads<1, &newBuffer2, &newBuffer3, &newBuffer1>},
        {"clone", nuvb::StaticOverloads<3, &clone2, &clone3>},
        {"createFromFile", nuvb::StaticOverloads<3, &fromFile2, &fromFile3>},
        {"createFromMpegFile", nuvb::Static<&fromMpeg>},
        {"createFromMpegFile_New", nuvb::Static<&fromMpegNew>},
        {"createFromMpegFile_Fast", nuvb::Static<&alwaysNil>},
        {"createFromMpegFile_Slow", nuvb::Static<&alwaysNil>},
        {"createFromWavFile", nuvb::Static<&fromWav>},
        {"createFromMpegFileObject", nuvb::StaticWithDefaults<&fromMediaObject, 2, MediaObjectDefaults>},
        {"initWithSamplesBuffer", nuvb::Method<&initWithSamplesBuffer>},
        {"getSamplesBuffer", nuvb::Method<&SamplesBufferSignal::getSamplesBuffer>},
        {"computeLoudness", nuvb::Method<&SamplesBufferSignal::computeLoudness>},
        {"computeSamplesBufferLoudnessNormalisatioFactor",
         nuvb::Method<&SamplesBufferSignal::computeSamplesBufferLoudnessNormalisatioFactor>},
        {"findStartOfSound", nuvb::Method<&SamplesBufferSignal::findStartOfSound>},
        {"getFrameTimeDurationOfFile", nuvb::Method<&SamplesBufferSignal::getFrameTimeDurationOfFile>},
        {"getSignedCharSamplesAsBase64Mono", nuvb::Method<&SamplesBufferSignal::getSignedCharSamplesAsBase64Mono>},
        {"ySeekToAudioFrame", nuvb::Method<&SignalBase::ySeekToAudioFrame>},
        {"schedule", NUV_SCHEDULE_FORMS},
        {"restart", nuvb::Method<&SignalBase::restart>},
        {"setLoopFramesToPlay", nuvb::Method<&SignalBase::setLoopFramesToPlay>},
        {"dGetNextAudioFrameFromMedia", nuvb::Method<&dGetNextFromMedia>},
    };
    static const nuvb::ClassSpec spec{"SamplesBufferSignal",
                                      "SamplesBufferSignal",
                                      "SignalBase",
                                      typeid(SamplesBufferSignal).name(),
                                      methods,
                                      nuvb::countOf(methods),
                                      "nuv"};
    return nuvb::registerClass(L, spec);
}

namespace {
// Called through the derived type, so name lookup starts in CircularSamplesBufferSignal and finds
// a schedule declared there first. All six values are required; the shorter forms of
// NUV_SCHEDULE_FORMS aren't offered under this class.
bool circularSchedule(CircularSamplesBufferSignal* s, i64 a, int b, int c, int d, int e, int f) {
    return s->schedule(a, b, c, d, e, f);
}
// Goes through the dGetNext wrapper above instead of calling the signal's method, so a circular
// signal gets the same lock and the same 0 while it is in the mix.
uint32_t circularDGetNext(CircularSamplesBufferSignal* s, i64 t) { return dGetNext(s, t); }
}  // namespace

int lua_register_nuv_CircularSamplesBufferSignal(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlain<1, &newCircular>},
        {"create", nuvb::Static<&createCircular>},
        {"init", nuvb::Method<&CircularSamplesBufferSignal::init>},
        {"synchronise", nuvb::Method<&CircularSamplesBufferSignal::synchronise>},
        {"dGetNext", nuvb::Method<&circularDGetNext>},
        {"schedule", nuvb::Method<&circularSchedule>},
    };
    static const nuvb::ClassSpec spec{"CircularSamplesBufferSignal",
                                      "CircularSamplesBufferSignal",
                                      "SignalBase",
                                      typeid(CircularSamplesBufferSignal).name(),
                                      methods,
                                      nuvb::countOf(methods),
                                      "nuv"};
    return nuvb::registerClass(L, spec);
}

namespace {
FileSignal* newFileSignal(SignalMixer* m) { return refuseNoMixer(m, "FileSignal:new") ? nullptr : new FileSignal(m); }
// The mixer is checked before the factory is called, so with a nil mixer the path isn't looked at,
// and the log line names this call.
FileSignal* fileFromFile(SignalMixer* m, std::string path) {
    return refuseNoMixer(m, "FileSignal:createFromFile") ? nullptr : FileSignal::createFromFile(m, path);
}
// A media object has no Lua form: only nil reaches here, and the factory refuses it.
FileSignal* fileFromObject(SignalMixer* m, PlayableMediaFile*) { return FileSignal::createFromFileObject(m, nullptr); }
// Takes an int where initSignal, bound as init for SignalBase, takes nothing, so the same Lua name
// expects one argument on a FileSignal.
bool fileInit(FileSignal* s, int frames) { return s->init(frames); }
bool fileSchedule(FileSignal* s, i64 a, int b, int c, int d, int e, int f) { return s->schedule(a, b, c, d, e, f); }
// Converts to SignalBase* and reuses the locked wrapper, so a script that reads a file signal
// while it is in the mix gets 0 and leaves the file's position to the mixing thread.
uint32_t fileFromMedia(FileSignal* s) { return dGetNextFromMedia(s); }
void fileUpdate(FileSignal* s, float seconds) { s->update(seconds); }
}  // namespace

// The parent is CircularSamplesBufferSignal, not SignalBase, so that class has to be registered
// earlier. initForNewPlay and ySeekToAudioFrame are bound through SignalBase member pointers; if
// the member is virtual, such a pointer still runs the object's own override.
int lua_register_nuv_FileSignal(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlain<1, &newFileSignal>},
        {"createFromFile", nuvb::Static<&fileFromFile>},
        {"createFromFileObject", nuvb::Static<&fileFromObject>},
        {"init", nuvb::Method<&fileInit>},
        {"initForNewPlay", nuvb::Method<&SignalBase::initForNewPlay>},
        {"ySeekToAudioFrame", nuvb::Method<&SignalBase::ySeekToAudioFrame>},
        {"schedule", nuvb::Method<&fileSchedule>},
        {"dGetNextAudioFrameFromMedia", nuvb::Method<&fileFromMedia>},
        {"replenishCircularSamplesBuffer", nuvb::Method<&FileSignal::replenishCircularSamplesBuffer>},
        {"update", nuvb::Method<&fileUpdate>},
        {"findStartOfSound", nuvb::Method<&FileSignal::findStartOfSound>},
        {"getFrameTimeDurationOfFile", nuvb::Method<&FileSignal::getFrameTimeDurationOfFile>},
        {"getSecondsDurationOfFile", nuvb::Method<&FileSignal::getSecondsDurationOfFile>},
    };
    static const nuvb::ClassSpec spec{
        "FileSignal",           "FileSignal", "CircularSamplesBufferSignal", typeid(FileSignal).name(), methods,
        nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}
