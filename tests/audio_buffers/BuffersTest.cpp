// Rings, guard copies, frame totals, levels, searches and exports of the sample buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/analysis/Levels.h"
#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/analysis/Onset.h"
#include "audio/analysis/SegmentKernels.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/files/SampleText.h"
#include "engine/CCBase64.h"
#include "engine/CCLog.h"

namespace {

// Installs a log sink that points at this object, so it has to be created before the call under
// test and stay in scope until the log has been checked. The destructor sets an empty sink and
// does not bring back an earlier one.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        cocos2d::setLogSink([this](const char* text) { lines.emplace_back(text ? text : ""); });
    }
    ~LogCapture() { cocos2d::setLogSink({}); }
    // Substring search, so the caller need not know what else the logger puts on the line.
    bool contains(const std::string& s) const {
        for (const auto& l : lines)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
};

// Element i holds i + offset, so a misplaced sample shows by its value. The cast to 16 bits needs
// n + offset - 1 to stay at or below 32767; the largest ramp here is 3400 elements from 5000 and
// ends at 8399.
std::vector<int16_t> ramp(int n, int offset = 1) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t(i + offset);
    return v;
}

// Counts single samples from the ring start and does not wrap, unlike SamplesBuffer::at, which
// takes a frame time.
int16_t* at(SamplesBuffer& b, int element) { return b.samplesStart() + element; }

}  // namespace

TEST(SamplesBufferLayout, AlignmentAndGuardsInsideAllocation) {
    SamplesBuffer b(220512, false, 44100, 4959);
    ASSERT_TRUE(b.yInitialised);
    // 220512 mono frames of two bytes each. The pre-guard of 4959 samples takes the 9918 bytes
    // checked below, and the post-guard takes 32 bytes after pbEnd.
    EXPECT_EQ(b.iBytes, 441024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.pbStart) % 32, 0u);
    EXPECT_GE(b.pbStart - 9918, b.pbMemory);
    EXPECT_LE(b.pbEnd + 32, b.pbMemory + b.iAllocatedBytes);
    EXPECT_EQ(b.iSampleFrames, 220512);
    SamplesBuffer s(1000, true, 48000, 0);
    // iFrames counts single samples and iSampleFrames counts stereo pairs: 1000 pairs give 2000
    // samples at 4 bytes a pair.
    EXPECT_EQ(s.iFrames, 2000);
    EXPECT_EQ(s.iBytesPerSampleFrame, 4);
    EXPECT_EQ(s.iSampleFrames, 1000);
    EXPECT_EQ(s.iPostGuardFramesInUse, 16);  // always there for the kernels
    // No alignment: the whole pre-guard still lies in front of the ring (odd element counts).
    Buffer c(101, 2, 0, 7, 3);
    // Seven guard elements of two bytes make the 14 bytes that must fit between the allocation
    // start and the ring.
    EXPECT_GE(c.pbStart - 14, c.pbMemory);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.pbStart) % 4, 0u);
}

TEST(SamplesBufferLayout, SecondInitIgnoredAndResizeInsideAllocation) {
    SamplesBuffer b(1000, false, 44100, 0);
    // A second init reports success but leaves the size alone, so the return value does not tell
    // whether the requested size was applied.
    EXPECT_TRUE(b.initMemory(10, 2));
    EXPECT_EQ(b.iFrames, 1000);
    EXPECT_TRUE(b.resizeFrames(500));
    // The distance is in bytes: 500 mono samples take 1000. Growing back to 1000 frames works
    // because the allocation is kept; 1100 frames and zero frames are refused.
    EXPECT_EQ(b.pbEnd - b.pbStart, 1000);
    EXPECT_TRUE(b.resizeFrames(1000));
    EXPECT_FALSE(b.resizeFrames(1100));
    EXPECT_FALSE(b.resizeFrames(0));
}

