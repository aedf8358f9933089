/*
 * Records an echo from the microphone signal, subtracts it from later repeats and measures how
 * much remains. CancelRoad carries blocks from the capture ring to the cleaned ring, copying them
 * unchanged when the canceller does nothing. makeScene() builds a microphone signal from a
 * repeating sound, noise and a near-end sine; runScene() replays it, makes two recordings, selects
 * one, schedules it and returns the reduction in dB. The order is fixed: frames must be captured
 * before they can be recorded, and a recording must be selected before subtraction works. The last
 * test follows a drifting echo from a played track instead of a recording.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "AnalysisTestSupport.h"
#include "audio/analysis/RecordedEchoCanceller.h"
#include "audio/buffers/SamplesBuffer.h"

using namespace analysis_test;

namespace {
constexpr int kRate = 44100;

// The wave-in device's road in eWithEchoCancelAndPitch with recorded echo cancellation on.
struct CancelRoad {
    CancelRoad()
        : capture(kRate * 5, false, kRate, 0),
          cleaned(kRate * 5, false, kRate, 4959),
          canceller(&offset, &capture, &cleaned) {
        capture.clear();
        cleaned.clear();
    }
    // One pass of n captured frames; the cleaned output is appended to out.
    void pass(const int16_t* s, int n, std::vector<int16_t>& out) {
        appendCaptured(capture, s, n);
        const int64_t from = capture.iiToProcessFrame.load();
        int done = canceller.subtractToDate();
        // A result of 0 means that the canceller wrote nothing, for example with no recording
        // selected. The frames are then copied over, so the cleaned ring keeps step with the
        // capture ring.
        if (done == 0) done = cleaned.writeUnprocessedFrom(capture);
        capture.iiToProcessFrame.store(capture.iiFreeFrame.load());
        // Cleaned frames carry the same frame numbers as the captured ones, so the new output
        // begins at from.
        for (int i = 0; i < done; ++i) out.push_back(*cleaned.at(from + i));
        cleaned.iiToProcessFrame.store(from + done);
    }
    // Declared first because the canceller is built from the addresses of offset and both rings.
    std::atomic<int> offset{0};
    SamplesBuffer capture, cleaned;
    RecordedEchoCanceller canceller;
};

// Takes powers or energies, not amplitudes, hence the factor 10.
double db(double a, double b) { return 10.0 * std::log10(a / b); }

// A microphone signal: a far-end sound of soundFrames repeating every period frames, heard after
// delay frames at gain, plus noise and a near-end sine from nearStart on.
struct Scene {
    std::vector<int16_t> mic, near;
    int period, soundFrames, delay;
};

Scene makeScene(const std::vector<double>& sound, int period, int loops, int delay, double gain, double noiseSigma,
                double nearAmp, int nearStart, uint32_t seed) {
    Scene sc{{}, {}, period, int(sound.size()), delay};
    int n = period * loops + delay;
    std::vector<double> noise = gaussian(n, noiseSigma, seed);
    sc.mic.resize(size_t(n));
    sc.near.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        double v = noise[size_t(i)];
        int t = i - delay;
        if (t >= 0 && t % period < sc.soundFrames) v += gain * sound[size_t(t % period)];
        if (i >= nearStart && nearAmp > 0) {
            // The near-end sample is rounded before it is mixed in, so sc.near holds exactly what
            // the microphone received and can be subtracted again without a rounding error of its
            // own.
            sc.near[size_t(i)] = sat16(nearAmp * std::sin(2 * kPi * 700.0 * i / kRate));
            v += sc.near[size_t(i)];
        }
        sc.mic[size_t(i)] = sat16(v);
    }
    return sc;
}

// Runs a scene: records loop 1 and loop 2, selects, schedules loop 3 on; ERLE over the echo
// frames of loops 3.. and the near-end's error.
struct Outcome {
    double erleDb, nearErrorDb;
    std::vector<int16_t> cleaned;
};

Outcome runScene(const Scene& sc) {
    CancelRoad road;
    std::vector<int16_t> out;
    const int block = 512;
    bool recorded = false;
    for (int i = 0; i < int(sc.mic.size()); i += block) {
        int n = std::min(block, int(sc.mic.size()) - i);
        road.pass(sc.mic.data() + i, n, out);
        // Loops count from 0, so this waits until loops 1 and 2 have been captured completely. It
        // is tested after each pass and acts once.
        if (!recorded && road.capture.iiFreeFrameLive.load() >= int64_t(3 * sc.period + sc.delay)) {
            EXPECT_NE(road.canceller.createEchoRecordingFromMicInput(sc.period + sc.delay, sc.soundFrames, sc.period),
                      nullptr);
            EXPECT_NE(
                road.canceller.createEchoRecordingFromMicInput(2 * sc.period + sc.delay, sc.soundFrames, sc.period),
                nullptr);
            EXPECT_TRUE(road.canceller.selectBestRecording());
            // The start may already lie behind the read position. With period 13230 and delay 1500
            // it is frame 41190, while the pass that triggers it ends at 41472.
            road.canceller.schedule(3 * sc.period + sc.delay);
            recorded = true;
        }
    }
    double em = 0, ec = 0, en = 0, eerr = 0;
    // Measuring starts one loop after the scheduled start, so the part of loop 3 that went by
    // before scheduling does not count.
    for (int i = 4 * sc.period + sc.delay; i < int(out.size()); ++i) {
        // Gap frames are left out, as there is no echo in them to reduce.
        if ((i - sc.delay) % sc.period >= sc.soundFrames) continue;
        // With the near end removed, em is the energy of echo plus noise before cancelling and ec
        // is what is left of it afterwards.
        em += double(sc.mic[size_t(i)] - sc.near[size_t(i)]) * (sc.mic[size_t(i)] - sc.near[size_t(i)]);
        ec += double(out[size_t(i)] - sc.near[size_t(i)]) * (out[size_t(i)] - sc.near[size_t(i)]);
        en += double(sc.near[size_t(i)]) * sc.near[size_t(i)];
        eerr += double(out[size_t(i)] - sc.near[size_t(i)]) * (out[size_t(i)] - sc.near[size_t(i)]);
    }
    // A perfect result leaves ec at 0 and would divide by zero, so 200 dB stands for it. The floor
    // of 1.0 does the same for the near-end error, and a scene without a near end reports 0.
    return {ec > 0 ? db(em, ec) : 200.0, en > 0 ? db(en, std::max(eerr, 1.0)) : 0.0, out};
}
}  // namespace

TEST(RecordedEchoCanceller, RecordingSubtractedThenGapThenAgain) {
    CancelRoad road;
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[size_t(i)] = int16_t(i + 1);
    std::vector<int16_t> out;
    road.pass(ramp.data(), 1000, out);
    // The last argument is the repeat distance: 1000 recorded frames in 4410 leave a gap of 3410
    // frames.
    ASSERT_NE(road.canceller.createEchoRecordingFromMicInput(0, 1000, 4410), nullptr);
    ASSERT_TRUE(road.canceller.selectBestRecording());
    road.canceller.schedule(1000);
    std::vector<int16_t> flat(4410 + 1000, 5000);
    out.clear();
    road.pass(flat.data(), int(flat.size()), out);
    ASSERT_EQ(out.size(), flat.size());
    // The first flat sample is capture frame 1000, the scheduled start, so the ramp applies from
    // index 0: 4999 down to 4000. After the gap it begins again at index 4410.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(out[size_t(i)], 5000 - (i + 1)) << i;
    for (int i = 1000; i < 4410; ++i) EXPECT_EQ(out[size_t(i)], 5000) << i;
    for (int i = 4410; i < 5410; ++i) EXPECT_EQ(out[size_t(i)], 5000 - (i - 4410 + 1)) << i;
}

TEST(RecordedEchoCanceller, FutureStartPassesInputUnchanged) {
    CancelRoad road;
    std::vector<int16_t> s(3000, 1234), out;
    road.pass(s.data(), 1000, out);
    ASSERT_NE(road.canceller.createEchoRecordingFromMicInput(0, 500, 500), nullptr);
    road.canceller.selectBestRecording();
    road.canceller.schedule(1500);  // inside the next pass
    out.clear();
    // This pass covers frames 1000 to 1999 and the recording starts at 1500. The first half stays
    // 1234, and the second half becomes 1234 - 1234 = 0.
    road.pass(s.data(), 1000, out);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(out[size_t(i)], 1234);
    for (int i = 500; i < 1000; ++i) ASSERT_EQ(out[size_t(i)], 0);
    road.canceller.schedule(1000000);
    out.clear();
    road.pass(s.data(), 1000, out);
    for (int16_t v : out) ASSERT_EQ(v, 1234);
}

TEST(RecordedEchoCanceller, SelectionAndDifference) {
    CancelRoad road;
    EXPECT_FALSE(road.canceller.selectBestRecording());
    std::vector<int16_t> out;
    // Three stretches: 0 and 2 are close, 1 is far from both.
    std::vector<int16_t> s(3000);
    for (int i = 0; i < 1000; ++i) {
        s[size_t(i)] = int16_t(100 * std::sin(i * 0.1) * 10);
        // The second stretch is the first one inverted, which puts it far from both others. The
        // third differs from the first by at most 1 per sample.
        s[size_t(1000 + i)] = int16_t(-s[size_t(i)]);
        s[size_t(2000 + i)] = int16_t(s[size_t(i)] + (i % 3) - 1);
    }
    road.pass(s.data(), 3000, out);
    SamplesBuffer* r0 = road.canceller.createEchoRecordingFromMicInput(0, 1000, 1000);
    SamplesBuffer* r1 = road.canceller.createEchoRecordingFromMicInput(1000, 1000, 1000);
    road.canceller.createEchoRecordingFromMicInput(2000, 1000, 1000);
    EXPECT_EQ(RecordedEchoCanceller::computeSamplesBufferDiff(r0, r0), 0);
    EXPECT_GT(RecordedEchoCanceller::computeSamplesBufferDiff(r0, r1), 0);
    // -1 marks a missing buffer and cannot be mistaken for a difference, where 0 means equal.
    EXPECT_EQ(RecordedEchoCanceller::computeSamplesBufferDiff(nullptr, r1), -1);
    ASSERT_TRUE(road.canceller.selectBestRecording());
    EXPECT_EQ(road.canceller.selectedRecordingIndex(), 0);
    SamplesBuffer a(100, false, kRate, 0), b(50, false, kRate, 0);
    a.clear();
    b.clear();
    a.samplesStart()[70] = 1000;  // beyond the shorter buffer: not counted
    EXPECT_EQ(RecordedEchoCanceller::computeSamplesBufferDiff(&a, &b), 0);
    road.canceller.clearRecordings();
    EXPECT_EQ(road.canceller.selectedRecordingIndex(), -1);
    EXPECT_EQ(road.canceller.subtractToDate(), 0);  // "No recording selected!"
}

// Who moves the capture ring's read position: the device publishes it after its pass, while a
// script's subtraction consumes the frames it cleaned, so a second call finds nothing new.
TEST(RecordedEchoCanceller, ScriptSubtractionConsumesItsFrames) {
    CancelRoad road;
    std::vector<int16_t> s(3000, 100), out;
    road.pass(s.data(), 2000, out);
    RecordedEchoCanceller& c = road.canceller;
    ASSERT_NE(c.createEchoRecordingFromMicInput(0, 1000, 1000), nullptr);
    ASSERT_TRUE(c.selectBestRecording());
    // Frames 0 to 1999 have been processed, so subtraction starts with the very next captured
    // frame.
    c.schedule(2000);

    appendCaptured(road.capture, s.data(), 500);
    const int64_t before = road.capture.iiToProcessFrame.load();
    EXPECT_EQ(c.subtractToDate(), 500);
    EXPECT_EQ(road.capture.iiToProcessFrame.load(), before);  // the device's pass publishes it
    EXPECT_EQ(road.cleaned.iiFreeFrame.load(), before + 500);
    // Plays the device's part. Without this step the 500 frames would still count as unprocessed
    // when the script call runs.
    road.capture.iiToProcessFrame.store(road.capture.iiFreeFrame.load());

    appendCaptured(road.capture, s.data(), 300);
    EXPECT_EQ(c.subtractToDateForScript(), 300);
    EXPECT_EQ(road.capture.iiToProcessFrame.load(), road.capture.iiFreeFrame.load());
    EXPECT_EQ(road.cleaned.iiFreeFrame.load(), before + 800);
    EXPECT_EQ(c.subtractToDateForScript(), 0);
    // Frame 2799 is the last of the 300. The recording covers 2000 to 2999, so it is still inside
    // the subtracted stretch.
    EXPECT_EQ(*road.cleaned.at(before + 799), 0);  // 100 captured less the recorded 100
}

TEST(RecordedEchoCanceller, BadInputIsRefused) {
    CancelRoad road;
    std::vector<int16_t> s(2000, 7), out;
    road.pass(s.data(), 2000, out);
    RecordedEchoCanceller& c = road.canceller;
    EXPECT_EQ(c.createEchoRecordingFromMicInput(0, 0, 100), nullptr);  // 0 frames
    EXPECT_EQ(c.createEchoRecordingFromMicInput(0, -5, 100), nullptr);
    EXPECT_EQ(c.createEchoRecordingFromMicInput(0, 1000, 999), nullptr);      // negative gap
    // The stretch would end at frame 2500, but only 2000 frames have been captured.
    EXPECT_EQ(c.createEchoRecordingFromMicInput(1500, 1000, 1000), nullptr);  // not captured yet
    // Six seconds cannot fit in a ring of five.
    EXPECT_EQ(c.createEchoRecordingFromMicInput(0, kRate * 6, kRate * 6), nullptr);
    // A refused request leaves no entry behind.
    EXPECT_EQ(c.recordingCount(), 0);
    EXPECT_EQ(c.doEchoCancellationBlockWithTracking(257), -1);
    EXPECT_EQ(c.doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement(0.5, 0.01, 100000), -1);
    EXPECT_EQ(c.doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement(0.5, 0.01, -1), -1);
    // Rings that do not fit give a canceller that does nothing.
    SamplesBuffer small(100, false, kRate, 0);
    // The output ring of 100 frames does not match the five-second capture ring. The calls on such
    // a canceller return 0 or nullptr.
    RecordedEchoCanceller bad(nullptr, &road.capture, &small);
    EXPECT_FALSE(bad.yUsable());
    EXPECT_EQ(bad.subtractToDate(), 0);
    EXPECT_EQ(bad.processToDate(), 0);
    EXPECT_EQ(bad.createEchoRecordingFromMicInput(0, 10, 10), nullptr);
    RecordedEchoCanceller none(nullptr, nullptr, nullptr);
    EXPECT_FALSE(none.yUsable());
}

// ERLE of the recorded canceller on a periodic tone sweep and on periodic noise, with and without
// microphone noise and a near-end sine that must pass through.
TEST(RecordedEchoCanceller, ErleOnSweepAndNoise) {
    // In time: the sound lasts 0.2 s and repeats every 0.3 s, leaving a gap of 0.1 s.
    const int period = 13230, soundFrames = 8820, loops = 8, delay = 1500;
    std::vector<double> sweepSound = sweep(100, 8000, 8000, soundFrames, kRate);
    std::vector<double> noiseSound = gaussian(soundFrames, 4000, 3);
    struct Case {
        const char* name;
        const std::vector<double>* sound;
        double noise, nearAmp, minErle, maxErle;
    } cases[] = {
        {"sweep clean", &sweepSound, 0, 0, 150, 1000},
        {"noise clean", &noiseSound, 0, 0, 150, 1000},
        // With microphone noise the recording carries its own noise: the residual is two noises.
        {"sweep + noise", &sweepSound, 100, 0, 0, 0},
        {"noise + noise", &noiseSound, 100, 0, 0, 0},
        {"sweep + near", &sweepSound, 0, 3000, 150, 1000},
        {"noise + noise + near", &noiseSound, 100, 3000, 0, 0},
    };
    for (const Case& c : cases) {
        // The near end starts at loop 4, after the recordings of loops 1 and 2, so it does not get
        // into them and is not subtracted from itself.
        Scene sc = makeScene(*c.sound, period, loops, delay, 0.5, c.noise, c.nearAmp, 4 * period, 11);
        Outcome o = runScene(sc);
        if (c.noise > 0) {
            // Expected: 10 log10((Pe + Pn) / (2 Pn)) within 1 dB.
            double pe = 0;
            // 0.25 is the square of the echo gain 0.5. For the noise sound of sigma 4000 this
            // gives about 4e6, and with microphone noise of 10000 the expected figure is 10
            // log10(4.01e6 / 2e4), about 23 dB.
            for (double x : *c.sound) pe += 0.25 * x * x;
            pe /= double(c.sound->size());
            double pn = c.noise * c.noise;
            double expected = db(pe + pn, 2 * pn);
            EXPECT_NEAR(o.erleDb, expected, 1.0) << c.name;
        } else {
            EXPECT_GE(o.erleDb, c.minErle) << c.name;
        }
        if (c.nearAmp > 0 && c.noise == 0) {
            // With an exact result the error is raised to 1, so the figure is the near-end energy
            // alone: 35280 frames at about 4.5e6 give about 112 dB.
            EXPECT_GE(o.nearErrorDb, 100) << c.name << ": near end changed";
        }
        if (c.nearAmp > 0 && c.noise > 0) {
            // The near end's power of about 4.5e6 stands against two noises of 10000, which is
            // about 23.5 dB.
            EXPECT_GT(o.nearErrorDb, 20) << c.name << ": near end lost";
        }
    }
}

// The same through the virtual loopback device: a repeating sweep played, the capture cancelled.
TEST(RecordedEchoCanceller, ErleThroughTheLoopback) {
    const int period = 13230, soundFrames = 8820, loops = 8;
    std::vector<double> sound = sweep(100, 8000, 8000, soundFrames, kRate);
    std::vector<int16_t> source(size_t(period * loops), 0);
    for (int i = 0; i < period * loops; ++i)
        if (i % period < soundFrames) source[size_t(i)] = sat16(sound[size_t(i % period)]);
    for (int noise : {0, 200}) {
        mm::VirtualWaveConfig cfg;
        cfg.noiseAmplitude = noise;
        LoopbackRig rig(cfg, source);
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(rig.runUntilCaptured(int64_t(period) * (loops - 1)));
        auto trueOffset = rig.dev->trueEchoOffsetFrames(period);
        ASSERT_TRUE(trueOffset.has_value());
        Scene sc;
        sc.period = period;
        sc.soundFrames = soundFrames;
        // The delay comes from the device itself, so the recordings begin exactly where the sound
        // arrives in the capture.
        sc.delay = int(*trueOffset);
        const int frames = period * (loops - 1);
        sc.mic.assign(rig.inRing->samplesStart(), rig.inRing->samplesStart() + frames);
        sc.near.assign(size_t(frames), 0);
        // The captured samples are replayed through a new CancelRoad, so cancelling runs after the
        // loopback and not during it.
        Outcome o = runScene(sc);
        if (noise == 0) {
            EXPECT_GE(o.erleDb, 150);
        } else {
            double pe = 0;
            for (double x : sound) pe += 0.25 * x * x;
            pe /= soundFrames;
            // Uniform noise between -a and a has variance a * a / 3, here 200 * 200 / 3, about
            // 13333.
            double pn = noise * noise / 3.0;  // uniform noise
            EXPECT_NEAR(o.erleDb, db(pe + pn, 2 * pn), 1.0);
        }
    }
}

TEST(RecordedEchoCanceller, TrackingBlockResultsAndDrift) {
    CancelRoad road;
    // Equal sums (silence everywhere) keep candidate 0.
    std::vector<int16_t> zeros(512, 0);
    appendCaptured(road.capture, zeros.data(), 512);
    EXPECT_EQ(road.canceller.doEchoCancellationBlockWithBestEchoOffsetAndMultiplierIncrement(0.5, 0.01, 256), 0);

    // An echo track (the played output) heard with a delay that drifts and a gain of 0.8: the
    // tracking follows the offset and the gain.
    SamplesBuffer played(kRate * 5, false, kRate, 0);
    played.clear();
    const int n = kRate * 3;
    std::vector<double> far = gaussian(n + 4000, 3000, 5);
    for (int i = 0; i < n + 4000; ++i) played.samplesStart()[i % played.iSampleFrames] = sat16(far[size_t(i)]);
    CancelRoad track;
    ASSERT_TRUE(track.canceller.setEchoTrackSource(&played));
    // The tracking starts from the right offset but a wrong gain, 0.6 against 0.8, so the gain has
    // to converge while the offset drifts from 1000 to 1006 over three seconds.
    track.offset = 1000;
    track.canceller.setOffsetStep(0.05);
    track.canceller.setMultiplierStep(0.002);
    std::vector<int16_t> mic(static_cast<size_t>(n));
    auto delayAt = [](int i) { return 1000.0 + 2.0 * i / double(kRate); };  // drifts by 2 frames/s
    for (int i = 0; i < n; ++i) {
        double d = delayAt(i);
        int k = int(std::floor(d));
        double f = d - k;
        double x0 = i - k >= 0 ? double(played.samplesStart()[i - k]) : 0.0;
        double x1 = i - k - 1 >= 0 ? double(played.samplesStart()[i - k - 1]) : 0.0;
        // Interpolates between two played frames for a fractional delay. At 1000.5, k is 1000 and
        // f is 0.5, giving the mean of the frames 1000 and 1001 back. Frames before the start
        // count as silence.
        mic[size_t(i)] = sat16(0.8 * (x0 + f * (x1 - x0)));
    }
    track.canceller.setMultiplier(0.6);
    double late = 0, lateMic = 0;
    for (int i = 0; i + 512 <= n; i += 512) {
        appendCaptured(track.capture, mic.data() + i, 512);
        // Taken before processToDate(), while the read position still marks the start of this
        // block. Both rings have the same length, so the index serves for the cleaned ring too.
        int first = int(track.capture.wrap(track.capture.iiToProcessFrame.load()));
        EXPECT_EQ(track.canceller.processToDate(), 512);
        // The first two seconds are left for the tracking to settle and stay out of the sums.
        if (i > 2 * kRate) {
            for (int j = 0; j < 512; ++j) {
                double c = track.cleaned.samplesStart()[(first + j) % track.cleaned.iSampleFrames];
                late += c * c;
                lateMic += double(mic[size_t(i + j)]) * mic[size_t(i + j)];
            }
        }
    }
    EXPECT_NEAR(track.canceller.getEchoOffsetFrames() + track.canceller.getOffsetFraction(), delayAt(n), 0.5);
    EXPECT_NEAR(track.canceller.getMultiplier(), 0.8, 0.02);
    // 15 dB means that about 3 percent of the microphone energy may remain.
    EXPECT_GT(db(lateMic, late), 15.0) << "tracked ERLE";
}
