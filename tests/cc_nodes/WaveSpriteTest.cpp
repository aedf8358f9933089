// Wave sprites on a real GL window (Xvfb, llvmpipe; skipped without a display), reading a
// sound system on the manual virtual device whose rings the tests fill: pixels of frames drawn
// by the director, the points each wave type computes, the shared position, and sprites whose
// sources are missing or gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/SoundObject.h"
#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/analysis/FirFilter.h"
#include "audio/analysis/NotesFromWave.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveIo.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalBase.h"
#include "audio/signals/SineSignal.h"
#include "audio_devices/SoundRig.h"
#include "cc/waves/WaveSprite.h"
#include "support/GlFrame.h"
#include "support/TestSupport.h"

namespace {

using cocos2d::Color4F;

void fill(const std::unique_ptr<SamplesBuffer>& ring, int16_t (*value)(int frame)) {
    int16_t* s = ring->samplesStart();
    for (int f = 0; f < ring->iSampleFrames; ++f)
        for (int c = 0; c < ring->iChannels; ++c) s[f * ring->iChannels + c] = value(f);
}

int16_t full(int) { return 32767; }
int16_t sine100(int f) { return static_cast<int16_t>(std::lround(10000 * std::sin(2 * 3.14159265358979 * f / 100.0))); }
// A different value at every frame index below 30000.
int16_t ramp(int f) { return static_cast<int16_t>(f % 30000 - 15000); }

class WaveSpriteTest : public nuvtest::GlFrameTest<64, 256> {
protected:
    void TearDown() override {
        frame.reset();
        rig.reset();
        GlFrameTest::TearDown();
    }
    // Sound on the manual virtual device in the mode with every analysis object.
    SoundObject* startSound(bool active, const mm::VirtualWaveConfig& cfg = mm::VirtualWaveConfig()) {
        rig = std::make_unique<devtest::SoundRig>(cfg);
        SoundObject* s = rig->start(eWithEchoCancelAndPitch, 512, 512, 2, 2);
        if (s && active) rig->activate();
        return s;
    }
    WaveInDevice* in() const { return rig->sound->getWaveIo()->poWaveInDevice.get(); }
    WaveOutDevice* out() const { return rig->sound->getWaveIo()->poWaveOutDevice.get(); }
    WaveSprite* add(int type, int points, int yOffset, int height, Color4F color = Color4F(1, 1, 1, 1)) {
        WaveSprite* w = WaveSprite::create(type, points, yOffset, height, color);
        if (w) frame->scene()->addChild(w);
        return w;
    }
    bool lit(int x, int y) const { return frame->lit(x, y); }
    int litPixels() const {
        int n = 0;
        for (int y = 0; y < frame->height(); ++y)
            for (int x = 0; x < frame->width(); ++x) n += lit(x, y);
        return n;
    }
    std::unique_ptr<devtest::SoundRig> rig;
};

TEST_F(WaveSpriteTest, FullScaleCleanedInputIsDrawnAtItsScaledHeight) {
    ASSERT_NE(startSound(false), nullptr);
    fill(in()->poCleanedRing, &full);
    WaveSprite* w = add(eCleanedInputWave, 64, 100, 200, Color4F(0, 1, 0, 1));
    ASSERT_NE(w, nullptr);
    frame->frame();
    EXPECT_NEAR(w->getPoints()[10].y, 32767 * 200 / 65535.0 + 100, 1e-3);
    EXPECT_FLOAT_EQ(w->getPoints()[63].x, 63.0f);
    bool lineLit = lit(32, 199) || lit(32, 200) || lit(32, 201);
    EXPECT_TRUE(lineLit);
    EXPECT_FALSE(lit(32, 100));
    EXPECT_FALSE(lit(32, 150));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WaveSpriteTest, ActiveMicStartsAtARisingZeroCrossingAndWaveOutFollowsIt) {
    ASSERT_NE(startSound(true), nullptr);
    ASSERT_EQ(in()->getState(), eDeviceActive);
    fill(in()->poRing, &sine100);
    fill(out()->poRing, &ramp);
    WaveSprite* mic = add(eMicInputWave, 1024, 128, 256);
    WaveSprite* played = add(eWaveOutWave, 1024, 128, 256);
    ASSERT_TRUE(mic && played);
    frame->frame();

    SamplesBuffer* ring = in()->poRing.get();
    const int frames = ring->iSampleFrames;
    const int freeFrame = static_cast<int>(ring->wrap(ring->iiFreeFrame.load()));
    const int start = WaveSprite::sharedFrameWithinBuffer();
    const int behind = ((freeFrame - 1024 - start) % frames + frames) % frames;
    EXPECT_LE(behind, 2 * 441) << "the start lies at or shortly before 1024 frames behind the write position";
    const int16_t* s = ring->samplesStart();
    EXPECT_LT(s[start], 0);
    EXPECT_GE(s[(start + 1) % frames], 0);
    EXPECT_NEAR(mic->getPoints()[0].y, s[start] * 256 / 65535.0 + 128, 1e-3);

    // The played graph starts the echo offset before the shared position.
    const int echo = static_cast<int>(in()->iiGetEchoOffsetFramesToUse());
    const int outFrames = out()->poRing->iSampleFrames;
    const int d = ((start - echo) % outFrames + outFrames) % outFrames;
    EXPECT_NEAR(played->getPoints()[0].y, ramp(d) * 256 / 65535.0 + 128, 1e-3);
    EXPECT_GT(litPixels(), 0);
}

TEST_F(WaveSpriteTest, InactiveMicShowsTheSharedPositionAndScrolls) {
    ASSERT_NE(startSound(false), nullptr);
    fill(in()->poRing, &ramp);
    WaveSprite* mic = add(eMicInputWave, 64, 128, 256);
    const int frames = in()->poRing->iSampleFrames;
    EXPECT_EQ(mic->setMicInputWaveFrameWithinBuffer(500), 500);
    frame->frame();
    EXPECT_EQ(WaveSprite::sharedFrameWithinBuffer(), 500);
    EXPECT_NEAR(mic->getPoints()[0].y, ramp(500) * 256 / 65535.0 + 128, 1e-3);
    EXPECT_EQ(mic->scrollRight(100), 600);
    frame->frame();
    EXPECT_NEAR(mic->getPoints()[0].y, ramp(600) * 256 / 65535.0 + 128, 1e-3);

    struct Case {
        int from, scroll, expected;
    };
    const Case cases[] = {{frames - 10, 30, 20}, {5, -10, frames - 5}, {0, -3 * frames - 1, frames - 1}};
    for (const Case& c : cases) {
        mic->setMicInputWaveFrameWithinBuffer(c.from);
        EXPECT_EQ(mic->scrollRight(c.scroll), c.expected) << c.from << " + " << c.scroll;
    }
    const int64_t big = (int64_t(1) << 40) + 7;
    EXPECT_EQ(mic->displayFromFrameTime(big), static_cast<int>(big % frames));
    EXPECT_EQ(mic->displayFromFrameTime(-1), frames - 1);
}

TEST_F(WaveSpriteTest, FirTapsFollowTheFilterOrder) {
    ASSERT_NE(startSound(false), nullptr);
    FirFilter* filter = in()->poFirFilter.get();
    ASSERT_NE(filter, nullptr);
    WaveSprite* taps = add(eFirTapsWave, 1024, 128, 256);
    EXPECT_DOUBLE_EQ(taps->getAmplitudeMultiplier(), 1000.0);
    rig->sound->setFirFilterOrder(400);
    frame->frame();
    EXPECT_EQ(taps->getNoOfPoints(), 400);
    rig->sound->setFirFilterOrder(200);
    frame->frame();
    EXPECT_EQ(taps->getNoOfPoints(), 200);
    // An order above the point buffer draws no more points than the buffer holds.
    WaveSprite* small = add(eFirTapsWave, 100, 128, 256);
    frame->frame();
    EXPECT_EQ(small->getNoOfPoints(), 100);
}

TEST_F(WaveSpriteTest, EnergyFollowsTheDetectorsRingAtTheSharedPosition) {
    mm::VirtualWaveConfig noisy;
    noisy.noiseAmplitude = 8000;  // energies that differ from frame to frame
    ASSERT_NE(startSound(true, noisy), nullptr);
    NotesFromWave* notes = in()->poNotesFromWave.get();
    ASSERT_NE(notes, nullptr);
    for (int k = 0; k < 10; ++k) {  // noise captured and analysed
        rig->run(20000);
        rig->sound->processToDate();
    }
    ASSERT_GT(notes->energyRingFrames(), 0);
    // A stretch of the energy ring that the analysis has written (values change along it).
    int from = -1;
    for (int i = 0; i + 64 < notes->energyRingFrames() && from < 0; ++i)
        if (notes->energyAtIndex(i) > 0 && notes->energyAtIndex(i) != notes->energyAtIndex(i + 1)) from = i;
    ASSERT_GE(from, 0) << "the noise left no energies";
    WaveSprite* energy = add(eEnergyWave, 64, 40, 100);
    EXPECT_EQ(energy->setMicInputWaveFrameWithinBuffer(from), from);
    frame->frame();
    for (int i = 0; i < 64; ++i) {
        const double e = std::sqrt(std::max(0, static_cast<int>(notes->energyAtIndex(from + i))) / 1073676288.0) * 100;
        EXPECT_NEAR(energy->getPoints()[i].y, e + 40, 1e-3) << i;
    }
}

// Of a live ring only the frames the processing pass has published are drawn: a window that runs
// into newer frames stops there, one that starts among them shows nothing.
TEST_F(WaveSpriteTest, LiveRingsShowOnlyPublishedFrames) {
    ASSERT_NE(startSound(true), nullptr);
    fill(in()->poCleanedRing, &full);
    WaveSprite* cleaned = add(eCleanedInputWave, 64, 100, 200, Color4F(0, 1, 0, 1));
    const int64_t published = in()->poRing->iiToProcessFrame.load();
    ASSERT_GT(published, 64);
    const auto lineAt = [this](int x) { return lit(x, 199) || lit(x, 200) || lit(x, 201); };
    struct Case {
        int64_t from;
        int frames;  // published frames in the window
    } cases[] = {{published - 64, 64}, {published - 20, 20}, {published, 0}, {published + 100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from - published);
        cleaned->displayFromFrameTime(c.from);
        frame->frame();
        if (c.frames == 0) {
            EXPECT_EQ(litPixels(), 0);
            continue;
        }
        EXPECT_TRUE(lineAt(c.frames / 2));
        if (c.frames + 8 < 64) {
            EXPECT_FALSE(lineAt(c.frames + 8));
        }
    }
}

TEST_F(WaveSpriteTest, SpritesWithoutTheirSourceDrawNothing) {
    nuvtest::LogCapture log;
    // No sound system at all.
    for (int type = eMicInputWave; type <= eFloatArrayWave; ++type) add(type, 64, 128, 256);
    frame->frame();
    EXPECT_EQ(litPixels(), 0);
    EXPECT_TRUE(log.contains("Missing fir filter in WaveSprite!"));

    // A sound system that then stops: the rings the sprites drew from are gone.
    frame->scene()->removeAllChildren();
    ASSERT_NE(startSound(true), nullptr);
    fill(in()->poCleanedRing, &full);
    WaveSprite* cleaned = add(eCleanedInputWave, 64, 100, 200);
    cleaned->displayFromFrameTime(in()->poRing->iiToProcessFrame.load() - 64);  // finished frames
    frame->frame();
    EXPECT_GT(litPixels(), 0);
    rig.reset();
    frame->frame();
    EXPECT_EQ(litPixels(), 0);
    EXPECT_EQ(cleaned->scrollRight(10), WaveSprite::sharedFrameWithinBuffer());

    // The correlation graph of a signal with no search, and of a deleted signal.
    frame->scene()->removeAllChildren();
    ASSERT_NE(startSound(false), nullptr);
    WaveSprite* pair = add(eCorrelationPairWave, 64, 0, 256);
    auto* sine = new SineSignal(rig->sound->getSignalMixer());
    pair->setSignal(sine);
    frame->frame();
    delete sine;
    frame->frame();
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(WaveSpriteTest, BadPointCountsAndTypesAreRefused) {
    nuvtest::LogCapture log;
    EXPECT_EQ(WaveSprite::create(eMicInputWave, -1, 0, 100, Color4F(1, 1, 1, 1)), nullptr);
    EXPECT_EQ(WaveSprite::create(eMicInputWave, 1000000, 0, 100, Color4F(1, 1, 1, 1)), nullptr);
    EXPECT_TRUE(log.contains("1000000 points refused"));
    ASSERT_NE(startSound(false), nullptr);
    fill(in()->poCleanedRing, &full);
    WaveSprite* none = add(eCleanedInputWave, 0, 100, 200);
    ASSERT_NE(none, nullptr);
    WaveSprite* w = add(eCleanedInputWave, 64, 100, 200);
    w->setNoOfPoints(1000000);
    EXPECT_EQ(w->getNoOfPoints(), 64);
    w->setNoOfPoints(-5);
    EXPECT_EQ(w->getNoOfPoints(), 64);
    w->setNoOfPoints(1);  // one point is no line
    frame->frame();
    EXPECT_EQ(litPixels(), 0);

    WaveSprite* illegal = add(9, 64, 100, 200);
    ASSERT_NE(illegal, nullptr);
    EXPECT_TRUE(log.contains("Assert failed: \xCFllegal wave type"));
    // A float-array sprite takes no signal (it would read the object as floats).
    WaveSprite* floats = add(eFloatArrayWave, 64, 100, 200);
    auto* sine = new SineSignal(rig->sound->getSignalMixer());
    floats->setSignal(sine);
    frame->frame();
    EXPECT_EQ(litPixels(), 0);
    const float values[3] = {1, 2, 3};
    floats->setFloatArray(values, 3);
    frame->frame();
    EXPECT_FLOAT_EQ(floats->getPoints()[2].y, 3 + 100.0f);
    delete sine;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

namespace {

// Rings with a noise burst played from out frame 20000 and heard delay frames later at half
// level: a search over them finds a clear minimum in the difference curve.
struct SearchRings {
    static constexpr int kFrames = 220500;
    explicit SearchRings(bool silent = false) : out(kFrames, true, 44100, 0), in(kFrames, false, 44100, 0) {
        out.clear();
        in.clear();
        if (silent) {
            in.iiFreeFrameLive.store(kFrames - 1);
            return;
        }
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 1000);
        std::vector<int16_t> burst(60000);
        for (int16_t& v : burst) v = static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, noise(rng))));
        int16_t* o = out.samplesStart();
        int16_t* m = in.samplesStart();
        for (int i = 0; i < 60000; ++i) {
            o[2 * (20000 + i)] = o[2 * (20000 + i) + 1] = burst[static_cast<size_t>(i)];
            m[20000 + 700 + i] = static_cast<int16_t>(burst[static_cast<size_t>(i)] / 2);
        }
        in.copyPostGuard();
        in.iiFreeFrameLive.store(kFrames - 1);
    }
    SamplesBuffer out, in;
};