// One frame at a time, round the ring three times and on: the guards follow every write.
TEST(SamplesBufferGuards, FrameByFrameWritesKeepGuardsCurrent) {
    SamplesBuffer b(64, false, 8000, 8);
    b.clear();
    // 197 writes: three full laps and five frames. A slot gains 448 from one lap to the next (64 *
    // 7), so a value left from the lap before would fail the check.
    for (int i = 0; i < 64 * 3 + 5; ++i) {
        const int16_t v = int16_t(i * 7 - 300);
        b.writeFramesAt(i, &v, 1);
        ASSERT_EQ(*b.at(i), v) << i;
        // The first 16 samples are mirrored behind the ring's end. The clear before the loop makes
        // this hold even while most of the ring is still unwritten.
        ASSERT_EQ(0, std::memcmp(b.pbEnd, b.pbStart, 32)) << i;
    }
    // The pre-guard of 8 samples (16 bytes) mirrors the ring's last 8. Here the last write went to
    // index 4, so the copy must have survived from the end of the lap before.
    EXPECT_EQ(0, std::memcmp(b.pbStart - 16, b.pbEnd - 16, 16));
}

// The unprocessed frames of one ring go to the same frame times of another, across the ends of
// both; the source's counters stay and the destination's free counter follows.
TEST(SamplesBufferFrames, UnprocessedFramesMoveAtTheirFrameTimes) {
    // The sizes differ, so one frame time has different indices in the two rings: frame 55 is
    // index 5 in src and 55 in dst. Frame t carries the value t + 1, which is why frame 30 must
    // read 31.
    SamplesBuffer src(50, false, 8000, 0), dst(80, false, 8000, 0);
    std::vector<int16_t> data = ramp(60);
    src.writeFramesAt(0, data.data(), 40);
    src.writeFramesAt(40, data.data() + 40, 20);  // wraps after 10
    // The counters are set by hand because the test places its data by frame time. Frames 30 to 59
    // are then unprocessed, 30 in all, and lie in src at indices 30 to 49 and 0 to 9.
    src.iiFreeFrame.store(60);
    src.iiToProcessFrame.store(30);
    EXPECT_EQ(dst.writeUnprocessedFrom(src), 30);
    EXPECT_EQ(src.iiToProcessFrame.load(), 30);
    EXPECT_EQ(dst.iiFreeFrame.load(), 60);
    EXPECT_EQ(*dst.at(30), 31);
    EXPECT_EQ(*dst.at(59), 60);
    SamplesBuffer stereo(50, true, 8000, 0), mono(50, false, 8000, 0);
    const int16_t frames[6] = {1, -1, 2, -2, 3, -3};
    stereo.writeFramesAt(48, frames, 3);  // wraps after 2
    // Frames 48 and 49 lie at the end of both rings and frame 50 at index 0, so the move wraps
    // while it goes from stereo to mono.
    stereo.iiFreeFrame.store(51);
    stereo.iiToProcessFrame.store(48);
    EXPECT_EQ(mono.writeUnprocessedFrom(stereo), 3);
    EXPECT_EQ(*mono.at(48), 1);  // a mono ring takes the left channel
    EXPECT_EQ(*mono.at(50), 3);
}

TEST(SamplesBufferFrames, WrapAndTimeHelpers) {
    SamplesBuffer b(441, true, 44100, 0);
    EXPECT_EQ(b.wrap(441), 0);
    // A negative time folds into the ring too, where a plain remainder would give -1.
    EXPECT_EQ(b.wrap(-1), 440);
    EXPECT_EQ(b.wrap(441 * 3 + 5), 5);
    EXPECT_EQ(b.iFramesFromMilliseconds(10.0f), 441);
    EXPECT_EQ(b.iBytesFromMilliseconds(10.0f), 441 * 4);
    // The pointer is changed in place. From the ring start, one step back lands on the last stereo
    // frame, two samples before the end.
    int16_t* p = b.samplesStart();
    b.stepBackOneFrame(p);
    EXPECT_EQ(p, b.samplesEnd() - 2);
}

