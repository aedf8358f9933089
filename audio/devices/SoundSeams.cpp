/*
 * Defines the hook pointers as null, so a seam counts as not installed until it is assigned; null
 * is a constant initialiser, so it cannot overwrite a hook that another unit installs during its
 * own start-up.
 */
#include "audio/devices/SoundSeams.h"

WaveOutMixer* (*SoundSeams::createMixer)(WaveOutDevice*, int) = nullptr;
uint32_t (*SoundSeams::signalNextFrame)(SignalBase*, int64_t) = nullptr;
bool (*SoundSeams::scheduleSignal)(SignalBase*, int64_t, int, int, int, int, int) = nullptr;
void (*SoundSeams::deleteSignalObject)(SignalBase*) = nullptr;
SamplesBuffer* (*SoundSeams::samplesOfSignal)(SamplesBufferSignal*) = nullptr;
SamplesBuffer* (*SoundSeams::movieSoundSamples)(MovieSprite*) = nullptr;
WaveInNoteDetector* (*SoundSeams::createNoteDetector)(WaveInDevice*, SamplesBuffer*) = nullptr;
WaveInEchoCanceller* (*SoundSeams::createEchoCanceller)(WaveInDevice*, SamplesBuffer*, SamplesBuffer*) = nullptr;
WaveInFirFilter* (*SoundSeams::createFirFilter)(int, int, int) = nullptr;
int (*SoundSeams::pitchGuardFrames)(int) = nullptr;
