/*
 * Exposes SignalMixer and WaveIo to Lua. Thin free functions adapt their C++ signatures to
 * argument lists a script can supply, and the two registration functions list these beside members
 * that are bound directly. A call passes from the binding template through an adapter, where there
 * is one, to the object's own method. The adapters keep no state, so whatever lasts between calls
 * lives in the mixer or WaveIo object.
 */
#include <tuple>
#include <typeinfo>

#include "audio/devices/WaveIo.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SignalMixer.h"
#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"
#include "shell/base/Logging.h"

// Lua classes of the mixer and WaveIo.

namespace {

using i64 = long long;

// The device argument has no Lua form other than nil, and a mixer needs its device's ring:
// scripts use SoundObject:getSignalMixer instead.
SignalMixer* newMixer(WaveOutDevice*, int) {
    logMessage(2, "SignalMixer:new needs a wave-out device; use SoundObject:getSignalMixer");
    return nullptr;
}

// The forms of addSignal differ in their arguments: a signal alone, a signal with a time, or all
// seven values. m:addSignal(s, 480) lands here with t = 480, while m:addSignal(s) reaches addOwn
// and lets the mixer's one-argument overload decide the rest.
bool addAt(SignalMixer* m, SignalBase* s, i64 t) { return m->addSignal(s, t); }
bool addOwn(SignalMixer* m, SignalBase* s) { return m->addSignal(s); }
bool addFull(SignalMixer* m, SignalBase* s, i64 t, int loops, int source, int frames, int gap, int maxFrames) {
    return m->addSignal(s, t, loops, source, frames, gap, maxFrames);
}
int mixAhead(SignalMixer* m) { return m->mixAheadFrames(); }
// NoForm never converts from a Lua value, so a script call fails to match before it gets to this
// body.
int mixFrames(SignalMixer*, i64, int, nuvb::NoForm) { return 0; }
int numberOfSignals(SignalMixer* m) { return m->getNumberOfSignals(); }
// An alias: it takes the same path as the bound scheduleForRemoval, not that of
// removeSignalSynchronously.
void removeSignal(SignalMixer* m, SignalBase* s) { m->scheduleForRemoval(s); }
void reset(SignalMixer* m) { m->reset(); }

// Arguments left out on the right are filled from 0, 0, 2, 2, so WaveIo:new(1) builds WaveIo(1, 0,
// 2, 2).
WaveIo* newWaveIo0() { return new WaveIo(0, 0, 2, 2); }
WaveIo* newWaveIo1(int a) { return new WaveIo(a, 0, 2, 2); }
WaveIo* newWaveIo2(int a, int b) { return new WaveIo(a, b, 2, 2); }
WaveIo* newWaveIo3(int a, int b, int c) { return new WaveIo(a, b, c, 2); }
WaveIo* newWaveIo4(int a, int b, int c, int d) { return new WaveIo(a, b, c, d); }
// The script's fifth argument is dropped and start receives nullptr in its place.
bool startWaveIo(WaveIo* io, int mode, float seconds, bool inStereo, bool outStereo, int) {
    return io->start(mode, seconds, inStereo, outStereo, nullptr);
}
// Must match startWaveIo's parameters after the object in order and number. Without arguments the
// call becomes start(3, 5.0f, false, false, nullptr).
struct StartDefaults {
    static auto values() { return std::make_tuple(3, 5.0f, false, false, 0); }
};

}  // namespace

int lua_register_nuv_WaveIo(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        // A script's own WaveIo (its devices included) goes when the run that made it ends.
        {"new", nuvb::NewPlainOwnedByRun<0, &newWaveIo0, &newWaveIo1, &newWaveIo2, &newWaveIo3, &newWaveIo4>},
        {"start", nuvb::MethodWithDefaults<&startWaveIo, 0, StartDefaults>},
        {"startSoundIo", nuvb::Method<&WaveIo::startSoundIo>},
        {"stopSoundIo", nuvb::Method<&WaveIo::stopSoundIo>},
        {"processToDate", nuvb::Method<&WaveIo::processToDate>},
    };
    static const nuvb::ClassSpec spec{
        "WaveIo", "WaveIo", "MyBaseObject", typeid(WaveIo).name(), methods, nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}

int lua_register_nuv_SignalMixer(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlain<2, &newMixer>},
        {"addSignal", nuvb::MethodOverloads<7, &addAt, &addOwn, &addFull>},
        {"getNextMixFramesFrameTime", nuvb::Method<&SignalMixer::getNextMixFramesFrameTime>},
        {"getNumberOfSignals", nuvb::Method<&numberOfSignals>},
        {"mixAhead", nuvb::Method<&mixAhead>},
        {"mixFrames", nuvb::Method<&mixFrames>},
        {"processDeletes", nuvb::Method<&SignalMixer::processDeletes>},
        {"processRemoves", nuvb::Method<&SignalMixer::processRemoves>},
        {"removeSignal", nuvb::Method<&removeSignal>},
        {"removeSignalFromArray", nuvb::Method<&SignalMixer::removeSignalFromArray>},
        {"removeSignalSynchronously", nuvb::Method<&SignalMixer::removeSignalSynchronously>},
        {"scheduleForDeletion", nuvb::Method<&SignalMixer::scheduleForDeletion>},
        {"scheduleForRemoval", nuvb::Method<&SignalMixer::scheduleForRemoval>},
        {"setAmplitude", nuvb::Method<&SignalMixer::setAmplitude>},
        {"reset", nuvb::Method<&reset>},
    };
    static const nuvb::ClassSpec spec{"SignalMixer", "SignalMixer",          "",   typeid(SignalMixer).name(),
                                      methods,       nuvb::countOf(methods), "nuv"};
    return nuvb::registerClass(L, spec);
}
