/*
 * Passes echo settings and results between callers and the atomics of the wave-in device. Most
 * methods go through oDevices, the devices of this facade, while the found flag and the filter
 * straddle go through instanceWaveIn. Setters do nothing when the device they need is absent.
 */
#include "audio/sound/EchoOffsetState.h"

#include "audio/SoundObject.h"
#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveOutDevice.h"

WaveInDevice* EchoOffsetState::instanceWaveIn() const {
    // Looked up on each call, so a change of instance takes effect at once.
    SoundObject* instance = SoundObject::getInstance();
    return instance ? instance->waveIn() : nullptr;
}

int EchoOffsetState::estimateEchoOffsetFrames() const {
    WaveInDevice* in = oDevices.waveIn();
    return in ? in->estimateEchoOffsetFrames() : 0;
}

int64_t EchoOffsetState::getEchoOffsetFramesToUse() const {
    WaveInDevice* in = oDevices.waveIn();
    return in ? in->iiGetEchoOffsetFramesToUse() : 0;
}

int EchoOffsetState::getEchoOffsetFoundFrames() const {
    WaveInDevice* in = oDevices.waveIn();
    return in ? in->iEchoOffsetFoundFrames.load() : 0;
}

void EchoOffsetState::setEchoOffsetFoundFrames(int offset) {
    WaveInDevice* in = oDevices.waveIn();
    WaveOutDevice* out = oDevices.waveOut();
    if (!in || !out) return;
    // The offset is stored before the flag, so a thread that sees the flag raised here can also
    // read the new offset. With either device missing nothing is stored.
    in->iEchoOffsetFoundFrames.store(offset);
    in->yEchoOffsetFound.store(true);
    out->iLatencyFrames.store(deriveOutputLatencyFromEchoOffset(offset, in->iWaveInAheadOfWaveOutFramesAverage.load(),
                                                                in->iLatencyFrames.load()));
}

bool EchoOffsetState::getEchoOffsetFoundFlag() const {
    WaveInDevice* in = instanceWaveIn();
    // Matches the flag raised by setEchoOffsetFoundFrames only when this facade is the instance.
    return in && in->yEchoOffsetFound.load();
}

void EchoOffsetState::setEchoOffsetFoundFlag(bool found) {
    if (WaveInDevice* in = instanceWaveIn()) in->yEchoOffsetFound.store(found);
}

void EchoOffsetState::setDoRecordedEchoCancel(bool on) {
    if (WaveInDevice* in = oDevices.waveIn()) in->yDoRecordedEchoCancel.store(on);
}

void EchoOffsetState::setEchoCancelFilterStraddleFrames(int frames) {
    if (WaveInDevice* in = instanceWaveIn()) in->iEchoCancelFilterStraddleFrames.store(frames);
}
