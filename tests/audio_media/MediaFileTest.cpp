// Media files decoded through FFmpeg: opening, whole-file sound, seeking, pictures at sound
// times, a media object serving sound and pictures at once, and damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "MediaFixtures.h"
#include "audio/media/FfmpegFile.h"
#include "audio/media/PlayableMediaFile.h"

using namespace mediatest;

namespace {

std::unique_ptr<PlayableMediaFile> open(const std::string& path, bool audioOnly, double scale = 1.0) {
    return std::unique_ptr<PlayableMediaFile>(PlayableMediaFile::create(path, scale, scale, audioOnly));
}

// Every sample of the sound from the start, interleaved.
std::vector<int16_t> decodeAll(PlayableMediaFile& m) {
    std::vector<int16_t> v;
    EXPECT_TRUE(m.ySeekToStart());
    const int ch = m.yIsStereo() ? 2 : 1;
    while (m.yNextAudioFrame())
        v.insert(v.end(), m.pAudioFrameData(), m.pAudioFrameData() + m.iAudioFrameSamples() * ch);
    return v;
}

}  // namespace

TEST(MediaFile, OpeningTable) {
    struct Case {
        Fixture f;
        bool audioOnly;
        int rate, width, height;
        bool stereo;
    } cases[] = {
        {{44100, 2, 2.0, true, true}, false, 44100, 320, 32, true},
        {{48000, 1, 2.0, true, true}, false, 48000, 320, 32, false},
        {{44100, 2, 2.0, true, true}, true, 44100, 0, 0, true},
        {{44100, 2, 2.0, true, false}, false, 44100, 0, 0, true},           // audio only in the file
        {{44100, 2, 2.0, false, true}, false, 0, 320, 32, false},           // video only
        {{44100, 1, 2.0, true, true, true}, false, 44100, 320, 32, false},  // with a subtitle track
    };
    for (const auto& c : cases) {
        const std::string path = makeFixture(c.f);
        ASSERT_FALSE(path.empty());
        auto m = open(path, c.audioOnly);
        ASSERT_TRUE(m) << path;
        EXPECT_EQ(m->iSampleRate, c.rate) << path;
        EXPECT_EQ(m->iVideoWidth, c.width) << path;
        EXPECT_EQ(m->iVideoHeight, c.height) << path;
        if (c.rate > 0) {
            EXPECT_EQ(m->yIsStereo(), c.stereo) << path;
            EXPECT_NEAR(m->iGetTotalFrames(), 2 * c.rate, c.rate / 20) << path;
            EXPECT_NEAR(m->ffGetDurationSeconds(), 2.0, 0.05);
        } else {
            EXPECT_EQ(m->iGetTotalFrames(), 0);
            EXPECT_EQ(m->ffGetDurationSeconds(), 0.0);
        }
        EXPECT_EQ(m->iStreamingBufferFrames(), 26460);
        EXPECT_NEAR(FfmpegFile::ffGetFileSecondsDuration(path.c_str()), 2.0, 0.05);
    }
    // Scaled pictures.
    auto half = open(makeFixture({}), false, 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->iVideoWidth, 160);
    EXPECT_EQ(half->iVideoHeight, 16);
    EXPECT_EQ(half->iRgbLineSize(), 160 * 4);
    EXPECT_EQ(FfmpegFile::getFileVideoSize(makeFixture({}).c_str()).width, 320.0f);
}

TEST(MediaFile, BadFilesFailWithNull) {
    const std::string good = makeFixture({});
    const auto bytes = readFile(good);
    ASSERT_GT(bytes.size(), 1000u);
    std::vector<unsigned char> text(4000, 'x');
    const std::string cases[] = {
        fixtureDir() + "/missing.mp4",
        writeFile("empty.mp4", {}),
        writeFile("text.mp4", text),
        writeFile("head.mp4", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 200)),
    };
    for (const auto& p : cases) {
        EXPECT_EQ(PlayableMediaFile::createAtUnitScale(p, false), nullptr) << p;
        EXPECT_EQ(FfmpegFile::ffGetFileSecondsDuration(p.c_str()), 0.0) << p;
        EXPECT_EQ(FfmpegFile::getFileVideoSize(p.c_str()).width, 0.0f) << p;
    }
}

