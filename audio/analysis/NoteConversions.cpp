/*
 * Converts between pitch periods in frames, fractional MIDI notes and milliseconds, with both note
 * directions anchored at note 69 = 440 Hz.
 */
#include "audio/analysis/NoteConversions.h"

#include <cmath>

const float kSemitoneRatioFloat = float(std::pow(2.0, 1.0 / 12.0));
const float kLnSemitoneRatioFloat = float(std::log(double(float(std::pow(2.0, 1.0 / 12.0)))));

double midiNoteFromPeriodFrames(float periodFrames, float sampleRate) {
    if (periodFrames == 0.0f) return 0.0;
    // The negated comparisons are also true for NaN, so a NaN period or rate gives 0 just as a
    // negative one does.
    if (!(periodFrames > 0.0f) || !(sampleRate > 0.0f) || !std::isfinite(periodFrames) || !std::isfinite(sampleRate))
        return 0.0;
    float ratio = (sampleRate / 440.0f) / periodFrames;
    float ln = float(std::log(double(ratio)));
    return double(ln) / double(kLnSemitoneRatioFloat) + 69.0;
}

float periodFramesFromMidiNote(float midiNote, float sampleRate) {
    // Note 69 gives exponent 5, so the frequency is 32 * 13.75 = 440 Hz.
    float exponent = (midiNote - 9.0f) / 12.0f;
    double power = std::pow(2.0, double(exponent));
    float hz = float(power) * 13.75f;
    return sampleRate / hz;
}

int framesFromMilliseconds(int ms, int sampleRate, int channels) {
    double frames = double(ms) * double(sampleRate) * 0.001 * double(channels) + 0.5 + 4.0;
    // 100 ms at 44100 Hz and one channel gives floor(4414.5) = 4414, which the mask lowers to
    // 4408.
    long long whole = (long long)std::floor(frames);
    return int(whole & ~7LL);
}

int pitchGuardFrames(int sampleRate) {
    float guard = float(framesFromMilliseconds(100, sampleRate, 1)) + float(sampleRate) / 80.0f;
    return int(guard);
}
