// The streamed file signal against the whole-decoded one, its loops, late starts, deletion with
// its refill registered, and media files as sample-buffer signals.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "MediaFixtures.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/media/FfmpegFile.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio_signals/SignalsTestSupport.h"
#include "engine/CCDirector.h"
#include "engine/CCScheduler.h"
#include "support/TestSupport.h"

using namespace mediatest;
using namespace sigtest;

namespace {

void engineFrame() { cocos2d::Director::getInstance()->getScheduler()->update(1.0f / 60); }

std::vector<uint32_t> framesOf(SamplesBufferSignal* s) {
    SamplesBuffer* b = s->getSamplesBuffer();
    std::vector<uint32_t> v(size_t(b->iSampleFrames));
    std::memcpy(v.data(), b->pbStart, v.size() * 4);
    return v;
}

// Plays blocks callbacks with one engine frame after every few blocks (mixing ahead first when
// the mixer does not mix from the callback).
std::vector<uint32_t> play(OutputRig& rig, int blocks, int blocksPerEngineFrame = 3) {
    std::vector<uint32_t> out;
    for (int b = 0; b < blocks; ++b) {
        if (!rig.mixer.getMixFromCallback()) rig.mixer.mixAhead();
        rig.callback(&out);
        if (b % blocksPerEngineFrame == 0) engineFrame();
    }
    return out;
}

// A 2 s stereo file signal at rate in rig's mixer, scheduled from frame time 0 with loops loops.
FileSignal* scheduledFileSignal(OutputRig& rig, int rate, int loops) {
    FileSignal* s = FileSignal::createFromFile(&rig.mixer, makeFixture({rate, 2, 2.0, true, false}));
    if (!s) return nullptr;
    if (!rig.mixer.addSignal(s)) {
        delete s;
        return nullptr;
    }
    return s->schedule(0, loops, 0, 0, 0, 0) ? s : nullptr;  // the mixer holds it either way
}

}  // namespace

TEST(FileSignal, StreamedEqualsWholeDecoded) {
    for (int rate : {44100, 48000}) {
        for (int channels : {1, 2}) {
            for (bool fromCallback : {true, false}) {
                SCOPED_TRACE(fromCallback ? "mixed from the callback" : "mixed ahead");
                FakeHost host;
                host.earliest = 2048;
                OutputRig rig(8192, 256, 1024);
                rig.mixer.setMixFromCallback(fromCallback);
                const std::string path = makeFixture({rate, channels, 2.0, true, true});
                SamplesBufferSignal* whole = SamplesBufferSignal::createFromFile(&rig.mixer, path, 0.0f);
                ASSERT_TRUE(whole) << path;
                const auto ref = framesOf(whole);
                FileSignal* s = FileSignal::createFromFile(&rig.mixer, path);
                ASSERT_TRUE(s);
                EXPECT_EQ(s->sName, "FileSignal: " + path);
                EXPECT_EQ(s->getFrameTimeDurationOfFile(), 88200);  // 2 s in device frames
                ASSERT_TRUE(rig.mixer.addSignal(s));
                // Scheduled once the output runs (mixing ahead, the mix is then ahead of the play).
                std::vector<uint32_t> out = play(rig, 20);
                host.earliest = 20 * 256 + 2048;
                ASSERT_TRUE(s->schedule(0, 1, 0, 0, 0, 0));
                EXPECT_TRUE(s->isRefillRegistered());
                const auto rest = play(rig, 2 * 44100 / 256 + 40);
                out.insert(out.end(), rest.begin(), rest.end());
                const size_t L = 20 * 256 + 2048;
                const size_t n = size_t(s->getFrameTimeDurationOfFile());
                ASSERT_GT(out.size(), L + n + 1000);
                int differ = 0;
                for (size_t k = 0; k < n && k < ref.size(); ++k) differ += out[L + k] != ref[k];
                EXPECT_EQ(differ, 0) << path;
                for (size_t k = 0; k < L; ++k) ASSERT_EQ(out[k], 0u) << k;
                for (size_t k = L + n; k < out.size(); ++k) ASSERT_EQ(out[k], 0u) << k;
            }
        }
    }
}