TEST(MediaFile, DataTracksZeroLengthAndOddLengths) {
    // A timecode (data) track beside sound and pictures: not read, never in the way.
    const std::string tc = fixtureDir() + "/timecode.mp4";
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x32:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1",
                           "-timecode", "00:00:00:00", "-c:v", "mpeg4", "-c:a", "aac", tc}));
    auto m = open(tc, false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->iVideoWidth, 64);
    EXPECT_GT(decodeAll(*m).size(), 40000u);
    // The pictures take up from the sound's seek to the start.
    EXPECT_TRUE(m->yCatchUpVideoToLastSeek());
    EXPECT_TRUE(m->yPrepareVideoFrameAtAudioFrameTime(30000));
    // No frames at all: refused.
    const std::string zero = fixtureDir() + "/zero.mp4";
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x32:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1", "-t",
                           "0", "-c:v", "mpeg4", "-c:a", "aac", zero}));
    EXPECT_EQ(PlayableMediaFile::createAtUnitScale(zero, false), nullptr);
    // An odd number of sound frames decodes whole, to its last frame.
    const std::string odd = fixtureDir() + "/odd.mov";
    ASSERT_TRUE(
        runFfmpeg({"-f", "lavfi", "-i", "sine=d=2", "-af", "atrim=end_sample=44101", "-c:a", "pcm_s16le", odd}));
    auto o = open(odd, true);
    ASSERT_TRUE(o);
    EXPECT_EQ(decodeAll(*o).size(), 44101u);
    EXPECT_EQ(o->iGetTotalFrames(), 44101);
}

TEST(MediaFile, WholeSoundFollowsTheTone) {
    for (int rate : {44100, 48000}) {
        for (int channels : {1, 2}) {
            const std::string path = makeFixture({rate, channels, 2.0, true, true});
            auto m = open(path, true);
            ASSERT_TRUE(m);
            const auto v = decodeAll(*m);
            const int frames = int(v.size()) / channels;
            EXPECT_NEAR(frames, 2 * rate, 1024) << path;
            double maxErr = 0, sumSq = 0;
            // The encoder's first block fades in; the file ends with the padding of its last block.
            for (int i = 2048; i < 2 * rate - 2048; ++i) {
                const double t = double(i) / rate;
                const double e = v[size_t(i * channels)] / 32768.0 - toneLeft(t);
                maxErr = std::max(maxErr, std::fabs(e));
                sumSq += e * e;
                if (channels == 2) maxErr = std::max(maxErr, std::fabs(v[size_t(i * 2 + 1)] / 32768.0 - toneRight(t)));
            }
            EXPECT_LT(maxErr, 0.04) << path;
            EXPECT_LT(std::sqrt(sumSq / (2 * rate - 4096)), 0.005) << path;
        }
    }
}

TEST(MediaFile, SeeksLandOnTheAskedFrame) {
    // Lossless sound: a seek and a decode from the start agree sample for sample.
    Fixture lossless;
    lossless.audioCodec = "pcm_s16le";
    lossless.container = "mov";
    for (const Fixture& f : {lossless, Fixture{}}) {
        const std::string path = makeFixture(f);
        auto m = open(path, false);
        ASSERT_TRUE(m) << path;
        auto whole = open(path, true);
        const auto all = decodeAll(*whole);
        const int total = int(all.size()) / 2;
        for (int target : {0, 1, 1023, 1024, 30000, total - 5}) {
            ASSERT_TRUE(m->ySeekToFrame(target, 0, true)) << target;
            EXPECT_GE(m->iSkipSamples, 0);
            EXPECT_LT(m->iSkipSamples, m->iAudioFrameSamples());
            std::vector<int16_t> got(m->pAudioFrameData() + m->iSkipSamples * 2,
                                     m->pAudioFrameData() + m->iAudioFrameSamples() * 2);
            while (got.size() < 4096 && m->yNextAudioFrame())
                got.insert(got.end(), m->pAudioFrameData(), m->pAudioFrameData() + m->iAudioFrameSamples() * 2);
            const size_t n = std::min<size_t>(got.size(), all.size() - size_t(target) * 2);
            ASSERT_GT(n, 0u);
            // Lossy sound restarts its first block after a seek: compared closely from its second.
            const bool exact = std::string(f.audioCodec) == "pcm_s16le";
            const size_t from = exact ? 0 : std::min<size_t>(n, 2048);
            int differ = 0;
            for (size_t i = from; i < n; ++i)
                differ += std::abs(got[i] - all[size_t(target) * 2 + i]) > (exact ? 0 : 300);
            EXPECT_EQ(differ, 0) << path << " at " << target;
        }
        // Past the end: a failure, and the object still works.
        EXPECT_FALSE(m->ySeekToFrame(total + 100000, 0, true));
        EXPECT_TRUE(m->ySeekToFrame(0, 0, true));
    }
}

