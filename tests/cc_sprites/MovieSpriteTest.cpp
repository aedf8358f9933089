// Movies on the virtual sound device (manual mode, faster than real time) drawn by the director
// on a real GL context (Xvfb; skipped without a display): the picture on screen follows the
// sound clock, loops and freezes as the schedule says; snapshots, border fills, the saved sound,
// and movies that cannot be made or that go while their sound plays.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/SoundObject.h"
#include "audio/files/WavFile.h"
#include "audio/media/PlayableMediaFile.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "audio_devices/SoundRig.h"
#include "audio_media/MediaFixtures.h"
#include "cc/sprites/MovieSprite.h"
#include "engine/MainThread.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

namespace {

constexpr int kRate = 44100;
constexpr int kDrawUs = 16667;  // 60 frames a second

class Movies : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<nuvtest::GlFrame>(320, 64);
        if (!frame->ok()) NUV_SKIP_WITHOUT_DISPLAY("no GL window on this display");
        rig = std::make_unique<devtest::SoundRig>();
        sound = rig->start(0, 512, 512, 2, 2);
        ASSERT_NE(sound, nullptr);
        rig->activate();
        MovieSprite::setMemoryMode(0);
    }
    void TearDown() override {
        MovieSprite::setMemoryMode(0);
        if (frame && frame->ok()) frame->scene()->removeAllChildren();
        cocos2d::PoolManager::getInstance()->clear();
        rig.reset();
        frame.reset();
    }
    // One engine frame of sound and picture: the device runs a frame's time, then the director
    // draws (its scheduler refills streamed sound first).
    void step() {
        rig->run(kDrawUs);
        sound->processToDate();
        frame->frame();
    }
    MovieSprite* show(const std::string& path) {
        MovieSprite* m = MovieSprite::create(path.c_str());
        if (!m) return nullptr;
        m->setPosition(160, 32);
        frame->scene()->addChild(m);
        return m;
    }
    // The picture on screen (its bar's left edge, row 32); -1 when there is no bar.
    int pictureOnScreen() {
        std::vector<unsigned char> row(320 * 4);
        for (int x = 0; x < 320; ++x) {
            const auto c = frame->at(x, 32);
            row[size_t(x) * 4] = uint8_t(c.r);
            row[size_t(x) * 4 + 1] = uint8_t(c.g);
            row[size_t(x) * 4 + 2] = uint8_t(c.b);
        }
        return mediatest::barColumn(row.data(), 320);
    }
    int64_t start() { return sound->getEarliestSafeFrameTimeForSoundOutput() + 4410; }

    std::unique_ptr<nuvtest::GlFrame> frame;
    std::unique_ptr<devtest::SoundRig> rig;
    SoundObject* sound = nullptr;
};

// The picture chosen at sound frame d: the first at least 0.05 s later, 25 pictures a second.
int pictureFor(int64_t d, int last) {
    const int p = int(std::ceil((double(d) / kRate + 0.05) * 25 - 1e-9));
    return p > last ? last : p;
}

}  // namespace

TEST_F(Movies, PicturesFollowTheSoundClockOverTenSeconds) {
    const std::string path = mediatest::makeFixture({kRate, 2, 10.0, true, true});
    ASSERT_FALSE(path.empty());
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "sound decoded whole" : "sound streamed");
        MovieSprite::setMemoryMode(mode);
        MovieSprite* m = show(path);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->memoryMode(), mode);
        EXPECT_FALSE(m->copiesFrames());
        const int64_t T = start();
        ASSERT_TRUE(m->schedule(T, 1, 0, 0, 0, 0));
        ASSERT_TRUE(m->isPlaying());
        int draws = 0, exact = 0, worst = 0;
        for (;;) {
            step();
            const int64_t d = sound->iiGetFrameTime() - T;
            if (d < 0) continue;
            if (d >= 10 * kRate - 2000) break;
            const int shown = pictureOnScreen();
            const int expected = pictureFor(d, 249);
            ++draws;
            exact += shown == expected;
            worst = std::max(worst, std::abs(shown - expected));
            ASSERT_LE(std::abs(shown - expected), 1) << "sound frame " << d;
        }
        EXPECT_GT(draws, 550);
        EXPECT_GT(exact, draws * 9 / 10);
        // The sound played: the device heard the tone.
        const auto played = rig->dev->playedRecord();
        int loud = 0;
        for (size_t i = played.size() > 44100 * 2 ? played.size() - 44100 * 2 : 0; i < played.size(); ++i)
            loud += std::abs(played[i]) > 3000;
        EXPECT_GT(loud, 1000);
        m->removeFromParent();
        cocos2d::PoolManager::getInstance()->clear();
    }
}

