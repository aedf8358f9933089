/*
 * Feeds synthetic sines, square waves and silence through a capture ring and a cleaned ring into
 * the note detector, then checks the records that come out. The signal tests go through PitchRoad:
 * pass() appends frames, moves them to the cleaned ring and runs one detection pass, and drain()
 * empties the record queue. Both rings count frames from the same zero, so a record's frameTime
 * compares directly with an index into the test signal. The last test uses the record ring alone,
 * first past its capacity and then between two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "AnalysisTestSupport.h"
#include "audio/analysis/NoteConversions.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/buffers/SamplesBuffer.h"

using namespace analysis_test;

namespace {
// The wave-in device's road in eWithPitchOnly: capture, transfer into the cleaned ring, one
// note-detection pass, cleaned read advance.
struct PitchRoad {
    explicit PitchRoad(int rate = 44100)
        : capture(rate * 5, false, rate, 0),
          cleaned(rate * 5, false, rate, pitchGuardFrames(rate)),
          notes(&capture, &cleaned, 20.0f, 0.1f) {
        capture.clear();
        cleaned.clear();
    }
    int pass(const int16_t* s, int n) {
        appendCaptured(capture, s, n);
        // Read before the capture position moves on, because the cleaned ring's new read position
        // is computed from it. With 512 frames processed earlier and 512 new ones, from is 512 and
        // the cleaned ring ends at 1024.
        const int64_t from = capture.iiToProcessFrame.load();
        const int moved = cleaned.writeUnprocessedFrom(capture);
        capture.iiToProcessFrame.store(capture.iiFreeFrame.load());
        int type = notes.processToDate();
        cleaned.iiToProcessFrame.store(from + moved);
        return type;
    }
    // Empties the queue oldest first, so the next call returns just the records made after this
    // one.
    std::vector<NoteBuffRec> drain() {
        std::vector<NoteBuffRec> v;
        NoteBuffRec r;
        while (notes.getNextNoteBuffRec(r)) v.push_back(r);
        return v;
    }
    // The rings are declared before notes because notes is built from their addresses. Members are
    // constructed in this order and destroyed in reverse.
    SamplesBuffer capture, cleaned;
    NotesFromWave notes;
};
}  // namespace

TEST(NotesFromWave, Settings) {
    PitchRoad road;
    NotesFromWave& n = road.notes;
    EXPECT_EQ(n.getEnergyWindowFrames(), 441);
    EXPECT_FALSE(n.ySetEnergyWindowMs(2000));
    EXPECT_FALSE(n.ySetEnergyWindowMs(std::nanf("")));
    EXPECT_FALSE(n.ySetVolumetrics(10, 0));  // averaging count 0 would divide by zero
    EXPECT_FALSE(n.ySetVolumetrics(10, -5));
    EXPECT_EQ(n.getAveragingCount(), 16);
    EXPECT_TRUE(n.ySetVolumetrics(10, 500));
    EXPECT_FALSE(n.ySetEnergyWindowMs(10));  // 441 < 500
    // Window and count change in one call: 20 ms at 44100 Hz is 882 frames, which leaves room for
    // a count of 16.
    EXPECT_TRUE(n.ySetVolumetrics(20, 16));
    EXPECT_EQ(n.getEnergyWindowFrames(), 882);

    n.setSilenceThresholdMethod(eMultipleOfMinVolume);
    n.setSilenceThresholdVolume(0.7f);
    EXPECT_NEAR(n.getSilenceThresholdVolume(), 10000.0 / 32767.0, 1e-6);
    n.setSilenceThresholdMethod(eManual);
    n.setSilenceThresholdVolume(0.5f);
    // The level is the squared 16-bit amplitude: 0.5 * 32767 is 16383.5, whose square 268419072.25
    // loses its fraction.
    EXPECT_EQ(n.getSilenceThresholdLevel(), 268419072);
    // A negative volume is ignored and the earlier 0.5 stays in force.
    n.setSilenceThresholdVolume(-1.0f);
    EXPECT_EQ(n.getSilenceThresholdVolume(), 0.5f);
    n.setSilenceThresholdVolume(3.0f);  // beyond full scale: the level stops at the int range
    EXPECT_EQ(n.getSilenceThresholdLevel(), INT32_MAX);
}

TEST(NotesFromWave, PitchedPassesThenSilence) {
    PitchRoad road;
    std::vector<int16_t> zeros(512, 0);
    for (int i = 0; i < 4; ++i) road.pass(zeros.data(), 512);
    std::vector<int16_t> tone = sine(261.63, 10000, 512 * 3, 44100);
    // The records of the four silent passes are thrown away here, so recs below begins with the
    // first tone pass.
    road.drain();
    // The first tone pass sees a window that is still mostly silence; feed enough first.
    road.pass(tone.data(), 512);
    road.pass(tone.data() + 512, 512);
    road.pass(tone.data() + 1024, 512);
    for (int i = 0; i < 4; ++i) road.pass(zeros.data(), 512);
    std::vector<NoteBuffRec> recs = road.drain();
    std::vector<int> types;
    for (auto& r : recs) types.push_back(r.iType);
    // One record per pass: three with tone, then four silent. The first silent pass closes the
    // note, and the plain volume records follow only after that.
    EXPECT_EQ(types, (std::vector<int>{ePitchStart, ePitchChange, ePitchChange, ePitchEnd, eVolume, eVolume, eVolume}));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(recs[size_t(k)].iMnote, 60);
    EXPECT_NEAR(recs[2].iMnote + recs[2].ffPos, 60.0, 0.05);
    EXPECT_EQ(recs[3].iMnote, 0);
    EXPECT_EQ(recs[3].ffPos, 0.0);
    // Record time: the committed capture total of the pass, less the input latency, less 1.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(recs[size_t(k)].frameTime, (5 + k) * 512 - 1);
    // The latency shifts the twelfth pass: 6144 captured frames less 556 less 1 gives 5587.
    road.notes.setWaveInLatencyFrames(556);
    road.pass(zeros.data(), 512);
    EXPECT_EQ(road.drain().back().frameTime, 12 * 512 - 556 - 1);
}

TEST(NotesFromWave, SilenceGivesOnlyVolumeRecordsAndSquareWaveEnergy) {
    PitchRoad road;
    std::vector<int16_t> zeros(256, 0);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(road.pass(zeros.data(), 256), eVolume);
    for (auto& r : road.drain()) {
        EXPECT_EQ(r.iType, eVolume);
        EXPECT_EQ(r.ffVol, 0.0);
        EXPECT_EQ(r.iMnote, 0);
    }
    PitchRoad sq;
    std::vector<int16_t> s(4410);
    // The sign flips every 7 frames. Using -32767 rather than -32768 makes both halves square to
    // the same 1073676289, and the expected energy lies 49 below that.
    for (int i = 0; i < 4410; ++i) s[size_t(i)] = (i / 7) % 2 ? 32767 : -32767;
    sq.pass(s.data(), 4410);
    EXPECT_EQ(sq.notes.getEnergy(), 1073676240);
    sq.drain();
    // These 64 frames are fewer than the 441-frame energy window, yet the level must still read as
    // full scale.
    sq.pass(s.data(), 64);
    EXPECT_NEAR(NotesFromWave::amplitudeFromEnergy(sq.notes.getEnergy()), 0.99999998, 1e-8);
}

TEST(NotesFromWave, VolumeFollowsTheInputLevel) {
    PitchRoad road;
    // Starting below zero lets the silent first level pass the strictly-greater check.
    double last = -1;
    for (double amplitude : {0.0, 100.0, 300.0, 1000.0, 3000.0, 10000.0, 30000.0}) {
        std::vector<int16_t> s = sine(440.0, amplitude, 4096, 44100);
        for (int k = 0; k < 8; ++k) road.pass(s.data() + 512 * k, 512);
        std::vector<NoteBuffRec> recs = road.drain();
        double vol = recs.back().ffVol;
        EXPECT_GT(vol, last) << amplitude;
        // The volume is the RMS as a fraction of full scale. Amplitude 10000 gives 0.3052 /
        // 1.4142, about 0.2158, with a tolerance of about 0.0092; the 1e-9 keeps a tolerance for
        // amplitude 0.
        EXPECT_NEAR(vol, amplitude / 32767.0 / std::sqrt(2.0), 0.03 * amplitude / 32767.0 + 1e-9) << amplitude;
        last = vol;
    }
}

// Note starts and ends of a sequence at their frame times, within one processing block once the
// detector's reach (the window and lags it reads back) is allowed for.
TEST(NotesFromWave, NoteSequenceTimes) {
    const int rate = 44100, block = 256;
    struct Note {
        int midi;
        int start, end;
    } seq[] = {{60, 4410, 17640}, {67, 26460, 35280}, {48, 44100, 61740}, {72, 70560, 79380}};
    std::vector<int16_t> s(88200, 0);
    for (const Note& n : seq) {
        double hz = 440.0 * std::pow(2.0, (n.midi - 69) / 12.0);
        for (int i = n.start; i < n.end; ++i)
            s[size_t(i)] = sat16(8000 * std::sin(2 * kPi * hz * (i - n.start) / rate));
    }
    PitchRoad road(rate);
    std::vector<NoteBuffRec> starts, ends;
    // Only whole blocks are fed. The 136 frames left over are silence well after the last note.
    for (int i = 0; i + block <= int(s.size()); i += block) {
        road.pass(s.data() + i, block);
        for (auto& r : road.drain()) {
            if (r.iType == ePitchStart) starts.push_back(r);
            if (r.iType == ePitchEnd) ends.push_back(r);
        }
    }
    const int reach = road.notes.getPitchDetector()->reachFrames();
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(ends.size(), 4u);
    // For the first note, frame 4410 lies in the pass covering 4352 to 4607. A start found in that
    // pass has frameTime 4607, so ds is 4607 + 1 - 4410 = 198.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(starts[size_t(k)].iMnote, seq[k].midi);
        // The record time is the last frame of the pass: the start is seen within the pass that
        // brings it, or once the window holds enough of it (at most its reach later).
        int64_t ds = starts[size_t(k)].frameTime + 1 - seq[k].start;
        int64_t de = ends[size_t(k)].frameTime + 1 - seq[k].end;
        EXPECT_GE(ds, 0) << k;
        EXPECT_LE(ds, reach + block) << k;
        EXPECT_GE(de, 0) << k;
        EXPECT_LE(de, reach + block) << k;
    }
}

TEST(NotesFromWave, FullRingDropsNewRecordsAndConcurrentReaderSeesWholeRecords) {
    NoteBuffRecRing ring;
    for (int i = 0; i < NoteBuffRecRing::kRecords + 10; ++i) {
        NoteBuffRec r;
        r.frameTime = i;
        ring.push(r);
    }
    // The ring holds one record less than kRecords, so kRecords + 10 pushes lose the newest 11 and
    // the oldest, frame 0, is still first out.
    EXPECT_EQ(ring.size(), NoteBuffRecRing::kRecords - 1);
    EXPECT_EQ(ring.droppedRecords(), 11);
    NoteBuffRec r;
    ASSERT_TRUE(ring.pop(r));
    EXPECT_EQ(r.frameTime, 0);
    ring.clear();
    EXPECT_FALSE(ring.pop(r));

    // One writer, one reader: every record read is whole (its fields agree) and in order.
    NoteBuffRecRing shared;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i) {
            NoteBuffRec w;
            w.frameTime = i;
            w.iMnote = i % 128;
            w.ffVol = i * 0.5;
            while (!shared.push(w)) std::this_thread::yield();
        }
        done = true;
    });
    int64_t expected = 0;
    NoteBuffRec got;
    // done is tested before size(). It is set after the last push, so once it reads true, an empty
    // ring means that nothing more can arrive.
    while (!done || shared.size() > 0) {
        if (!shared.pop(got)) continue;
        ASSERT_EQ(got.frameTime, expected);
        ASSERT_EQ(got.iMnote, int(expected % 128));
        ASSERT_EQ(got.ffVol, expected * 0.5);
        ++expected;
    }
    writer.join();
    EXPECT_EQ(expected, 200000);
}
