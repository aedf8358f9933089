#pragma once

// Conversions between pitch periods, MIDI notes and milliseconds, shared by the pitch and note
// detectors and the sine signal. Their float/double mix is deliberate: results match the
// detectors' own arithmetic to the last bit.

// The semitone ratio 2^(1/12) as a float, and the natural logarithm of that float (0.05776231).
extern const float kSemitoneRatioFloat;
extern const float kLnSemitoneRatioFloat;

// MIDI note (fractional) of a period in frames at rate frames per second; 0 for a period of 0
// (and for a period or rate that is not a positive finite number).
double midiNoteFromPeriodFrames(float periodFrames, float sampleRate);

// Period in frames of a (fractional) MIDI note: rate / (2^((note - 9) / 12) * 13.75).
float periodFramesFromMidiNote(float midiNote, float sampleRate);

// floor(ms * rate * 0.001 * channels + 0.5 + 4) with the low three bits cleared: the nearest
// frame count, rounded to the nearest multiple of 8.
int framesFromMilliseconds(int ms, int sampleRate, int channels);

// Pre-guard frames of a ring the pitch detector analyses: framesFromMilliseconds(100, rate, 1)
// + rate / 80 (4959 at 44100, 5400 at 48000).
int pitchGuardFrames(int sampleRate);
