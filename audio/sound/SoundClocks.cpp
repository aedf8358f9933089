/*
 * Turns the ring counters, latencies and sample rates of the devices into frame times and
 * durations. Current input time comes from the capture ring and heard time from the output ring,
 * so the two need not agree. Values are loaded one by one, not as a single snapshot.
 */
#include "audio/sound/SoundClocks.h"

#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalMixer.h"

int64_t SoundClocks::iiGetFrameTime() const {
    WaveInDevice* in = oDevices.waveIn();
    return in ? in->poRing->iiFreeFrameLive.load() : 0;
}

int64_t SoundClocks::iiGetInputFrameOfSoundSungNow() const {
    WaveInDevice* in = oDevices.waveIn();
    // Sound sung now reaches the ring later: live frame 48000 with latency 960 gives 48960.
    return in ? in->poRing->iiFreeFrameLive.load() + in->iLatencyFrames.load() : 0;
}

int64_t SoundClocks::iiGetOutputFrameOfSoundHeardNow() const {
    WaveOutDevice* out = oDevices.waveOut();
    // Sound processed now is heard later, so what is heard is older: 48000 - 960 = 47040.
    return out ? out->poRing->iiToProcessFrame.load() - out->iLatencyFrames.load() : 0;
}

int SoundClocks::getFrameRate() const {
    WaveOutDevice* out = oDevices.waveOut();
    return out ? out->poRing->iSampleRate : 0;
}

double SoundClocks::ffComputeFramesFromSeconds(double seconds) const {
    WaveInDevice* in = oDevices.waveIn();
    return in ? seconds * in->poRing->iSampleRate : 0.0;
}

double SoundClocks::ffComputeSecondsFromFrames(double frames) const {
    WaveInDevice* in = oDevices.waveIn();
    // The rate check avoids a division by zero.
    return in && in->poRing->iSampleRate > 0 ? frames / in->poRing->iSampleRate : 0.0;
}

int64_t SoundClocks::getEarliestSafeFrameTimeForSoundOutput() const {
    WaveInDevice* in = oDevices.waveIn();
    WaveOutDevice* out = oDevices.waveOut();
    if (!in || !out) return 0;
    const int64_t block = out->iCallbackBufferFrames;
    const bool mixFromCallback = out->poSignalMixer && out->poSignalMixer->yMixFromCallback.load();
    // Mixing ahead, the frames up to the write-ahead are mixed already: a signal that starts
    // inside them would lose its head and sound late, so the safe start lies beyond them.
    int64_t c = out->iLatencyFrames.load() + (mixFromCallback ? block : out->iWriteAheadFrames + 3 * block);
    // Rounds the lead down to whole blocks; a block of 0 would divide by zero. Latency 1000,
    // write-ahead 960 and block 480 give 3400, rounded to 3360.
    if (block > 0) c = (c / block) * block;
    return in->poRing->iiFreeFrameLive.load() + c;
}