TEST_F(Movies, PassesLoopWithTheScheduleAndTheLastPictureStays) {
    const std::string path = mediatest::makeFixture({kRate, 2, 2.0, true, true});
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "sound decoded whole" : "sound streamed");
        MovieSprite::setMemoryMode(mode);
        MovieSprite* m = show(path);
        ASSERT_TRUE(m);
        const int64_t T = start();
        const int frames = 40000, gap = 22050;
        ASSERT_TRUE(m->schedule(T, 2, 0, frames, gap, 0));
        int lastInPass = -1;
        bool secondPassSeen = false;
        for (int i = 0; i < 200; ++i) {
            step();
            const int64_t d = sound->iiGetFrameTime() - T;
            const int shown = pictureOnScreen();
            if (d >= 0 && d < frames - 1000) {
                EXPECT_NEAR(shown, pictureFor(d, 49), 1) << d;
                lastInPass = shown;
            } else if (d >= frames + 1000 && d < frames + gap - 1000) {
                EXPECT_EQ(shown, lastInPass) << "in the gap at " << d;
            } else if (d >= frames + gap + 1500 && d < 2 * frames + gap - 1000) {
                EXPECT_NEAR(shown, pictureFor(d - frames - gap, 49), 1) << "second pass at " << d;
                secondPassSeen = true;
                lastInPass = shown;
            } else if (d >= 2 * frames + gap + 1000) {
                EXPECT_EQ(shown, lastInPass) << "after the last pass at " << d;
            }
        }
        EXPECT_TRUE(secondPassSeen);
        m->removeFromParent();
        cocos2d::PoolManager::getInstance()->clear();
    }
}

TEST_F(Movies, FrozenPictureSnapshotFillsAndSavedSound) {
    const std::string path = mediatest::makeFixture({kRate, 2, 2.0, true, true});
    MovieSprite* m = show(path);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getSamplesInFile(), 2 * kRate);
    EXPECT_NEAR(m->getSecondsDurationOfFile(), 2.0, 0.01);
    EXPECT_EQ(m->getContentSize(), cocos2d::Size(320, 32));
    // Frozen on the picture of second 1, whatever the clock does.
    ASSERT_TRUE(m->positionAndShow(kRate));
    for (int i = 0; i < 20; ++i) {
        step();
        EXPECT_EQ(pictureOnScreen(), pictureFor(kRate, 49));
    }
    // A still of the picture on show, at full size.
    cocos2d::NUV_Sprite* still = m->makeSnapshotSprite(-1, false);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->getContentSize(), cocos2d::Size(320, 32));
    // A crop that reaches past the picture copies what lies on it.
    m->setTextureRect(cocos2d::Rect(300, 0, 100, 32));
    cocos2d::NUV_Sprite* edge = m->makeSnapshotSprite(-1, true);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->getContentSize(), cocos2d::Size(20, 32));
    m->setTextureRect(cocos2d::Rect(0, 0, 320, 32));
    // Border strips: made again, a side replaces its strip.
    const size_t children = m->getChildrenCount();
    EXPECT_TRUE(m->setBorderFills(10, 0, 10, 0));
    EXPECT_EQ(m->getChildrenCount(), children + 2);
    EXPECT_TRUE(m->setBorderFills(10, 0, 12, 0));
    EXPECT_EQ(m->getChildrenCount(), children + 2);
    EXPECT_TRUE(m->setBorderFills(0, 0, 0, 0));
    EXPECT_EQ(m->getChildrenCount(), children + 2);
    step();
    // The decoded sound saved beside the movie, normalised, and read back.
    ASSERT_TRUE(m->saveSamplesBufferToWavFile());
    WavFile wav;
    ASSERT_TRUE(wav.openForReading((path + "_R0.wav").c_str()));
    EXPECT_EQ(wav.iSampleRate, 44100u);
    EXPECT_EQ(wav.iChannels, 2);
    EXPECT_NEAR(double(wav.iDataBytes) / 4, 2.0 * kRate, 1100);
    wav.close();
    // Time conversions at the device rate.
    EXPECT_EQ(m->iConvertPresentationTimeToFrameTime(2999, 1000), 88200.0);
    EXPECT_EQ(MovieSprite::iConvertFrameDurationToPresentationTimeDuration(44100, 1000), 1000);
}