TEST_F(WaveSpriteTest, CorrelationPairIsDrawnOnceEachSearch) {
    SearchRings rings;
    SignalBase signal(nullptr);
    signal.poEchoSearch = std::make_unique<EchoOffsetSearch>();
    EchoOffsetSearch& search = *signal.poEchoSearch;
    ASSERT_GE(search.initEchoOffsetSearch(&rings.out, &rings.in, 20000), 0);
    ASSERT_TRUE(search.yEnoughWaveInSignalForSearches(20000));

    WaveSprite* pair = add(eCorrelationPairWave, 64, 20, 256, Color4F(0, 1, 0, 1));
    pair->setSignal(&signal);
    frame->frame();  // no search yet: nothing
    EXPECT_EQ(litPixels(), 0);

    ASSERT_EQ(search.iDoEchoOffsetSearch(), 700);
    frame->frame();
    EXPECT_EQ(WaveSprite::lastEchoOffsetSearchCount(), search.getEchoOffsetSearchCount());
    // The difference curve has the lower minimum: it comes first, in red, in a window centred
    // on its lag, scaled into 100 pixels above the y offset.
    const int k = search.iDiffSquaredsLagIndex();
    EXPECT_EQ(pair->getStartIndex(), std::max(k - 32, 0));
    int red = 0, green = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 64; ++x) {
            const nuvtest::Rgba c = frame->at(x, y);
            red += c.r > 100 && c.g < 60;
            green += c.g > 100 && c.r < 60;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(green, 0);
    // The buffer holds the second curve on the first one's scale.
    EXPECT_GT(pair->getAmplitudeMultiplier(), 0.0);
    EXPECT_TRUE(std::isfinite(pair->getAmplitudeMultiplier()));
    for (int i = 0; i < 64; ++i) {
        EXPECT_FLOAT_EQ(pair->getPoints()[i].x, static_cast<float>(i));
        EXPECT_TRUE(std::isfinite(pair->getPoints()[i].y));
    }
    // The count is unchanged in the next frame: the point buffer in the sprite's own colour.
    frame->frame();
    red = green = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 64; ++x) {
            const nuvtest::Rgba c = frame->at(x, y);
            red += c.r > 100 && c.g < 60;
            green += c.g > 100 && c.r < 60;
        }
    EXPECT_EQ(red, 0);
    EXPECT_GT(green, 20);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