TEST(SamplesBufferLevels, RmsTable) {
    LogCapture log;
    SamplesBuffer stereo(1000, true, 44100, 0);
    for (int i = 0; i < 1000; ++i) {
        stereo.samplesStart()[2 * i] = int16_t(100);
        stereo.samplesStart()[2 * i + 1] = int16_t(-300);
    }
    // The samples were stored straight through the pointer, past writeFramesAt, so the post-guard
    // has to be brought up to date by hand before the kernels read the ring.
    stereo.copyPostGuard();
    // A count of 0 still gives a level. It is taken over both channels: sqrt((10000 + 90000) / 2),
    // about 223.6.
    EXPECT_NEAR(ringRms(stereo, 0, 0), std::sqrt((100.0 * 100 + 300.0 * 300) / 2), 1e-9);
    // One frame more than the ring holds is refused with -1 and a log line. The logged number
    // counts samples, 1001 * 2 = 2002.
    EXPECT_EQ(ringRms(stereo, 0, 1001), -1.0);
    EXPECT_TRUE(log.contains("Illegal iSamplesToSum in computeRMS: 2002"));

    SamplesBuffer mono(1001, false, 44100, 0);
    std::vector<int16_t> v(1001);
    for (int i = 0; i < 1001; ++i) v[size_t(i)] = int16_t((i * 37) % 2001 - 1000);
    mono.writeFramesAt(0, v.data(), 1001);
    // The cases start inside, at the end of and outside the ring: {990, 30} takes 11 samples up to
    // the end and 19 from the start, frame -5 is index 996, -3001 is index 2 and 5005 is index 0.
    struct Case {
        int64_t frame;
        int frames;
    } cases[] = {{0, 1}, {0, 7}, {3, 441}, {990, 30}, {1000, 1001}, {-5, 20}, {-1001 * 3 + 2, 17}, {5005, 100}};
    for (auto c : cases) {
        double sum = 0;
        for (int i = 0; i < c.frames; ++i) {
            // The remainder is taken twice because it keeps the sign of a negative frame in C++:
            // -5 % 1001 is -5, and adding 1001 gives 996.
            int64_t idx = ((c.frame + i) % 1001 + 1001) % 1001;
            sum += double(v[size_t(idx)]) * v[size_t(idx)];
        }
        EXPECT_NEAR(ringRms(mono, c.frame, c.frames), std::sqrt(sum / c.frames), 1e-6) << c.frame << " " << c.frames;
    }
}

TEST(SamplesBufferGain, SaturatesInsteadOfWrapping) {
    SamplesBuffer b(8, false, 44100, 4);
    const int16_t in[8] = {20000, -20000, 100, -100, 16383, -16384, 0, 32767};
    // 40000 is held at 32767 and -40000 at -32768. Negative products inside the range land one
    // step nearer zero, as adding a half and then truncating gives: -200 + 0.5 becomes -199.
    const int16_t expect[8] = {32767, -32768, 200, -199, 32766, -32767, 0, 32767};
    b.writeFramesAt(0, in, 8);
    EXPECT_TRUE(applyGain(b, 2.0f));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.samplesStart()[i], expect[i]) << i;
    // The gain must refresh the guard as well. Only 16 bytes are compared because this ring is
    // just 8 samples long.
    EXPECT_EQ(0, std::memcmp(b.pbEnd, b.pbStart, 16));
    // A gain that is not a number is refused before a sample changes: element 2 keeps the 200 from
    // the first call.
    EXPECT_FALSE(applyGain(b, std::nanf("")));
    EXPECT_EQ(b.samplesStart()[2], 200);
}

TEST(SamplesBufferLoudness, FactorIsOneWhenUnmeasurable) {
    SamplesBuffer shortBuffer(2000, false, 44100, 0);  // less than one 50 ms block
    // 50 ms at 44100 Hz are 2205 frames, so 2000 do not fill a block. -24601 is the marker for
    // that and must not be turned into a factor as if it were decibels.
    EXPECT_EQ(trackGainDb(shortBuffer.span()), -24601.0);
    EXPECT_EQ(loudnessNormalisationFactor(shortBuffer.span(), 20.0), 1.0f);
    SamplesBuffer oddRate(44100, false, 37800, 0);
    EXPECT_EQ(loudnessNormalisationFactor(oddRate.span(), 20.0), 1.0f);
    // Having nothing to measure is not a failure: the call still reports success.
    EXPECT_TRUE(normaliseLoudness(shortBuffer));
}