TEST(MediaFile, PictureAtASoundTimeShowsItsBar) {
    auto m = open(makeFixture({}), false);
    ASSERT_TRUE(m);
    auto* f = static_cast<FfmpegFile*>(m.get());
    // At 25 pictures a second the picture shown for device frame d is the first one at least
    // 0.05 s later: picture ceil((d / 44100 + 0.05) x 25).
    int64_t decodedBefore = f->iiPicturesDecoded();
    for (int d = 0; d < 80000; d += 735) {  // 60 draws a second
        ASSERT_TRUE(m->yPrepareVideoFrameAtAudioFrameTime(d)) << d;
        const int expected = int(std::ceil((double(d) / 44100 + 0.05) * 25 - 1e-9));
        const int bar = barColumn(m->pRgbFrameData() + 16 * m->iRgbLineSize(), m->iVideoWidth);
        EXPECT_EQ(bar, std::min(expected, 49)) << "device frame " << d;
    }
    // After the last picture (the decoder drained), up to the end of its display time at 2 s:
    // the last picture. At or past that end: no picture, and the one on hand stays.
    for (int d : {86000, 88000, 88199, 88200, 441000, 88199, 88201}) {
        const bool inside = d < 88200;
        EXPECT_EQ(m->yPrepareVideoFrameAtAudioFrameTime(d), inside) << d;
        EXPECT_EQ(barColumn(m->pRgbFrameData() + 16 * m->iRgbLineSize(), m->iVideoWidth), 49) << d;
    }
    // Each picture is decoded once: the walk never starts again from the file's start.
    EXPECT_LE(f->iiPicturesDecoded() - decodedBefore, 52);
    // Back in time: the picture is found again.
    ASSERT_TRUE(m->yPrepareVideoFrameAtAudioFrameTime(0));
    EXPECT_EQ(barColumn(m->pRgbFrameData() + 16 * m->iRgbLineSize(), m->iVideoWidth), 2);
    EXPECT_FALSE(m->yPrepareVideoFrameAtAudioFrameTime(-5));
}

TEST(MediaFile, OneObjectServesSoundAndPictures) {
    auto m = open(makeFixture({44100, 2, 4.0, true, true}), false);
    ASSERT_TRUE(m);
    auto* f = static_cast<FfmpegFile*>(m.get());
    m->yResetPackets();
    ASSERT_TRUE(m->ySeekToFrame(0, 0, true));
    ASSERT_TRUE(m->yCatchUpVideoAfterSeek(0, 0, true));
    // The sound side reads 2 seconds ahead: the pictures of those seconds wait in the queue.
    int frames = m->iAudioFrameSamples() - m->iSkipSamples;
    while (frames < 2 * 44100 && m->yNextAudioFrame()) frames += m->iAudioFrameSamples();
    m->yQueueVideoPacketsUpToAudio();
    EXPECT_GE(f->lVideoPackets.size(), 45u);
    for (int d = 0; d < 2 * 44100; d += 735) {
        ASSERT_TRUE(m->yPrepareVideoFrameAtAudioFrameTime(d));
        const int expected = int(std::ceil((double(d) / 44100 + 0.05) * 25 - 1e-9));
        EXPECT_EQ(barColumn(m->pRgbFrameData() + 16 * m->iRgbLineSize(), m->iVideoWidth), expected) << d;
    }
    // The sound loops back to its start: the pictures of the first pass run out at the marker
    // and the catch-up brings the second pass from its start.
    ASSERT_TRUE(m->ySeekToFrame(0, 0, true));
    ASSERT_TRUE(m->yCatchUpVideoAfterSeek(0, 0, true));
    ASSERT_TRUE(m->yPrepareVideoFrameAtAudioFrameTime(0));
    EXPECT_EQ(barColumn(m->pRgbFrameData() + 16 * m->iRgbLineSize(), m->iVideoWidth), 2);
    // The sound goes on from where the seek left it.
    EXPECT_TRUE(m->yNextAudioFrame());
}
