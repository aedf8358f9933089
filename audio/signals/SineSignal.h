#pragma once

#include "audio/signals/SignalBase.h"

// The tone generator: a sine on the left, the right or both channels, at a fixed pitch, at a
// pitch sweeping between two bounds, or as a sequence of MIDI notes (appendMidiNote).
// Pitches at or above the device's Nyquist frequency are refused with a log line.
class SineSignal : public SignalBase {
public:
    explicit SineSignal(SignalMixer* mixer);
    ~SineSignal() override;

    static SineSignal* create(SignalMixer* mixer);
    float computeSinAngleIncForMidiNote(float note);
    void setForMidiNote(float note);
    void setForPitchFromMidiNote(float note) { setForMidiNote(note); }
    void setSinAngleIncForMidiNote(float note) { setForMidiNote(note); }
    void setSinAngleIncsForVaryingMidiNote(float note, double semitoneSpan, double seconds);
    void setForVaryingMidiNote(float note, double semitoneSpan, double seconds) {
        setSinAngleIncsForVaryingMidiNote(note, semitoneSpan, seconds);
    }
    void setAngleIncInc(double step);
    uint32_t dGetNextSin();
    bool yPrepareNextMidiNote();

    uint32_t dGetNextAudioFrameFromMedia() override;
    void mixNext(int64_t frameTime, int frames, int32_t* acc) override { mixScheduled(frameTime, frames, acc); }
    bool ySeekToAudioFrame(int frame) override;
    void restart() override;
    bool schedule(int64_t startFrameTime, int loops, int sourceStartFrame, int framesToPlay, int gapFrames,
                  int maxFrames) override;
    void appendMidiNote(float note, int frames, int16_t velocity) override;

    float fVolume = 1.0f;
    double ffAngle = 0.0;
    double ffAngleInc = 0.0;
    double ffAngleIncInc = 0.0;
    double ffAngleIncIncBase = 0.0;
    double ffAngleIncMax = 0.0;
    double ffAngleIncMin = 0.0;
    int32_t iNoteFrames = 0;
    int32_t iFramesIntoNote = 0;

protected:
    void mixMediaNext(int frames, int32_t* acc) override;

private:
    // The phase step of a note, or a negative value when the note has no playable pitch.
    double angleIncOrRefuse(float note, const char* what);
};