TEST(SamplesBufferSearch, OnsetTable) {
    SamplesBuffer silence(88200, false, 44100, 0);
    silence.clear();
    EXPECT_EQ(findOnsetFrame(silence.span(), 0.01f, 0, 88200), -1);

    SamplesBuffer burst(88200, false, 44100, 0);
    burst.clear();
    for (int i = 44100; i < 88200; ++i) burst.samplesStart()[i] = int16_t(10000 * std::sin(i * 0.1));
    int onset = findOnsetFrame(burst.span(), 0.05f, 0, 88200);
    // The onset is given at the centre of a window of 441 frames. The window that first reaches
    // far enough into the burst is centred before it, so the result is early, by less than one
    // window length.
    EXPECT_LT(onset, 44100);
    EXPECT_GT(onset, 44100 - 441);
    EXPECT_EQ(findOnsetFrame(burst.span(), 0.05f, 0, 44000), -1);  // the end bounds the search

    SamplesBuffer loudAtStart(8820, true, 44100, 0);
    // Only the left channel is loud; the right one stays at zero.
    for (int i = 0; i < 8820 * 2; ++i) loudAtStart.samplesStart()[i] = int16_t(i % 2 ? 0 : 20000);
    // Loud from the first frame: the first full window, at its centre.
    EXPECT_EQ(findOnsetFrame(loudAtStart.span(), 0.1f, 0, 8820), 441 - 220);
}

TEST(SamplesBufferSearch, ZeroCrossingBackwards) {
    SamplesBuffer b(1000, false, 10000, 0);  // limit 100 steps per phase
    for (int i = 0; i < 1000; ++i) b.samplesStart()[i] = int16_t(i % 50 < 25 ? -100 : 100);  // rises at 25, 75, ...
    const int16_t* p = b.findZeroCrossingBackwards(at(b, 160));                              // inside a negative run
    // The search walks back over the negative run to the positive one (125 to 149), then on to the
    // next negative sample. It returns 124, the last sample before the rise, not 125.
    EXPECT_EQ(p, at(b, 124));
    p = b.findZeroCrossingBackwards(at(b, 80));  // inside a positive run
    // A start in a positive run needs only the second phase: back from 80 through 75 to 74.
    EXPECT_EQ(p, at(b, 74));
    p = b.findZeroCrossingBackwards(at(b, 10));  // wraps back past the start
    // Past index 0 the walk goes on at 999, through the positive run 975 to 999, and ends at 974.
    EXPECT_EQ(p, at(b, 974));
    SamplesBuffer flat(1000, false, 10000, 0);
    flat.clear();
    EXPECT_EQ(flat.findZeroCrossingBackwards(at(flat, 500)), at(flat, 500));  // limit reached
    EXPECT_EQ(flat.findZeroCrossingBackwards(nullptr), nullptr);
}

TEST(SamplesBufferExport, Base64BytesAndStereoLeft) {
    SamplesBuffer mono(4, false, 8000, 0);
    // A sample becomes one signed byte by dividing by 256 towards zero, so -1 gives 0, where an
    // arithmetic shift would give -1. 255 also gives 0, and -256 gives -1.
    const int16_t m[4] = {-1, 255, 256, -256};
    mono.writeFramesAt(0, m, 4);
    std::string text = signedCharBase64Mono(mono.span());
    unsigned char* decoded = nullptr;
    int n = cocos2d::base64Decode(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()), &decoded);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(int8_t(decoded[0]), 0);
    EXPECT_EQ(int8_t(decoded[1]), 0);
    EXPECT_EQ(int8_t(decoded[2]), 1);
    EXPECT_EQ(int8_t(decoded[3]), -1);
    // The decoder allocates the output, and the caller releases it with free.
    free(decoded);

    SamplesBuffer stereo(3, true, 8000, 0);
    // The right-channel values would decode to -128, 0 and 0, so taking the wrong channel could
    // not pass for the left one's 2, -2 and 127.
    const int16_t s[6] = {512, -32768, -512, 0, 32767, 7};
    stereo.writeFramesAt(0, s, 3);
    text = signedCharBase64Mono(stereo.span());
    n = cocos2d::base64Decode(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()), &decoded);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(int8_t(decoded[0]), 2);
    EXPECT_EQ(int8_t(decoded[1]), -2);
    EXPECT_EQ(int8_t(decoded[2]), 127);
    free(decoded);
}

