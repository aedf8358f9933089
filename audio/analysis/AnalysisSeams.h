#pragma once

// Plugs the analysis classes into the wave-in device's seams (audio/devices/SoundSeams.h):
//   SoundSeams::createNoteDetector  -> NotesFromWave over the device's capture ring and its
//                                      cleaned ring (latency read from the device; low-pass on,
//                                      as the capture device sets it when it is created)
//   SoundSeams::createEchoCanceller -> RecordedEchoCanceller on the device's found echo offset
//   SoundSeams::createFirFilter     -> the echo-cancel FirFilter tap set, loaded from
//                                      "echoCancelFirFilter"
//   SoundSeams::pitchGuardFrames    -> pitchGuardFrames
// Call once at start-up, before the first WaveIo::start (idempotent).
void installAnalysisSeams();

class NotesFromWave;
class RecordedEchoCanceller;
class FirFilter;
class WaveInNoteDetector;
class WaveInEchoCanceller;
class WaveInFirFilter;

// The analysis object behind a seam the factories above made (null for any other object).
NotesFromWave* notesFromWaveOf(WaveInNoteDetector* detector);
FirFilter* firFilterOf(WaveInFirFilter* filter);
