/*
 * Checks the conversions between notes and periods, and the pitch detector on signals of known
 * frequency. detectIn() puts a signal at the start of a new ring, publishes its length, runs one
 * detection and returns the period together with the MIDI note computed from it. The tests compare
 * these with the frequency that generated the signal, across notes, sample rates, phases, lower
 * bounds and wave shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AnalysisTestSupport.h"
#include "audio/analysis/NoteConversions.h"
#include "audio/analysis/PitchDetector.h"
#include "audio/buffers/SamplesBuffer.h"

using namespace analysis_test;

namespace {
struct Detection {
    bool found;
    float period;
    double note;
};

Detection detectIn(const std::vector<int16_t>& s, int rate, int minHz = 80, bool lowPass = false) {
    SamplesBuffer ring(rate * 5, false, rate, pitchGuardFrames(rate));
    ring.clear();
    ring.writeFramesAt(0, s.data(), int(s.size()));
    // Publishing the write position comes before detect(), since writeFramesAt places samples at a
    // given frame and the detector has to know how far the ring is filled.
    ring.iiFreeFrame.store(int64_t(s.size()));
    PitchDetector d(&ring, rate, minHz);
    d.setLowPassMicrophoneFilter(lowPass);
    bool found = d.detect();
    return {found, d.fPeriodFrames, midiNoteFromPeriodFrames(d.fPeriodFrames, float(rate))};
}
}  // namespace

TEST(NoteConversions, Table) {
    EXPECT_NEAR(kLnSemitoneRatioFloat, 0.05776231f, 1e-8f);
    EXPECT_EQ(midiNoteFromPeriodFrames(0.0f, 44100.0f), 0.0);
    // 44100 / 100 is 441 Hz, slightly above A4, and 69 + 12 * log2(441 / 440) is 69.0393. A period
    // of 0, as left by a failed detection, maps to note 0.
    EXPECT_NEAR(midiNoteFromPeriodFrames(100.0f, 44100.0f), 69.0393, 1e-4);
    EXPECT_NEAR(periodFramesFromMidiNote(69.0f, 44100.0f), 44100.0 / 440.0, 1e-3);
    for (int note = 30; note <= 100; ++note)
        EXPECT_NEAR(midiNoteFromPeriodFrames(periodFramesFromMidiNote(float(note), 48000.0f), 48000.0f), note, 1e-4);
    // The result is not the plain product at 44100 Hz: 4408 rather than 4410. At 48000 Hz it is
    // exactly 4800.
    EXPECT_EQ(framesFromMilliseconds(100, 44100, 1), 4408);
    EXPECT_EQ(framesFromMilliseconds(100, 48000, 1), 4800);
    EXPECT_EQ(pitchGuardFrames(44100), 4959);
    EXPECT_EQ(pitchGuardFrames(48000), 5400);
}

TEST(PitchDetector, ParabolaVertex) {
    EXPECT_DOUBLE_EQ(PitchDetector::ffFindXwhereYisMinimum(1, 0, 1, true), 1.0);
    // Three values at x = 0, 1, 2 define the parabola. For 2, 0, 1 the vertex is 1 + (2 - 1) / (2
    // * (2 - 0 + 1)) = 7/6, pulled towards the lower neighbour.
    EXPECT_NEAR(PitchDetector::ffFindXwhereYisMinimum(2, 0, 1, true), 7.0 / 6.0, 1e-12);
    EXPECT_EQ(PitchDetector::ffFindXwhereYisMinimum(2, 0, 1, false), 0.0);
    EXPECT_EQ(PitchDetector::ffFindXwhereYisMinimum(1, 1, 1, true), 1.0);  // flat: no vertex
}

TEST(PitchDetector, WindowSizes) {
    SamplesBuffer a(44100, false, 44100, 4959), b(48000, false, 48000, 5400);
    PitchDetector pa(&a, 44100), pb(&b, 48000);
    // The longest lag is one period of 80 Hz: 44100 / 80 is 551 in whole frames, 48000 / 80 is
    // 600. The window is that lag rounded down to a multiple of 8, so 544 and 600.
    EXPECT_EQ(pa.windowFrames(), 544);
    EXPECT_EQ(pa.maxLagFrames(), 551);
    EXPECT_EQ(pb.windowFrames(), 600);
    EXPECT_EQ(pb.maxLagFrames(), 600);
}

// Sines at every MIDI note: the right note and the fraction within 0.05 semitone. The default
// lower bound of 80 Hz (MIDI 39.7) leaves notes 36 to 39 undetected; a detector built for 60 Hz
// covers them.
TEST(PitchDetector, SinesAtMidiNotesAreTheRightNote) {
    for (int rate : {44100, 48000}) {
        for (int minHz : {80, 60}) {
            for (int note = 36; note <= 96; ++note) {
                double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
                for (double phase : {0.0, 1.3}) {
                    Detection d = detectIn(sine(hz, 0.3 * 32767, 6000, rate, phase), rate, minHz);
                    if (hz < minHz) {
                        EXPECT_FALSE(d.found) << rate << " " << note;
                        continue;
                    }
                    ASSERT_TRUE(d.found) << rate << " " << minHz << " " << note;
                    EXPECT_EQ(int(std::floor(d.note + 0.5)), note) << rate << " " << note;
                    // Near note 96 a period is about 21 frames at 44100 Hz, and one frame there is
                    // about 0.8 semitone. The tolerance therefore needs a period finer than a
                    // whole frame.
                    EXPECT_NEAR(d.note, note, 0.05) << rate << " " << minHz << " " << note;
                }
            }
        }
    }
}

TEST(PitchDetector, ExactPeriodSquareWaveAndSilence) {
    // A tone of period exactly 100 frames.
    EXPECT_NEAR(detectIn(sine(441.0, 12000, 6000, 44100), 44100).note, 69.0393, 0.01);
    // Half-scale square waves: exact squared differences give the true period.
    for (double hz : {110.0, 220.0, 440.0}) {
        std::vector<int16_t> sq(6000);
        for (int i = 0; i < 6000; ++i) sq[size_t(i)] = std::fmod(i * hz / 44100.0, 1.0) < 0.5 ? 16384 : -16384;
        Detection d = detectIn(sq, 44100);
        ASSERT_TRUE(d.found) << hz;
        // The edges of the square wave fall on whole frames while 44100 / 440 is 100.23, so the
        // tolerance is in frames and wider than for sines.
        EXPECT_NEAR(d.period, 44100.0 / hz, 0.6) << hz;
    }
    Detection silent = detectIn(std::vector<int16_t>(6000, 0), 44100);
    EXPECT_FALSE(silent.found);
    EXPECT_EQ(silent.period, 0.0f);
}

TEST(PitchDetector, LowPassKeepsLowNotes) {
    // Full-scale sine through the low-pass: saturates instead of wrapping, note still right.
    Detection d = detectIn(sine(220.0, 32767, 6000, 44100), 44100, 80, true);
    ASSERT_TRUE(d.found);
    EXPECT_NEAR(d.note, 57.0, 0.05);
}