TEST(SamplesBufferCopy, FramesOutWithWrap) {
    SamplesBuffer mono(4, false, 8000, 0);
    const int16_t m[4] = {1, 2, 3, 4};
    mono.writeFramesAt(0, m, 4);
    int16_t out[12] = {};
    // With the flag set, a mono sample is written twice to make a stereo frame. Starting at frame
    // 2 of 4, the copy wraps after two frames.
    copyFramesOut(mono.span(), 2, out, true, 4);
    const int16_t expect[8] = {3, 3, 4, 4, 1, 1, 2, 2};
    EXPECT_EQ(0, std::memcmp(out, expect, sizeof expect));
    // Without the flag the samples stay mono: frame 3, then frames 0 and 1.
    copyFramesOut(mono.span(), 3, out, false, 3);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 2);
}

// Frame times map onto the ring by wrap, in both directions and far from zero.
TEST(SamplesBufferFrames, FrameTimesWrapOntoTheRing) {
    SamplesBuffer mono(100, false, 8000, 0), stereo(100, true, 8000, 0);
    // 2^40 is beyond 32 bits, so cutting a frame time down to int anywhere would show. It ends in
    // 76, so big maps to index 76 and -big to 24.
    const int64_t big = int64_t(1) << 40;
    const struct {
        int64_t frame;
        int64_t index;
    } cases[] = {{0, 0},     {99, 99},         {100, 0},
                 {101, 1},   {-1, 99},         {-100, 0},
                 {-101, 99}, {big, big % 100}, {-big, (100 - big % 100) % 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(mono.wrap(c.frame), c.index);
        EXPECT_EQ(mono.at(c.frame), mono.samplesStart() + c.index);
        EXPECT_EQ(stereo.at(c.frame), stereo.samplesStart() + 2 * c.index);
    }
    // The available count is written minus processed, held between zero and the ring length: 3 -
    // 10 gives 0, and 250 - 0 gives 100.
    const struct {
        int64_t written, processed, available;
    } spans[] = {{10, 3, 7}, {3, 10, 0}, {250, 0, 100}, {big + 5, big, 5}};
    for (const auto& c : spans) {
        mono.iiFreeFrame.store(c.written);
        mono.iiToProcessFrame.store(c.processed);
        EXPECT_EQ(mono.framesAvailable(), c.available) << c.written << " " << c.processed;
    }
    // A restart moves all three counters to the same time, which may be negative, so nothing is
    // left to process.
    mono.restartAt(-7);
    EXPECT_EQ(mono.iiFreeFrameLive.load(), -7);
    EXPECT_EQ(mono.iiFreeFrame.load(), -7);
    EXPECT_EQ(mono.iiToProcessFrame.load(), -7);
    EXPECT_EQ(mono.framesAvailable(), 0);
}

// Writes at frame times that end before, exactly at and after the ring's end keep the guard
// copies equal to the ring's ends; the copy without guards writes silence for a null source.
TEST(SamplesBufferFrames, WritesAtFrameTimesKeepTheGuards) {
    // {900, 100} ends exactly at the ring's end, {2990, 20} puts 10 frames on each side of it, and
    // {500, 1700} is longer than the ring, so its first 700 frames are overwritten by its own
    // tail.
    const struct {
        int64_t frame;
        int frames;
    } cases[] = {{0, 10},   {0, 16},   {0, 100},  {1000, 16}, {-100, 100}, {900, 100},   {2990, 20},
                 {990, 10}, {990, 20}, {995, 30}, {1, 999},   {0, 1000},   {5000, 1000}, {500, 1700}};
    const int frames = 1000, pre = 24;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " len " << c.frames);
        for (bool stereo : {false, true}) {
            SamplesBuffer b(frames, stereo, 44100, pre);
            b.clear();
            const int ch = stereo ? 2 : 1;
            // The fill ends at 2099 at most and the block starts at 5000, so old and new samples
            // cannot be confused.
            std::vector<int16_t> fill = ramp(frames * ch, 100);
            b.writeFramesAt(0, fill.data(), frames);
            std::vector<int16_t> block = ramp(c.frames * ch, 5000);
            b.writeFramesAt(c.frame, block.data(), c.frames);
            const int last = std::max(0, c.frames - frames);  // a block longer than the ring
            for (int i = last; i < c.frames; ++i) ASSERT_EQ(b.at(c.frame + i)[ch - 1], block[size_t(i * ch + ch - 1)]);
            EXPECT_EQ(0, std::memcmp(b.pbEnd, b.pbStart, 32));
            // The pre-guard copies the ring's last 24 samples, so it is compared only for blocks
            // that reach the end: {990, 10} does, {0, 10} does not.
            if ((b.wrap(c.frame) + c.frames) >= frames) {
                EXPECT_EQ(0, std::memcmp(b.pbStart - 2 * pre, b.pbEnd - 2 * pre, 2 * pre));
            }
            // The count is capped at the ring length for this plain copy. The guards are not
            // compared afterwards because it leaves them alone.
            b.copyFramesAt(c.frame, nullptr, std::min(c.frames, frames));
            for (int i = 0; i < std::min(c.frames, frames); ++i) ASSERT_EQ(b.at(c.frame + i)[0], 0);
        }
    }
}

