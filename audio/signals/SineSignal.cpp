/*
 * Generates a sine by adding a phase step, ffAngleInc in radians per frame, to ffAngle for each
 * sounding frame. The setters turn MIDI notes into steps and store them under the mixer's lock.
 * mixMediaNext pulls frames from dGetNextAudioFrameFromMedia, which moves through the note
 * sequence or counts the frames of a plain tone, and dGetNextSin computes the sample. Seeking and
 * scheduling reset the same counters, iFramesIntoNote and iNoteFrames, that decide when the next
 * note is prepared.
 */
#include "audio/signals/SineSignal.h"

#include <cmath>

#include "audio/analysis/NoteConversions.h"
#include "shell/base/AppGlobals.h"
#include "shell/base/Logging.h"

namespace {
const double kTwoPi = 2.0 * double(fPi);
}

SineSignal::SineSignal(SignalMixer* mixer) : SignalBase(mixer) {
    // pi / 10 per frame is a cycle of 20 frames whatever the device rate: 2400 Hz at 48000 Hz.
    ffAngleInc = double(fPi / 10.0f);
    fAmplitude = 1.0f;
}

SineSignal::~SineSignal() {
    // Called in this body while the object is still a SineSignal; once it has ended, virtual calls
    // no longer reach the overrides of this class.
    endLifetime();
    withdrawFromPlay();
}

SineSignal* SineSignal::create(SignalMixer* mixer) {
    if (!mixer) {
        logMessage(2, "SineSignal::create: no mixer");
        return nullptr;
    }
    auto* s = new SineSignal(mixer);
    s->init();
    s->sName = "Sine";
    return s;
}

float SineSignal::computeSinAngleIncForMidiNote(float note) {
    const float period = periodFramesFromMidiNote(note, float(iDeviceSampleRate));
    // A period of 100 frames gives a step of about 0.0628.
    return 2.0f * fPi / period;
}

// Accepted steps lie strictly between 0 and pi, so -1.0 cannot be mistaken for one and callers
// test for a negative result. The negated comparisons also catch NaN, which fails every ordered
// comparison.
double SineSignal::angleIncOrRefuse(float note, const char* what) {
    const double inc = computeSinAngleIncForMidiNote(note);
    // A step of pi or more is at or above half the sample rate; 0 (or a step that is not a
    // number) is no pitch at all.
    if (!(inc > 0.0) || !(inc < double(fPi)) || !std::isfinite(inc)) {
        logMessage(2, "%s: MIDI note %g has no playable pitch at %i Hz", what, double(note), iDeviceSampleRate);
        return -1.0;
    }
    return inc;
}

void SineSignal::setForMidiNote(float note) {
    const double inc = angleIncOrRefuse(note, "setForMidiNote");
    if (inc < 0.0) return;
    auto lock = lockMixer();
    // The phase is kept, so the wave does not jump, and a sweep already running keeps its rate and
    // bounds.
    ffAngleInc = inc;
}

void SineSignal::setSinAngleIncsForVaryingMidiNote(float note, double span, double seconds) {
    const double inc0 = angleIncOrRefuse(note, "setSinAngleIncsForVaryingMidiNote");
    const double inc1 = angleIncOrRefuse(float(note + span * 0.5), "setSinAngleIncsForVaryingMidiNote");
    if (inc0 < 0.0 || inc1 < 0.0) return;
    if (!(seconds > 0.0) || !std::isfinite(seconds)) {
        logMessage(2, "setSinAngleIncsForVaryingMidiNote: bad seconds %g", seconds);
        return;
    }
    // The step moves linearly from the note to the pitch half a span above it in the given
    // seconds. With steps 0.05 and 0.06, 2 seconds and 48000 Hz, d is 0.01, the change per frame
    // 0.01 / 96000, and the bounds are 0.04 and 0.06.
    const double d = inc1 - inc0;
    auto lock = lockMixer();
    ffAngleInc = inc0;
    ffAngleIncInc = ffAngleIncIncBase = d / (double(iDeviceSampleRate) * seconds);
    ffAngleIncMin = inc0 - d;
    ffAngleIncMax = inc0 + d;
}

void SineSignal::setAngleIncInc(double step) {
    if (!std::isfinite(step)) {
        logMessage(2, "setAngleIncInc: bad step %g", step);
        return;
    }
    auto lock = lockMixer();
    // The bounds stay as they are. A step of 0 stops the sweep and holds the current pitch.
    ffAngleIncInc = ffAngleIncIncBase = step;
}

