/*
 * Puts small forwarding functions into the SoundSeams pointers, so code calling through them
 * reaches a signal without needing its class.
 */
#include "audio/signals/SignalSeams.h"

#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalBase.h"
#include "audio/devices/SoundSeams.h"

namespace {

// A null signal yields 0, a silent frame.
uint32_t nextFrame(SignalBase* s, int64_t t) { return s ? s->dGetNext(t) : 0; }
bool scheduleOf(SignalBase* s, int64_t start, int loops, int sourceStart, int frames, int gap, int maxFrames) {
    return s && s->schedule(start, loops, sourceStart, frames, gap, maxFrames);
}
void deleteObject(SignalBase* s) { delete s; }
// Null stays null, so a caller must test the result.
SamplesBuffer* samplesOf(SamplesBufferSignal* s) { return s ? s->getSamplesBuffer() : nullptr; }

}  // namespace

void installSignalSeams() {
    SoundSeams::signalNextFrame = &nextFrame;
    SoundSeams::scheduleSignal = &scheduleOf;
    SoundSeams::deleteSignalObject = &deleteObject;
    SoundSeams::samplesOfSignal = &samplesOf;
}