namespace {

// Silent rings give curves of equal values (all zero): the pair is a flat line at its y offset,
// never points at infinity.
TEST_F(WaveSpriteTest, CorrelationPairOfSilenceIsFlat) {
    SearchRings rings(true);
    SignalBase signal(nullptr);
    signal.poEchoSearch = std::make_unique<EchoOffsetSearch>();
    EchoOffsetSearch& search = *signal.poEchoSearch;
    ASSERT_GE(search.initEchoOffsetSearch(&rings.out, &rings.in, 20000), 0);
    WaveSprite* pair = add(eCorrelationPairWave, 64, 20, 256, Color4F(0, 1, 0, 1));
    pair->setSignal(&signal);
    // A search count the sprites have not drawn yet (the last one drawn is kept for all of them).
    for (int i = 0; i < 4 && search.getEchoOffsetSearchCount() <= WaveSprite::lastEchoOffsetSearchCount(); ++i)
        search.iDoEchoOffsetSearch();
    ASSERT_GT(search.getEchoOffsetSearchCount(), WaveSprite::lastEchoOffsetSearchCount());
    frame->frame();
    EXPECT_EQ(pair->getAmplitudeMultiplier(), 0.0);
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(std::isfinite(pair->getPoints()[i].y)) << i;
}

}  // namespace