uint32_t SineSignal::dGetNextSin() {
    double value = 0.0;
    // A rest gives silence and freezes both the phase and the sweep.
    if (!yNoteIsRest) {
        const double s = std::sin(ffAngle);
        ffAngle += ffAngleInc;
        value = double(fAmplitude) * (s * double(fVolume));
        // One subtraction is enough while the step is below two pi, as it is for accepted notes:
        // 6.2 + 0.3 = 6.5 wraps to about 0.217.
        if (ffAngle >= kTwoPi) ffAngle -= kTwoPi;
        if (ffAngleIncInc != 0.0) {
            ffAngleInc += ffAngleIncInc;
            // With a positive base, the sweep only turns round above the top, and the next frame
            // brings the step down again. Below the bottom the step is set to the bound and the
            // wave starts over at phase 0.
            if (ffAngleInc > ffAngleIncMax) {
                ffAngleIncInc = -ffAngleIncIncBase;
            } else if (ffAngleInc < ffAngleIncMin) {
                ffAngleIncInc = ffAngleIncIncBase;
                ffAngleInc = ffAngleIncMin;
                ffAngle = 0.0;
            }
        }
    }
    const int16_t v = saturateToSample(float(value * 32767.0));
    switch (eChannelMode) {
        case eLeftChannelOnly:
            return packFrame(v, 0);
        case eRightChannelOnly:
            return packFrame(0, v);
        case eBothChannels:
            return packFrame(v, v);
    }
    return 0;  // no other mode is accepted by setChannelMode
}

bool SineSignal::yPrepareNextMidiNote() {
    // ySeekToAudioFrame calls this with the lock held, so lockMixer has to allow nesting on one
    // thread. yNoteIsRest is set here but not cleared: callers clear it first.
    auto lock = lockMixer();
    if (iMidiNoteIndex < 0 || size_t(iMidiNoteIndex) >= vMidiNotes.size()) {
        // Past the last note the index goes back to 0, so the call after the false one starts the
        // sequence over.
        iMidiNoteIndex = 0;
        return false;
    }
    const MidiNoteRec& n = vMidiNotes[size_t(iMidiNoteIndex++)];
    iFramesIntoNote = 0;
    iNoteFrames = n.iFrames;
    ffAngle = 0.0;
    // Velocity 127 gives volume 1.0 and 64 about 0.504; a negative velocity keeps the volume of
    // the note before.
    if (n.iVelocity >= 0) fVolume = float(n.iVelocity) / 127.0f;
    if (n.fNote > 0.0f) {
        const double inc = computeSinAngleIncForMidiNote(n.fNote);
        // Notes were checked when appended; a note without a playable pitch rests.
        if (inc > 0.0 && inc < double(fPi))
            ffAngleInc = inc;
        else
            yNoteIsRest = true;
    } else {
        yNoteIsRest = true;
    }
    return true;
}

void SineSignal::appendMidiNote(float note, int frames, int16_t velocity) {
    if (note > 0.0f && angleIncOrRefuse(note, "appendMidiNote") < 0.0) {
        // Kept as a rest of the same length, so the sequence keeps its timing.
        note = 0.0f;
    }
    SignalBase::appendMidiNote(note, frames, velocity);
}

uint32_t SineSignal::dGetNextAudioFrameFromMedia() {
    if (vMidiNotes.empty()) {
        if (iFramesIntoNote >= oSchedule.iLoopFramesToPlay) return 0;
        iFramesIntoNote += 1;
        return dGetNextSin();
    }
    // A loop, so that notes of 0 frames are passed over: with lengths 100, 0 and 50, the third
    // note starts right after the first.
    while (iFramesIntoNote >= iNoteFrames) {
        yNoteIsRest = false;
        if (!yPrepareNextMidiNote()) return 0;
    }
    iFramesIntoNote += 1;
    return dGetNextSin();
}

void SineSignal::mixMediaNext(int n, int32_t* acc) {
    for (int i = 0; i < n; ++i) {
        // The qualified name avoids a virtual call per frame. Samples are added to what acc
        // already holds, left and right interleaved, so n frames touch 2 * n entries.
        const uint32_t v = SineSignal::dGetNextAudioFrameFromMedia();
        acc[2 * i] += frameLeft(v);
        acc[2 * i + 1] += frameRight(v);
    }
}

// The frame argument is ignored: a seek goes back to the start of the tone or to the first note.
bool SineSignal::ySeekToAudioFrame(int) {
    auto lock = lockMixer();
    yNoteIsRest = false;
    if (!vMidiNotes.empty()) {
        iMidiNoteIndex = 0;
        return yPrepareNextMidiNote();
    }
    // Every loop of a tone sounds: a seek starts the tone afresh.
    iFramesIntoNote = 0;
    ffAngle = 0.0;
    return true;
}

void SineSignal::restart() {
    auto lock = lockMixer();
    oSchedule.iFramesPlayed = 0;
    iFramesIntoNote = 0;
    ffAngle = 0.0;
}

bool SineSignal::schedule(int64_t start, int loops, int sourceStart, int framesToPlay, int gap, int maxFrames) {
    // Runs before a framesToPlay of 0 is replaced, so it sees the caller's own count; this and the
    // seek failure are logged outside the lock.
    Schedule::logRefusal(framesToPlay, gap, loops, maxFrames);
    bool sought, r;
    {
        auto lock = lockMixer();
        if (framesToPlay == 0) framesToPlay = iMidiNotesTotalFrames;
        sought = newPlayLocked(sourceStart);
        r = scheduleLocked(start, loops, sourceStart, framesToPlay, gap, maxFrames);
        // Set (on time or late): the first frame prepares note 0 afresh.
        if (oSchedule.ySetAccepted && !vMidiNotes.empty()) iFramesIntoNote = iNoteFrames;
    }
    if (!sought) logSeekFailure(sourceStart);
    return r;
}