// After closeMovie (which seeks the sound back to the source start) every picture query shows
// the picture of the time it asks for, forward and backward, again and again.
TEST_F(Movies, PictureQueriesAfterCloseMovieShowTheTimeAskedFor) {
    const std::string path = mediatest::makeFixture({kRate, 2, 2.0, true, true});
    const auto pictureInMemory = [](MovieSprite* m) {
        return mediatest::barColumn(m->shownPixels() + size_t(m->frameWidth()) * 4 * 16, m->frameWidth());
    };
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "sound decoded whole" : "sound streamed");
        MovieSprite::setMemoryMode(mode);
        MovieSprite* m = show(path);
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->schedule(start(), 1, 0, 0, 0, 0));
        for (int i = 0; i < 30; ++i) step();
        m->closeMovie();
        EXPECT_FALSE(m->isPlaying());
        for (int n : {kRate / 2, kRate, kRate / 4, 3 * kRate / 2, 1000, kRate, 3 * kRate / 2 + 2205, 0}) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(m->positionAndShow(n));
            step();
            EXPECT_EQ(pictureOnScreen(), pictureFor(n, 49));
            const int ahead = n + 4410, behind = n > 8820 ? n - 8820 : n;
            ASSERT_TRUE(m->getFrameAtAudioFrameIntoTextureImageMemory(ahead));
            EXPECT_EQ(pictureInMemory(m), pictureFor(ahead, 49));
            ASSERT_TRUE(m->makeSnapshotSprite(behind, false));
            EXPECT_EQ(pictureInMemory(m), pictureFor(behind, 49));
        }
        // Played again, the pictures follow the sound clock once more.
        const int64_t T = start();
        ASSERT_TRUE(m->schedule(T, 1, 0, 0, 0, 0));
        int checked = 0;
        for (int i = 0; i < 60; ++i) {
            step();
            const int64_t d = sound->iiGetFrameTime() - T;
            if (d < 0 || d >= 2 * kRate - 4000) continue;
            EXPECT_NEAR(pictureOnScreen(), pictureFor(d, 49), 1) << d;
            ++checked;
        }
        EXPECT_GT(checked, 30);
        m->removeFromParent();
        cocos2d::PoolManager::getInstance()->clear();
    }
}

