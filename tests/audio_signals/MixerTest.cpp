// Schedules and the mixer: mixed output checked frame by frame against a reference mix, in both
// mixing modes, driven block by block as the wave-out callback drives it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

#include "SignalsTestSupport.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SineSignal.h"
#include "engine/MainThread.h"
#include "shell/base/CcGlobalPostedMessages.h"

using namespace sigtest;

namespace {

struct ScheduleCase {
    const char* name;
    int64_t start;  // 0: the earliest safe time
    int loops, sourceStart, frames, gap, maxFrames;
};

// The reference: for wave-out frame time t, the counter value the schedule plays, or -1.
struct Reference {
    int64_t L;
    int64_t loops, loop, gap, budget, sourceStart;
    bool never;
    int valueAt(int64_t t) const {
        if (never || t < L) return -1;
        const int64_t period = loop + gap;
        const int64_t i = (t - L) / period;
        if (i >= loops) return -1;
        const int64_t d = (t - L) - i * period;
        const int64_t len = std::max<int64_t>(0, std::min(loop, budget - i * period));
        if (d >= len) return -1;
        return int((sourceStart + d) % 30000);
    }
};

Reference referenceOf(const ScheduleCase& c, int64_t earliest, int64_t echo) {
    Reference r{};
    const int64_t start = c.start == 0 ? earliest : c.start;
    r.never = c.start == -1 || c.start == INT64_MAX;
    r.L = std::max(start, earliest) - echo;
    r.loop = c.frames == 0 ? 2147483647 : c.frames;
    r.gap = c.gap;
    r.loops = c.loops == 0 ? 2147483647 : c.loops;
    const int64_t budget = c.loops == 0 ? 2147483647 : std::min<int64_t>(2147483647, r.loops * (r.loop + r.gap));
    r.budget = std::min<int64_t>(budget, c.maxFrames == 0 ? 2147483647 : c.maxFrames);
    r.sourceStart = c.sourceStart;
    return r;
}

const ScheduleCase kCases[] = {
    {"one loop of 100", 0, 1, 0, 100, 0, 0},
    {"three loops with gaps", 0, 3, 0, 1000, 500, 0},
    {"budget shortens loops", 0, 3, 0, 1000, 500, 2000},
    {"source start", 0, 2, 7000, 700, 300, 0},
    {"unlimited loops", 0, 0, 0, 333, 111, 0},
    {"unlimited length with gap", 0, 1, 0, 0, 100, 0},
    {"later start", 3000, 2, 0, 900, 0, 0},
    {"late start", 500, 1, 0, 800, 0, 0},
    {"never (-1)", -1, 1, 0, 100, 0, 0},
    {"never (INT64_MAX)", INT64_MAX, 1, 0, 100, 0, 0},
    {"budget below one loop", 0, 5, 0, 1000, 0, 250},
    {"many loops saturate", 0, 100000, 0, 441, 0, 0},
};

class ScheduleTable : public ::testing::TestWithParam<std::tuple<ScheduleCase, bool>> {};

TEST_P(ScheduleTable, OutputMatchesReferenceMix) {
    const ScheduleCase c = std::get<0>(GetParam());
    const bool fromCallback = std::get<1>(GetParam());
    FakeHost host;
    host.earliest = 1024;
    host.echoOffset = 256;
    OutputRig rig(4096, 256, 1024);
    rig.mixer.setMixFromCallback(fromCallback);
    auto* s = new CounterSignal(&rig.mixer);
    // A second, steady signal checks the sum and the gain of two.
    auto* steady = new ConstSignal(&rig.mixer, 2000, 1000);
    const bool ok = s->schedule(c.start, c.loops, c.sourceStart, c.frames, c.gap, c.maxFrames);
    EXPECT_EQ(ok, !(c.start != 0 && c.start != -1 && c.start != INT64_MAX && c.start < 1024)) << c.name;
    ASSERT_TRUE(rig.mixer.addSignal(s));
    ASSERT_TRUE(rig.mixer.addSignal(steady));
    const Reference ref = referenceOf(c, host.earliest, host.echoOffset);

    std::vector<uint32_t> out;
    for (int b = 0; b < 60; ++b) {
        if (!fromCallback) rig.mixer.mixAhead();
        rig.callback(&out);
    }
    // Mix ahead: the first write-ahead frames were mixed at frame time 0 like the rest.
    int mismatches = 0;
    for (size_t t = 0; t < out.size() && mismatches < 5; ++t) {
        const int v = ref.valueAt(int64_t(t));
        const int16_t l = int16_t(float((v < 0 ? 0 : v) + 2000) * 0.5f);
        const int16_t r = int16_t(float((v < 0 ? 0 : -v) + 1000) * 0.5f);
        if (out[t] != packFrame(l, r)) {
            ++mismatches;
            ADD_FAILURE() << c.name << (fromCallback ? " (callback)" : " (ahead)") << " frame " << t << ": got ("
                          << frameLeft(out[t]) << ", " << frameRight(out[t]) << ") expected (" << l << ", " << r << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduleTable, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& testInfo) {
                             std::string n = std::string(std::get<0>(testInfo.param).name) +
                                             (std::get<1>(testInfo.param) ? "_callback" : "_ahead");
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Schedule, LoopChangesSeekAndCountAndLateStartPosts) {
    FakeHost host;
    host.earliest = 10000;
    OutputRig rig(4096, 256, 1024);
    CounterSignal s(&rig.mixer);
    CcGlobal::handlePostedMessages();
    EXPECT_FALSE(s.schedule(9500, 3, 0, 1000, 500, 0));
    EXPECT_EQ(s.oSchedule.iLateFrames, 500);
    EXPECT_EQ(s.oSchedule.iiWaveOutLoopStartFrameTime, 10000);
    const int64_t L = 10000;
    for (int64_t t = L; t < L + 6000; ++t) s.dGetNext(t);
    EXPECT_EQ(s.seeks, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(s.oSchedule.iLoopsDone, 3);
    EXPECT_EQ(s.iGetFramesPlayed(), 3000);

    // Refused values leave the schedule playing as it was.
    const Schedule before = s.oSchedule;
    EXPECT_FALSE(s.schedule(0, 1, 0, -1, 0, 0));
    EXPECT_FALSE(s.schedule(0, 1, 0, 100, -5, 0));
    EXPECT_FALSE(s.schedule(0, -2, 0, 100, 0, 0));
    EXPECT_EQ(s.oSchedule.iiWaveOutLoopStartFrameTime, before.iiWaveOutLoopStartFrameTime);
    EXPECT_EQ(s.oSchedule.iLoopFramesToPlay, before.iLoopFramesToPlay);

    // An unscheduled signal is silent; elapsed frames with loop start 0 are 0.
    CounterSignal quiet(&rig.mixer);
    for (int64_t t : {int64_t(0), int64_t(1), int64_t(1) << 40}) EXPECT_EQ(quiet.dGetNext(t), 0u);
    quiet.oSchedule.iiWaveOutLoopStartFrameTime = 0;
    EXPECT_EQ(quiet.iiFramesEllapsed(), 0);

    // loops 100000 x 44100: the budget saturates.
    EXPECT_TRUE(s.schedule(0, 100000, 0, 44100, 0, 0));
    EXPECT_EQ(s.oSchedule.iFramesRemaining, 2147483647);
}

struct ArithmeticCase {
    std::vector<std::pair<int16_t, int16_t>> frames;
    float amplitude;
    int16_t left, right;
};

TEST(Mixer, ArithmeticTableTruncatesAndSaturates) {
    const ArithmeticCase cases[] = {
        {{{10000, -10000}}, 1.0f, 10000, -10000},
        {{{10000, -10000}, {10000, -10000}}, 1.0f, 10000, -10000},
        {{{1, -3}, {0, 0}}, 1.0f, 0, -1},
        {{{10000, -10000}, {10000, -10000}}, 0.5f, 5000, -5000},
        {{{30000, -30000}}, 4.0f, 32767, -32768},
        {{{32767, -32768}, {32767, -32768}}, 2.0f, 32767, -32768},
        {{}, 1.0f, 0, 0},
    };
    for (const auto& c : cases) {
        FakeHost host;
        OutputRig rig(1024, 256, 512);
        rig.mixer.setAmplitude(c.amplitude);
        for (auto f : c.frames) rig.mixer.addSignal(new ConstSignal(&rig.mixer, f.first, f.second));
        std::vector<uint32_t> out;
        rig.callback(&out);
        EXPECT_EQ(frameLeft(out[0]), c.left);
        EXPECT_EQ(frameRight(out[0]), c.right);
        EXPECT_EQ(out[0], out[255]);
    }
}

TEST(Mixer, CapacityOrderDuplicatesAndQueues) {
    FakeHost host;
    OutputRig rig(1024, 256, 512);
    SignalMixer& m = rig.mixer;
    ConstSignal* s[33];
    for (int i = 0; i < 33; ++i) s[i] = new ConstSignal(&m, int16_t(i), 0);
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(m.addSignal(s[i]));
    const float gain = m.fGainForCount;
    EXPECT_FALSE(m.addSignal(s[32]));
    EXPECT_FALSE(m.addSignal(nullptr));
    EXPECT_EQ(m.getNumberOfSignals(), 32);
    EXPECT_EQ(m.fGainForCount, gain);
    // Added twice: still once in the mix.
    EXPECT_TRUE(m.addSignal(s[3]));
    EXPECT_EQ(m.getNumberOfSignals(), 32);

    // Remove B from [A, B, C, D, ...]: order kept, gain of 31.
    EXPECT_TRUE(m.removeSignalFromArray(s[1]));
    EXPECT_EQ(m.poSignals[0], s[0]);
    EXPECT_EQ(m.poSignals[1], s[2]);
    EXPECT_FLOAT_EQ(m.fGainForCount, 1.0f / 31.0f);
    EXPECT_FALSE(m.removeSignalFromArray(s[1]));

    // 127 removals wait; the 128th is dropped.
    for (int i = 0; i < 128; ++i) m.scheduleForRemoval(s[32]);
    EXPECT_EQ(m.oRemovals.waiting(), 127);
    // A removal then an add in the same frame keeps the signal in the mix.
    m.scheduleForRemoval(s[5]);
    EXPECT_TRUE(m.addSignal(s[5]));
    rig.callback(nullptr);
    EXPECT_TRUE(m.isSignalActive(s[5]));
    EXPECT_EQ(m.getNumberOfSignals(), 31);
}

TEST(Mixer, DeletionsLeaveTheMixAndHappenOnTheMainThread) {
    cocos2d::MainThread::init();
    FakeHost host;
    OutputRig rig(1024, 256, 512);
    SignalMixer& m = rig.mixer;
    std::atomic<bool> goneA{false}, goneB{false};
    auto* a = new ConstSignal(&m, 100, 100);
    auto* b = new ConstSignal(&m, 200, 200);
    auto* c = new ConstSignal(&m, 300, 300);
    a->destroyedFlag = &goneA;
    b->destroyedFlag = &goneB;
    m.addSignal(a);
    m.addSignal(b);
    m.addSignal(c);
    // a: removal and deletion; b: deletion alone (still active), twice.
    m.scheduleForRemoval(a);
    m.scheduleForDeletion(a);
    m.scheduleForDeletion(b);
    m.scheduleForDeletion(b);
    // The pass runs on another thread: the deletions come back to this thread.
    std::thread audio([&] { rig.callback(nullptr); });
    audio.join();
    EXPECT_FALSE(goneA.load());
    EXPECT_FALSE(goneB.load());
    EXPECT_EQ(m.getNumberOfSignals(), 1);
    cocos2d::MainThread::drain();
    EXPECT_TRUE(goneA.load());
    EXPECT_TRUE(goneB.load());
    EXPECT_EQ(m.registeredSignalCount(), 1);
    // A deletion request whose signal went before the pass deletes nothing more.
    auto* d = new ConstSignal(&m, 400, 400);
    m.scheduleForDeletion(d);
    ASSERT_TRUE(m.deleteSignalNow(d));
    const int deleted = host.deletions.load();
    rig.callback(nullptr);
    cocos2d::MainThread::drain();
    EXPECT_EQ(host.deletions.load(), deleted);
    EXPECT_EQ(m.registeredSignalCount(), 1);
    EXPECT_TRUE(m.ownsSignal(c));

    // A pass of 0 frames still carries out requests and counts.
    const int passes = m.iMixPasses.load();
    m.scheduleForRemoval(c);
    m.mixFrames(0, 0, nullptr);
    EXPECT_EQ(m.iMixPasses.load(), passes + 1);
    EXPECT_EQ(m.getNumberOfSignals(), 0);
}

// A signal that is always made at the same address: one at a time, in a static slot.
struct SameAddressSignal : ConstSignal {
    using ConstSignal::ConstSignal;
    static void* operator new(size_t size) {
        EXPECT_LE(size, sizeof(storage));
        return storage;
    }
    static void operator delete(void*) {}
    alignas(std::max_align_t) static unsigned char storage[512];
};
alignas(std::max_align_t) unsigned char SameAddressSignal::storage[512];

// Requests and hand-backs name signals, not addresses: a deletion request or a hand-back whose
// signal went meanwhile (deleted by an owner that does not tell the mixer, or by a clear)
// reaches no signal made later at the same address.
TEST(Mixer, RequestsAndHandBacksReachNoSignalMadeAtAGoneSignalsAddress) {
    cocos2d::MainThread::init();
    FakeHost host;
    OutputRig rig(1024, 256, 512);
    SignalMixer& m = rig.mixer;
    for (bool byClear : {false, true}) {
        SCOPED_TRACE(byClear ? "handed back, then cleared" : "queued, then deleted by a plain delete");
        SignalBase* gone = new SameAddressSignal(&m, 1, 1);
        m.scheduleForDeletion(gone);
        if (byClear) {
            m.addSignal(gone);
            std::thread audio([&] { rig.callback(nullptr); });  // hands it back, posts the task
            audio.join();
            ASSERT_TRUE(m.clearSignals());
        } else {
            delete gone;
        }
        SignalBase* next = new SameAddressSignal(&m, 5, 5);
        ASSERT_EQ(next, gone);
        ASSERT_TRUE(m.addSignal(next));
        std::thread audio([&] { rig.callback(nullptr); });
        audio.join();
        cocos2d::MainThread::drain();
        EXPECT_TRUE(m.ownsSignal(next));
        EXPECT_TRUE(m.isSignalActive(next));
        ASSERT_TRUE(m.deleteSignalNow(next));
    }
}

TEST(Mixer, ClearWithoutPassesDeletesEverySignal) {
    FakeHost host;
    OutputRig rig(1024, 256, 512);
    std::vector<ConstSignal*> all;
    for (int i = 0; i < 5; ++i) all.push_back(new ConstSignal(&rig.mixer, 1, 1));
    rig.mixer.addSignal(all[0]);
    rig.mixer.addSignal(all[3]);
    rig.mixer.scheduleForDeletion(all[1]);
    EXPECT_TRUE(rig.mixer.clearSignals());  // no output is running: carried out at once
    EXPECT_EQ(rig.mixer.getNumberOfSignals(), 0);
    EXPECT_EQ(rig.mixer.registeredSignalCount(), 0);
    EXPECT_EQ(host.deletions.load(), 5);
    EXPECT_FALSE(rig.mixer.yClearAllRequested.load());
    rig.callback(nullptr);  // nothing left to touch
}

// A clear deletes the signals that were there when it was asked for, and leaves nothing for a
// later pass or main-thread task: passes that run on the audio thread while the clear deletes
// (here from the destructor of one of the signals, as a slow media close lets them) and the
// tasks they post reach no signal made after the clear, which lives and plays.
TEST(Mixer, ClearDeletesOnlyTheSignalsThereWhenAsked) {
    cocos2d::MainThread::init();
    FakeHost host;
    OutputRig rig(1024, 256, 512);
    struct PassesWhileDeleted : ConstSignal {
        PassesWhileDeleted(SignalMixer* m, OutputRig* r) : ConstSignal(m, 7, 7), rig(r) {}
        ~PassesWhileDeleted() override {
            std::thread audio([this] {
                for (int i = 0; i < 3; ++i) rig->callback(nullptr);
            });
            audio.join();
        }
        OutputRig* rig;
    };
    for (int i = 0; i < 4; ++i) {
        auto* s = new ConstSignal(&rig.mixer, 1, 1);
        if (i < 2) rig.mixer.addSignal(s);
    }
    rig.mixer.addSignal(new PassesWhileDeleted(&rig.mixer, &rig));
    rig.mixer.scheduleForDeletion(rig.mixer.poSignals[0]);
    ASSERT_TRUE(rig.mixer.clearSignals());
    EXPECT_EQ(rig.mixer.registeredSignalCount(), 0);
    EXPECT_EQ(host.deletions.load(), 5);
    EXPECT_EQ(rig.mixer.getNumberOfSignals(), 0);

    auto* after = new ConstSignal(&rig.mixer, 1000, -1000);
    ASSERT_TRUE(rig.mixer.addSignal(after));
    cocos2d::MainThread::drain();  // what the passes posted
    ASSERT_TRUE(rig.mixer.ownsSignal(after));
    ASSERT_TRUE(rig.mixer.isSignalActive(after));
    std::vector<uint32_t> out;
    std::thread audio([&] { rig.callback(&out); });
    audio.join();
    cocos2d::MainThread::drain();
    EXPECT_EQ(out.front(), packFrame(1000, -1000));
    EXPECT_EQ(out.back(), packFrame(1000, -1000));
    EXPECT_TRUE(rig.mixer.ownsSignal(after));
    EXPECT_EQ(host.deletions.load(), 5);
    EXPECT_FALSE(rig.mixer.yClearAllRequested.load());
}

TEST(Mixer, MixAheadKeepsWriteAheadAndNeverReplaysStaleAudio) {
    FakeHost host;
    OutputRig rig(4096, 256, 1024);
    rig.mixer.setMixFromCallback(false);
    auto* s = new ConstSignal(&rig.mixer, 1000, -1000);
    rig.mixer.addSignal(s);
    EXPECT_EQ(rig.mixer.mixAheadFrames(), 1024);
    EXPECT_EQ(rig.ring.iiFreeFrame.load(), 1024);
    std::vector<uint32_t> out;
    rig.callback(&out);
    EXPECT_EQ(rig.mixer.mixAheadFrames(), 256);
    // Steady play over several ring lengths.
    for (int b = 0; b < 60; ++b) {
        rig.mixer.mixAhead();
        rig.callback(&out);
    }
    // The mixer stops for 12 blocks (3072 frames): 768 were still mixed ahead, the rest plays
    // silence.
    out.clear();
    for (int b = 0; b < 12; ++b) rig.callback(&out);
    const uint32_t tone = packFrame(500 * 2, -500 * 2);
    for (int i = 0; i < 3072; ++i) ASSERT_EQ(out[size_t(i)], i < 768 ? tone : 0u) << "frame " << i;
    // It catches up from the playing position.
    out.clear();
    rig.mixer.mixAhead();
    EXPECT_EQ(rig.ring.iiFreeFrame.load(), rig.ring.iiToProcessFrame.load() + 1024);
    rig.callback(&out);
    EXPECT_EQ(out[0], tone);
    // In mix-from-callback mode mixAhead leaves the ring alone.
    rig.mixer.setMixFromCallback(true);
    EXPECT_EQ(rig.mixer.mixAheadFrames(), 0);
}

// The ring is the record of what played, in both modes: after steady play, and in mix-ahead mode
// after the mixer stalled and caught up (the frames it did not reach played, and read, as
// silence), every frame of the last ring length (less the frames mixed ahead) holds what the
// callback sent for it.
TEST(Mixer, TheRingRecordsWhatPlayedInBothModes) {
    for (bool fromCallback : {true, false}) {
        SCOPED_TRACE(fromCallback ? "mix from callback" : "mix ahead");
        FakeHost host;
        OutputRig rig(4096, 256, 1024);
        rig.mixer.setMixFromCallback(fromCallback);
        auto* s = new CounterSignal(&rig.mixer);  // a different frame at every frame time
        ASSERT_TRUE(s->schedule(0, 0, 0, 0, 0, 0));
        rig.mixer.addSignal(s);
        std::vector<uint32_t> out;  // indexed by wave-out frame time
        auto play = [&](int blocks, bool mixing) {
            for (int b = 0; b < blocks; ++b) {
                if (!fromCallback && mixing) rig.mixer.mixAhead();
                rig.callback(&out);
            }
        };
        auto expectRingHoldsWhatPlayed = [&](const char* when) {
            const int64_t frames = rig.ring.iSampleFrames;
            const int64_t played = rig.ring.iiToProcessFrame.load();
            ASSERT_EQ(int64_t(out.size()), played);
            const int64_t back = fromCallback ? frames : frames - 1024;
            for (int64_t t = played - back; t < played; ++t) {
                uint32_t v;
                std::memcpy(&v, rig.ring.pbStart + (t % frames) * 4, 4);
                ASSERT_EQ(v, out[size_t(t)]) << when << ": frame time " << t;
            }
        };
        play(40, true);  // ten ring lengths
        expectRingHoldsWhatPlayed("steady play");
        if (fromCallback) continue;
        // The processing side stalls for 12 blocks: 768 frames were still mixed ahead, the rest
        // plays silence; the next pass records it and mixes on from the playing position.
        const size_t stall = out.size();
        play(12, false);
        EXPECT_NE(out[stall + 767], 0u);
        EXPECT_EQ(out[stall + 768], 0u);
        EXPECT_EQ(out.back(), 0u);
        rig.mixer.mixAhead();
        expectRingHoldsWhatPlayed("after the stall");
        play(4, true);
        expectRingHoldsWhatPlayed("caught up");
    }
}

// Mixing ahead on one thread while the callback plays on another, with the mixer falling behind
// again and again (run under TSan): blocks that begin while a pass mixes claim the frames it has
// not published, and whatever the interleaving, the ring ends up holding exactly what played.
TEST(MixerThreads, RingRecordsWhatPlayedWhileTheMixerFallsBehind) {
    FakeHost host;
    OutputRig rig(8192, 64, 512);
    rig.mixer.setMixFromCallback(false);
    auto* s = new CounterSignal(&rig.mixer);
    ASSERT_TRUE(s->schedule(0, 0, 0, 0, 0, 0));
    rig.mixer.addSignal(s);
    std::vector<uint32_t> out;
    std::atomic<bool> done{false};
    std::thread mixing([&] {
        for (int i = 0; !done.load(); ++i) {
            rig.mixer.mixAhead();
            std::this_thread::sleep_for(std::chrono::microseconds(i % 7 == 0 ? 3000 : 100));
        }
    });
    std::thread callback([&] {
        for (int b = 0; b < 600; ++b) {
            rig.callback(&out);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    callback.join();
    done = true;
    mixing.join();
    rig.mixer.mixAhead();  // records the last blocks' silence
    const int64_t frames = rig.ring.iSampleFrames;
    const int64_t played = rig.ring.iiToProcessFrame.load();
    ASSERT_EQ(int64_t(out.size()), played);
    int silent = 0;
    for (int64_t t = played - (frames - 512); t < played; ++t) {
        uint32_t v;
        std::memcpy(&v, rig.ring.pbStart + (t % frames) * 4, 4);
        ASSERT_EQ(v, out[size_t(t)]) << "frame time " << t;
        silent += v == 0;
    }
    EXPECT_GT(silent, 0) << "the mixer never fell behind";
    rig.mixer.clearSignals();
}

// The mix by runs of frames against a straightforward reference mix: the same signals, made
// twice, one set mixed by the mixer and the other asked frame by frame for dGetNext and summed
// by the test. Over a table of signal counts, kinds, gains and schedules whose loop changes,
// buffer ends and starts fall inside blocks, the two agree bit for bit.
struct MixSpec {
    enum Kind { kStereo, kMono, kSine, kSharesPrevious } kind;
    int frames;  // buffer length (sines: frames per loop)
    float amplitude;
    int64_t startOffset;  // after the earliest safe time
    int loops, sourceStart, framesToPlay, gap, maxFrames;
};
struct MixCase {
    const char* name;
    float mixAmplitude;
    std::vector<MixSpec> signals;
};

std::vector<MixCase> mixCases() {
    std::vector<MixCase> cases;
    cases.push_back({"one stereo buffer", 1.0f, {{MixSpec::kStereo, 3000, 1.0f, 0, 1, 0, 0, 0, 0}}});
    cases.push_back({"mono and stereo, loops with gaps, late start",
                     1.0f,
                     {{MixSpec::kMono, 700, 0.7f, 300, 4, 11, 0, 90, 0},
                      {MixSpec::kStereo, 1100, 1.0f, 1, 3, 0, 1500, 37, 0},
                      {MixSpec::kSine, 2000, 0.8f, 129, 2, 0, 2000, 333, 0}}});
    MixCase many{"32 signals, gains that saturate", 1.0f, {}};
    for (int i = 0; i < 32; ++i) {
        const MixSpec::Kind kind = i % 5 == 4 ? MixSpec::kSine : i % 2 ? MixSpec::kMono : MixSpec::kStereo;
        many.signals.push_back({kind, 300 + 37 * i, 0.3f + 0.2f * float(i % 15), int64_t(17 * i), 2 + i % 4, i * 5,
                                i % 3 == 0 ? 0 : 350 + 41 * i, 13 * (i % 7), i % 6 == 5 ? 2222 : 0});
    }
    cases.push_back(many);
    cases.push_back({"mix amplitude 2.5",
                     2.5f,
                     {{MixSpec::kStereo, 5000, 1.0f, 0, 1, 0, 0, 0, 0},
                      {MixSpec::kMono, 900, 1.3f, 50, 0, 0, 600, 20, 0},
                      {MixSpec::kSine, 4000, 1.0f, 0, 1, 0, 4000, 0, 0}}});
    cases.push_back({"two signals share one buffer",
                     1.0f,
                     {{MixSpec::kStereo, 2500, 1.0f, 0, 2, 0, 0, 100, 0},
                      {MixSpec::kSharesPrevious, 0, 0.6f, 0, 2, 0, 0, 100, 0},
                      {MixSpec::kMono, 800, 1.0f, 0, 0, 0, 0, 0, 0}}});
    return cases;
}

class MixEquivalence : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixEquivalence, RunsMixLikeTheFrameByFrameReference) {
    const MixCase& c = GetParam();
    FakeHost host;
    host.earliest = 512;
    OutputRig rig(4096, 256, 1024);
    OutputRig reference(4096, 256, 1024);
    std::vector<std::unique_ptr<SamplesBuffer>> buffers;
    std::vector<SignalBase*> referenceSignals;
    auto make = [&](OutputRig& r, const MixSpec& spec, SignalBase* previous) -> SignalBase* {
        SignalBase* sig = nullptr;
        if (spec.kind == MixSpec::kSine) {
            auto* sine = new SineSignal(&r.mixer);
            sine->setForMidiNote(60.0f + float(spec.frames % 24));
            sig = sine;
        } else if (spec.kind == MixSpec::kSharesPrevious) {
            sig = new SamplesBufferSignal(&r.mixer, static_cast<SamplesBufferSignal*>(previous)->poSamples, 0.0f);
        } else {
            auto b = std::make_unique<SamplesBuffer>(spec.frames, spec.kind == MixSpec::kStereo, 44100, 0);
            int16_t* p = b->samplesStart();
            for (int i = 0; i < b->iSampleFrames * b->iChannels; ++i)
                p[i] = int16_t((i * 7919 + spec.frames) % 60001 - 30000);
            sig = new SamplesBufferSignal(&r.mixer, b.get(), 0.0f);
            buffers.push_back(std::move(b));
        }
        sig->setAmplitude(spec.amplitude);
        EXPECT_TRUE(sig->schedule(host.earliest + spec.startOffset, spec.loops, spec.sourceStart, spec.framesToPlay,
                                  spec.gap, spec.maxFrames));
        EXPECT_TRUE(r.mixer.addSignal(sig));
        return sig;
    };
    SignalBase* previous = nullptr;
    SignalBase* previousReference = nullptr;
    for (const MixSpec& spec : c.signals) {
        previous = make(rig, spec, previous);
        previousReference = make(reference, spec, previousReference);
        referenceSignals.push_back(previousReference);
    }
    rig.mixer.setAmplitude(c.mixAmplitude);
    reference.mixer.setAmplitude(c.mixAmplitude);
    const float g = reference.mixer.fGainForCount;
    std::vector<uint32_t> out;
    for (int b = 0; b < 40; ++b) rig.callback(&out);
    int mismatches = 0;
    for (int64_t t = 0; t < int64_t(out.size()) && mismatches < 5; ++t) {
        int32_t left = 0, right = 0;
        for (SignalBase* sig : referenceSignals) {
            const uint32_t v = sig->dGetNext(t);
            left += frameLeft(v);
            right += frameRight(v);
        }
        const uint32_t expected = packFrame(saturateToSample(float(left) * g), saturateToSample(float(right) * g));
        if (out[size_t(t)] != expected) {
            ++mismatches;
            ADD_FAILURE() << c.name << ": frame " << t << " got (" << frameLeft(out[size_t(t)]) << ", "
                          << frameRight(out[size_t(t)]) << ") expected (" << frameLeft(expected) << ", "
                          << frameRight(expected) << ")";
        }
    }
    rig.mixer.clearSignals();
}

INSTANTIATE_TEST_SUITE_P(Table, MixEquivalence, ::testing::ValuesIn(mixCases()), [](const auto& testInfo) {
    std::string n = testInfo.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Concurrent mixing against add, schedule, remove and delete from the main thread (run under
// TSan), and two mixing threads at once: one mixes, the other is refused.
TEST(MixerThreads, AddRemoveDeleteWhileMixing) {
    cocos2d::MainThread::init();
    FakeHost host;
    OutputRig rig(8192, 256, 2048);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) rig.callback(nullptr);
    });
    for (int i = 0; i < 300; ++i) {
        auto* s = new CounterSignal(&rig.mixer);
        s->schedule(0, 2, 0, 300, 10, 0);
        rig.mixer.addSignal(s);
        if (i % 3 == 0) rig.mixer.removeSignal(s);
        if (i % 2 == 0) rig.mixer.scheduleForDeletion(s);
        if (i % 5 == 0) rig.mixer.removeSignalSynchronously(s);
        s->setAmplitude(0.5f);
        rig.mixer.setAmplitude(0.8f);
        cocos2d::MainThread::drain();
        if (i % 50 == 49) rig.mixer.clearSignals();
    }
    stop = true;
    audio.join();
    cocos2d::MainThread::drain();
    rig.mixer.clearSignals();
    EXPECT_EQ(rig.mixer.registeredSignalCount(), 0);

    // Two mixing-ahead threads: every refused pass is counted and posted.
    rig.mixer.setMixFromCallback(false);
    rig.mixer.addSignal(new ConstSignal(&rig.mixer, 10, 10));
    std::thread t1([&] {
        for (int i = 0; i < 2000; ++i) rig.mixer.mixAhead();
    });
    std::thread t2([&] {
        for (int i = 0; i < 2000; ++i) rig.mixer.mixAhead();
    });
    t1.join();
    t2.join();
    EXPECT_EQ(rig.ring.iiFreeFrame.load(), rig.ring.iiToProcessFrame.load() + 2048);
    rig.mixer.clearSignals();
    CcGlobal::handlePostedMessages();
}

}  // namespace
