#include <typeinfo>

#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/devices/WaveInDevice.h"
#include "bindings/NuvLuaTypes.h"
#include "bindings/NuvModule.h"

// Lua class of the recorded echo canceller. Scripts normally reach the wave-in device's own
// canceller through SoundObject:getRecordedEchoCanceller; one made by `new` has no rings (its
// arguments can only be nil) and refuses every operation with a log line.

namespace {

using i64 = long long;

RecordedEchoCanceller* newCanceller(WaveInDevice*, SamplesBuffer* micRing, SamplesBuffer* cleanedRing) {
    return new RecordedEchoCanceller(nullptr, micRing, cleanedRing);
}

i64 samplesBufferDiff(RecordedEchoCanceller*, SamplesBuffer* a, SamplesBuffer* b) {
    return RecordedEchoCanceller::computeSamplesBufferDiff(a, b);
}

int subtractToDate(RecordedEchoCanceller* c) { return c->subtractToDateForScript(); }

// The tracking block's choice is not handed to the scripts: the call returns its object.
void trackingBlock(RecordedEchoCanceller* c, int frames) { c->doEchoCancellationBlockWithTracking(frames); }

}  // namespace

int lua_register_nuv_RecordedEchoCanceller(lua_State* L) {
    static const nuvb::MethodSpec methods[] = {
        {"new", nuvb::NewPlainOwnedByRun<3, &newCanceller>},
        {"clearRecordings", nuvb::Method<&RecordedEchoCanceller::clearRecordings>},
        {"createEchoRecordingFromMicInput", nuvb::Method<&RecordedEchoCanceller::createEchoRecordingFromMicInput>},
        {"computeSamplesBufferDiff", nuvb::Method<&samplesBufferDiff>},
        {"selectBestRecording", nuvb::Method<&RecordedEchoCanceller::selectBestRecording>},
        {"schedule", nuvb::Method<&RecordedEchoCanceller::schedule>},
        {"processToDate", nuvb::Method<&RecordedEchoCanceller::processToDate>},
        {"subtractToDate", nuvb::Method<&subtractToDate>},
        {"doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement",
         nuvb::Method<&RecordedEchoCanceller::doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement>},
        {"doEchoCancellationBlockWithTracking", nuvb::Method<&trackingBlock>},
    };
    static const nuvb::ClassSpec spec{"RecordedEchoCanceller",
                                      "RecordedEchoCanceller",
                                      "",
                                      typeid(RecordedEchoCanceller).name(),
                                      methods,
                                      nuvb::countOf(methods),
                                      "nuv"};
    return nuvb::registerClass(L, spec);
}