// A streamed sound that loops on under a frozen movie has already been sought to its next pass:
// a picture past those of the pass cannot be reached without moving the sound, and asking for
// one fails (the picture on show stays) instead of answering with an earlier one. Once the movie
// is closed, the same picture is shown.
TEST_F(Movies, APictureThatCannotBeReachedIsAFailure) {
    const std::string path = mediatest::makeFixture({kRate, 2, 2.0, true, true});
    MovieSprite::setMemoryMode(1);
    MovieSprite* m = show(path);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->schedule(start(), 3, 0, 20000, 0, 0));
    ASSERT_TRUE(m->positionAndShow(1000));
    for (int i = 0; i < 10; ++i) step();
    nuvtest::LogCapture log;
    EXPECT_FALSE(m->positionAndShow(30000));
    EXPECT_TRUE(log.contains("Failed to prepare video frame at iFramesIntoMovie = 30000"));
    EXPECT_EQ(m->makeSnapshotSprite(30000), nullptr);
    step();
    EXPECT_EQ(pictureOnScreen(), pictureFor(1000, 49));
    m->closeMovie();
    ASSERT_TRUE(m->positionAndShow(30000));
    step();
    EXPECT_EQ(pictureOnScreen(), pictureFor(30000, 49));
}

TEST_F(Movies, MoviesThatCannotBeMadeOrHaveNoPictures) {
    nuvtest::LogCapture log;
    EXPECT_EQ(MovieSprite::create((mediatest::fixtureDir() + "/missing.mp4").c_str()), nullptr);
    EXPECT_TRUE(log.contains("Failed to create MovieSprite. Path = "));
    // Pictures without sound: no sound signal, no movie.
    EXPECT_EQ(MovieSprite::create(mediatest::makeFixture({kRate, 2, 2.0, false, true}).c_str()), nullptr);
    // An unknown memory mode.
    MovieSprite::setMemoryMode(7);
    log.clear();
    EXPECT_EQ(MovieSprite::create(mediatest::makeFixture({}).c_str()), nullptr);
    EXPECT_TRUE(log.contains("Unknown eMemoryMode"));
    MovieSprite::setMemoryMode(0);
    // Sound without pictures: it plays, the sprite never follows it.
    MovieSprite* a = show(mediatest::makeFixture({kRate, 2, 2.0, true, false}));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->schedule(start(), 1, 0, 0, 0, 0));
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(a->makeSnapshotSprite(-1, false), nullptr);
    EXPECT_FALSE(a->positionAndShow(100));
    step();
    // A bare movie refuses everything.
    MovieSprite* bare = MovieSprite::createBare();
    EXPECT_FALSE(bare->init(0, 0));
    EXPECT_FALSE(bare->schedule());
    bare->closeMovie();
    EXPECT_FALSE(bare->positionAndShow(10));
    EXPECT_EQ(bare->makeSnapshotSprite(10), nullptr);
    EXPECT_FALSE(bare->saveSamplesBufferToWavFile());
    EXPECT_EQ(bare->getSamplesInFile(), 0);
    EXPECT_EQ(bare->getAudioSignal(), nullptr);
    EXPECT_TRUE(bare->setBorderFills(5, 5, 5, 5));
    frame->scene()->addChild(bare);
    step();
}

TEST_F(Movies, AMovieGoesWhileItsSoundPlays) {
    const std::string path = mediatest::makeFixture({kRate, 2, 4.0, true, true});
    for (int mode : {0, 1}) {
        MovieSprite::setMemoryMode(mode);
        MovieSprite* m = show(path);
        ASSERT_TRUE(m);
        SignalHandle s(m->getAudioSignal());
        ASSERT_TRUE(s.get());
        ASSERT_TRUE(m->schedule(start(), 0, 0, 0, 0, 0));
        for (int i = 0; i < 40; ++i) step();
        m->removeFromParent();  // the last reference: the movie goes now
        cocos2d::PoolManager::getInstance()->clear();
        for (int i = 0; i < 40; ++i) step();
        EXPECT_EQ(s.get(), nullptr);
    }
    // A movie whose sound signal a script deleted through the sound facade first.
    for (int mode : {0, 1}) {
        MovieSprite::setMemoryMode(mode);
        MovieSprite* m = show(path);
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->schedule(start(), 1, 0, 0, 0, 0));
        step();
        SignalHandle s(m->getAudioSignal());
        sound->deleteSignal(s.get());
        for (int i = 0; i < 5; ++i) step();
        cocos2d::MainThread::drain();
        EXPECT_EQ(s.get(), nullptr);
        EXPECT_FALSE(m->schedule());
        m->closeMovie();
        EXPECT_FALSE(m->saveSamplesBufferToWavFile());
        step();
        m->removeFromParent();
        cocos2d::PoolManager::getInstance()->clear();
        step();
    }
}