// One capture thread writes at the live position and publishes the live total; the processing
// thread follows it and checks every sample it consumes.
TEST(SamplesBufferThreads, LiveWriterAndReader) {
    SamplesBuffer ring(4096, false, 48000, 0);
    const int kBlock = 240, kBlocks = 2000;
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        std::vector<int16_t> block(kBlock);
        int64_t total = 0;
        for (int b = 0; b < kBlocks; ++b) {
            // The writer waits until a whole block fits without touching unconsumed frames: it
            // goes on once the backlog is at most 3855, since 3855 + 240 is below 4096.
            while (ring.iiFreeFrameLive.load(std::memory_order_acquire) -
                       ring.iiToProcessFrame.load(std::memory_order_acquire) + kBlock >=
                   4096)
                std::this_thread::yield();
            // One lap back the value differs by 4096 * 13 = 53248, which is not a multiple of
            // 65536, so a stale sample is noticed even after the cast to 16 bits.
            for (int i = 0; i < kBlock; ++i) block[size_t(i)] = int16_t((total + i) * 13);
            ring.copyFramesAt(total, block.data(), kBlock);
            total += kBlock;
            // The total is released after the samples are stored. The reader's acquire load of it
            // then guarantees that it sees those samples; published earlier, the total could
            // expose old data.
            ring.iiFreeFrameLive.store(total, std::memory_order_release);
        }
    });
    int64_t consumed = 0;
    while (consumed < int64_t(kBlock) * kBlocks) {
        int64_t live = ring.iiFreeFrameLive.load(std::memory_order_acquire);
        int frames = int(live - consumed);
        if (frames == 0) {
            std::this_thread::yield();
            continue;
        }
        ring.iiFreeFrame.store(live, std::memory_order_release);
        // A mismatch is only noted here. A failing ASSERT would leave the test with the writer
        // still joinable, and destroying such a thread ends the program.
        for (int i = 0; i < frames; ++i)
            if (*ring.at(consumed + i) != int16_t((consumed + i) * 13)) failed = true;
        consumed += frames;
        // Stored only after the samples were checked, because this is what lets the writer reuse
        // their slots.
        ring.iiToProcessFrame.store(consumed, std::memory_order_release);
    }
    writer.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(ring.framesAvailable(), 0);
}