// A sound decoded whole holds the frames the file states, whichever factory decodes it: the
// decoder's last packet (the encoder pads it to a whole block) is cut at the file's length with
// the converter's log line, at the device rate and at another. A stated length too short cuts
// the sound there; one too long ends it in silence.
TEST(FileSignal, WholeDecodedSoundHoldsTheStatedLength) {
    for (int rate : {44100, 48000}) {
        for (int channels : {1, 2}) {
            for (double seconds : {1.0, 2.0}) {
                FakeHost host;
                OutputRig rig(8192, 256, 1024);
                const std::string path = makeFixture({rate, channels, seconds, true, true});
                SCOPED_TRACE(path);
                const int frames = int(seconds * 44100);  // in device frames
                nuvtest::LogCapture log;
                std::unique_ptr<SamplesBufferSignal> made[] = {
                    std::unique_ptr<SamplesBufferSignal>(SamplesBufferSignal::createFromMpegFile(&rig.mixer, path, 0)),
                    std::unique_ptr<SamplesBufferSignal>(
                        SamplesBufferSignal::createFromMpegFile_New(&rig.mixer, path, 0)),
                    std::unique_ptr<SamplesBufferSignal>(SamplesBufferSignal::createFromFile(&rig.mixer, path)),
                };
                EXPECT_TRUE(log.contains("Frames from packet exceeded iMaxDestFrames!!"));
                for (auto& s : made) {
                    ASSERT_TRUE(s);
                    EXPECT_EQ(s->getSamplesBuffer()->iSampleFrames, frames);
                    EXPECT_EQ(s->getFrameTimeDurationOfFile(), frames);
                }
                const auto ref = framesOf(made[0].get());
                EXPECT_EQ(framesOf(made[1].get()), ref);
                EXPECT_EQ(framesOf(made[2].get()), ref);
                // The tone runs to the last frame (what was cut is what lies past the file).
                int loud = 0;
                for (int k = frames - 1000; k < frames; ++k) loud += std::abs(frameLeft(ref[size_t(k)])) > 2000;
                EXPECT_GT(loud, 500);
                // Played with no frame count, one pass is the file's length.
                made[0]->schedule(0, 1, 0, 0, 0, 0);
                EXPECT_EQ(made[0]->oSchedule.iLoopFramesToPlay, frames);
                for (int stated : {1000, int(3 * seconds * rate)}) {
                    std::unique_ptr<PlayableMediaFile> media(PlayableMediaFile::createAtUnitScale(path, true));
                    ASSERT_TRUE(media);
                    media->iTotalFrames = stated;
                    log.clear();
                    std::unique_ptr<SamplesBufferSignal> s(
                        SamplesBufferSignal::createFromMpegFileObject(&rig.mixer, media.get(), 0.0f));
                    ASSERT_TRUE(s) << "stated " << stated;
                    const auto got = framesOf(s.get());
                    const size_t n = size_t(int64_t(stated) * 44100 / rate);
                    ASSERT_EQ(got.size(), n) << "stated " << stated;
                    const size_t common = std::min(n, ref.size());
                    EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(common), ref.begin()));
                    EXPECT_EQ(log.contains("Frames from packet exceeded iMaxDestFrames!!"), n < ref.size());
                    // Past what the decoder gives (the file's frames and one padded block): silence.
                    size_t silent = 0;
                    for (size_t k = std::min(n, ref.size() + 2048); k < n; ++k) silent += got[k] == 0;
                    EXPECT_EQ(silent, n - std::min(n, ref.size() + 2048)) << "stated " << stated;
                }
            }
        }
    }
}