// A time inside the video, up to the end of its last picture's display time, shows the picture
// of that time, the last one included; at or past that end there is no picture: each query
// fails with its log line and the picture on show stays. The movie answers again afterwards.
TEST_F(Movies, NoPictureAtOrPastTheEndOfTheVideo) {
    const std::string path = mediatest::makeFixture({kRate, 2, 2.0, true, true});
    const auto pictureInMemory = [](MovieSprite* m) {
        return mediatest::barColumn(m->shownPixels() + size_t(m->frameWidth()) * 4 * 16, m->frameWidth());
    };
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "sound decoded whole" : "sound streamed");
        MovieSprite::setMemoryMode(mode);
        MovieSprite* m = show(path);
        ASSERT_TRUE(m);
        // 25 pictures a second: the last one, picture 49, is shown from 1.96 s until 2 s.
        const struct {
            int frame;
            bool inside;
        } times[] = {{kRate, true},        {2 * kRate - 1, true},    {2 * kRate, false},
                     {10 * kRate, false},  {2 * kRate - 1000, true}, {2 * kRate + 1, false},
                     {2 * kRate - 1, true}};
        for (const auto& t : times) {
            SCOPED_TRACE(t.frame);
            const int before = pictureOnScreen();
            nuvtest::LogCapture log;
            EXPECT_EQ(m->positionAndShow(t.frame), t.inside);
            step();
            const char* const lines[] = {"Failed to prepare video frame at iFramesIntoMovie = ",
                                         "getFrameAtAudioFrameIntoTextureImageMemory failed with iFramesIntoMovie = "};
            if (t.inside) {
                EXPECT_EQ(pictureOnScreen(), pictureFor(t.frame, 49));
            } else {
                EXPECT_TRUE(log.contains(lines[0] + std::to_string(t.frame)));
                EXPECT_EQ(pictureOnScreen(), before);
            }
            EXPECT_EQ(m->getFrameAtAudioFrameIntoTextureImageMemory(t.frame), t.inside);
            if (t.inside) {
                EXPECT_EQ(pictureInMemory(m), pictureFor(t.frame, 49));
            }
            log.clear();
            cocos2d::NUV_Sprite* still = m->makeSnapshotSprite(t.frame, false);
            EXPECT_EQ(still != nullptr, t.inside);
            if (!t.inside) {
                EXPECT_TRUE(log.contains(lines[1] + std::to_string(t.frame)));
            }
        }
        m->removeFromParent();
        cocos2d::PoolManager::getInstance()->clear();
    }
}

// A movie's sound decoded whole is as long as the movie says, and so is a track recorded
// against it.
TEST_F(Movies, ASoundDecodedWholeAndItsTrackAreAsLongAsTheMovie) {
    const std::string path = mediatest::makeFixture({kRate, 2, 3.0, true, true});
    MovieSprite* m = show(path);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getSamplesInFile(), 3 * kRate);
    auto* decoded = dynamic_cast<SamplesBufferSignal*>(m->getAudioSignal());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->getFrameTimeDurationOfFile(), 3 * kRate);
    const std::string track = rig->writable / "track.wav";
    ASSERT_TRUE(sound->prepareToRecordTrack(decoded, sound->iiGetFrameTime() + 1024, 0, track));
    rig->dev->setSleepPump([&] { sound->processToDate(); });
    EXPECT_TRUE(sound->finishRecordTrack());
    rig->dev->setSleepPump(nullptr);
    WavFile wav;
    ASSERT_TRUE(wav.openForReading(track.c_str()));
    EXPECT_EQ(wav.iDataBytes, uint32_t(3 * kRate * 4));
    wav.close();
}