TEST(FileSignal, LoopsWithAGapSeekTheMediaAgain) {
    FakeHost host;
    host.earliest = 1024;
    OutputRig rig(8192, 256, 1024);
    const std::string path = makeFixture({44100, 2, 2.0, true, false});
    SamplesBufferSignal* whole = SamplesBufferSignal::createFromFile(&rig.mixer, path, 0.0f);
    const auto ref = framesOf(whole);
    FileSignal* s = FileSignal::createFromFile(&rig.mixer, path);
    ASSERT_TRUE(rig.mixer.addSignal(s));
    // Two loops of 20000 frames from source frame 30000, 44100 frames apart.
    ASSERT_TRUE(s->schedule(0, 2, 30000, 20000, 44100, 0));
    const auto out = play(rig, (1024 + 2 * 20000 + 2 * 44100) / 256 + 20);
    for (int loop = 0; loop < 2; ++loop) {
        const size_t at = 1024 + size_t(loop) * (20000 + 44100);
        int differ = 0;
        // The lossy sound restarts its block at the seek: compared from the second block on.
        for (size_t k = 2048; k < 20000; ++k)
            differ += std::abs(frameLeft(out[at + k]) - frameLeft(ref[30000 + k])) > 300;
        EXPECT_EQ(differ, 0) << "loop " << loop;
        EXPECT_NE(out[at + 10000], 0u);
        for (size_t k = 20000; k < 20000 + 44100 && at + k < out.size(); ++k)
            ASSERT_EQ(out[at + k], 0u) << "gap " << loop;
    }
}

TEST(FileSignal, LateStartStillPlaysTheFile) {
    FakeHost host;
    host.earliest = 4096;
    OutputRig rig(8192, 256, 1024);
    const std::string path = makeFixture({44100, 2, 2.0, true, false});
    FileSignal* s = FileSignal::createFromFile(&rig.mixer, path);
    ASSERT_TRUE(rig.mixer.addSignal(s));
    // A start before the earliest safe time: refused as late, played from the earliest time.
    EXPECT_FALSE(s->schedule(3000, 1, 0, 0, 0, 0));
    EXPECT_TRUE(s->isRefillRegistered());
    const auto out = play(rig, 60);
    int sounding = 0;
    for (size_t k = 4096 + 3000; k < out.size(); ++k) sounding += out[k] != 0;
    EXPECT_GT(sounding, 5000);
}

// A mix pass that has read the whole ring (emptied it) or run past its writer gets a whole ring
// of frames again from the next refills: one frame of the file for every frame it took.
TEST(FileSignal, RefillTopsUpAnEmptiedOrOvertakenRing) {
    for (int past : {0, 100}) {
        SCOPED_TRACE(past);
        FakeHost host;
        host.earliest = 1024;
        OutputRig rig(8192, 256, 1024);
        FileSignal* s = scheduledFileSignal(rig, 44100, 1);
        ASSERT_TRUE(s);
        const int64_t written = s->iiFrameTime;
        const int taken = s->poRing->iSampleFrames + past;
        for (int i = 0; i < taken; ++i) s->dGetNext(0);
        s->replenishCircularSamplesBuffer();
        s->replenishCircularSamplesBuffer();
        EXPECT_EQ(s->iiFrameTime - written, taken);
    }
}

TEST(FileSignal, UnscheduledIsSilentAndDeletionWithdrawsTheRefill) {
    FakeHost host;
    OutputRig rig(8192, 256, 1024);
    const std::string path = makeFixture({44100, 1, 2.0, true, false});
    FileSignal* quiet = FileSignal::createFromFile(&rig.mixer, path);
    ASSERT_TRUE(rig.mixer.addSignal(quiet));
    for (uint32_t v : play(rig, 20)) ASSERT_EQ(v, 0u);
    FileSignal* s = FileSignal::createFromFile(&rig.mixer, path);
    ASSERT_TRUE(rig.mixer.addSignal(s));
    ASSERT_TRUE(s->schedule(0, 1, 0, 0, 0, 0));
    play(rig, 10);
    const size_t before = cocos2d::Director::getInstance()->getScheduler()->entryCount();
    rig.mixer.deleteSignal(s);
    play(rig, 2);
    rig.mixer.deleteHandedBackSignals();
    EXPECT_FALSE(rig.mixer.ownsSignal(s));
    EXPECT_EQ(cocos2d::Director::getInstance()->getScheduler()->entryCount(), before - 1);
    play(rig, 10);  // the engine frames go on without it (a use after free shows under ASan)
}

TEST(FileSignal, FactoriesRefuseWhatIsNotSound) {
    FakeHost host;
    OutputRig rig(4096, 256, 1024);
    const std::string videoOnly = makeFixture({44100, 2, 2.0, false, true});
    EXPECT_EQ(FileSignal::createFromFile(&rig.mixer, videoOnly), nullptr);
    EXPECT_EQ(FileSignal::createFromFile(&rig.mixer, fixtureDir() + "/missing.mp4"), nullptr);
    EXPECT_EQ(FileSignal::createFromFile(nullptr, makeFixture({})), nullptr);
    EXPECT_EQ(FileSignal::createFromFileObject(&rig.mixer, nullptr), nullptr);
    EXPECT_EQ(SamplesBufferSignal::createFromFile(&rig.mixer, videoOnly), nullptr);
    // An ".mp4" sound file plays as a sample-buffer signal at the device rate.
    SamplesBufferSignal* mp4 =
        SamplesBufferSignal::createFromFile(&rig.mixer, makeFixture({48000, 1, 2.0, true, false}));
    ASSERT_TRUE(mp4);
    EXPECT_NEAR(mp4->getFrameTimeDurationOfFile(), 88200, 1024);
    EXPECT_EQ(mp4->getSamplesBuffer()->iSampleRate, 44100);
    EXPECT_NE(mp4->ffNormalisationFactor, 1.0);
    EXPECT_EQ(rig.mixer.registeredSignalCount(), 1);
}

// A schedule refused for its values leaves the play as it was: the refill goes on, the file
// plays to its end and then the signal is silent (the ring is not replayed).
TEST(FileSignal, RefusedScheduleKeepsThePlay) {
    FakeHost host;
    host.earliest = 1024;
    OutputRig rig(8192, 256, 1024);
    FileSignal* s = scheduledFileSignal(rig, 44100, 1);
    ASSERT_TRUE(s);
    std::vector<uint32_t> out = play(rig, 20);
    for (int bad : {0, 1, 2, 3}) {
        EXPECT_FALSE(s->schedule(0, bad == 0 ? -1 : 1, 0, bad == 1 ? -5 : 0, bad == 2 ? -5 : 0, bad == 3 ? -5 : 0))
            << bad;
        EXPECT_TRUE(s->isRefillRegistered()) << bad;
    }
    const auto rest = play(rig, (1024 + 88200) / 256 + 40);
    out.insert(out.end(), rest.begin(), rest.end());
    int sounding = 0;
    for (size_t k = 1024; k < 1024 + 88200; ++k) sounding += out[k] != 0;
    EXPECT_GT(sounding, 80000);
    for (size_t k = 1024 + 88200; k < out.size(); ++k) ASSERT_EQ(out[k], 0u) << k;
}

// The mixing thread reads the ring while the main thread refills and reschedules it (the
// sanitizer runs look for races).
TEST(FileSignalThreads, RefillAndRescheduleWhileMixing) {
    FakeHost host;
    host.earliest = 1024;
    OutputRig rig(8192, 256, 1024);
    FileSignal* s = scheduledFileSignal(rig, 48000, 0);
    ASSERT_TRUE(s);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread mixing([&] {
        while (!stop.load()) {
            rig.callback(nullptr);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 300; ++i) {
        s->replenishCircularSamplesBuffer();
        if (i % 60 == 59) s->schedule(0, 2, 1000 * i, 20000, 500, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop.store(true);
    mixing.join();
    EXPECT_GT(blocks.load(), 100);
}
