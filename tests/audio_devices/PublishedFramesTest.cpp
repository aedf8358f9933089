// What the main thread reads of the live rings, on the manual virtual device: the levels, the
// energy queries and the echo-offset search's copies take only the frames the rings' writers have
// published, and frames that played unmixed are published only once the mixer has recorded them
// as the silence they played.
#include <gtest/gtest.h>

#include <cstdint>

#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/devices/WaveInDevice.h"
#include "audio/devices/WaveOutDevice.h"
#include "audio/signals/SignalMixer.h"
#include "audio/signals/SineSignal.h"

using devtest::SoundRig;

namespace {

// The level of frames frames of the capture ring from frame time from (the facade rounds the
// frame it is given up to a 16-frame window after it).
double micLevel(SoundObject* sound, int64_t from, int frames) {
    return sound->computeMicInputRmsVolume(from - 16, frames);
}

// Captured frames carry a DC offset until the processing pass filters them in place: the levels
// and the energy queries see only frames the pass has finished (and published).
TEST(PublishedFrames, InputReadersSeeOnlyFramesTheProcessingPassFinished) {
    mm::VirtualWaveConfig cfg;
    cfg.gain = 0;
    cfg.dcOffset = 8000;
    SoundRig rig(cfg);
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    rig.run(300000);
    sound->processToDate();
    SamplesBuffer& ring = *sound->waveIn()->poRing;
    const int64_t published = ring.iiToProcessFrame.load();
    ASSERT_EQ(published, ring.iiFreeFrameLive.load());
    EXPECT_LT(micLevel(sound, published - 2048, 1024), 0.01) << "the filter took the offset out";

    rig.run(50000);  // captured, not processed yet: the offset is still in them
    const int64_t live = ring.iiFreeFrameLive.load();
    ASSERT_GT(live - published, 1024 + 256);
    ASSERT_EQ(*ring.at(live - 1), 8000);
    const struct {
        int64_t from;
        const char* what;
    } windows[] = {{live - 1024, "among frames not processed"},
                   {published - 512, "running into frames not processed"},
                   {published + 16, "starting at the frames not processed"}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        EXPECT_LT(micLevel(sound, w.from, 1024), 0.01);
    }
    sound->processToDate();
    EXPECT_EQ(ring.iiToProcessFrame.load(), live);
    EXPECT_LT(micLevel(sound, live - 1024, 1024), 0.01);
}

TEST(PublishedFrames, EnergyQueriesSeeOnlyAnalysedFrames) {
    mm::VirtualWaveConfig cfg;
    cfg.gain = 0;
    SoundRig rig(cfg);
    rig.dev->injectSine(441.0, 16000.0);
    SoundObject* sound = rig.start(eWithPitchOnly, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    for (int i = 0; i < 5; ++i) {
        rig.run(50000);
        sound->processToDate();
    }
    const int64_t published = sound->waveIn()->poRing->iiToProcessFrame.load();
    rig.run(50000);  // the entries of these frames are not computed yet (they read 0)
    const int64_t live = sound->iiGetFrameTime();
    ASSERT_GT(live - published, 1024);
    // The loud sine's minimum over a range that runs past the analysed frames, and a search
    // for a quiet entry among the frames not analysed: neither sees the empty entries.
    EXPECT_GT(sound->getMinAmplitudeInFrameTimeRange(published - 2048, published + 1024), 0.1);
    EXPECT_EQ(sound->getMinAmplitudeInFrameTimeRange(published + 16, live), 0.0);
    EXPECT_EQ(sound->searchBackForAmplitudeBelow(0.01, live - 16, 512), 0);
    EXPECT_EQ(sound->searchBackForAmplitudeBelow(0.01, published + 256, 512, true), 0);
}

// In mix-ahead mode: frames mixed ahead are not read before they have played, and frames that
// played unmixed (the mixer fell behind) are read only once the mixer has recorded them as
// silence; until then the ring still holds what the same places held before.
TEST(PublishedFrames, SpeakerLevelReadsWhatPlayedOnceRecorded) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    sound->setMixFromCallback(false);
    rig.activate();
    SignalMixer* mixer = sound->getSignalMixer();
    auto* tone = new SineSignal(mixer);
    tone->setForMidiNote(69.0f);
    ASSERT_TRUE(tone->schedule(sound->getEarliestSafeFrameTimeForSoundOutput(), 1, 0, 441000, 0, 0));
    const int64_t toneStart = tone->oSchedule.iiWaveOutLoopStartFrameTime;
    ASSERT_TRUE(sound->addSignal(tone));
    SamplesBuffer& ring = *sound->waveOut()->poRing;
    while (ring.iiToProcessFrame.load() < toneStart + 8192) {
        rig.run(5000);
        sound->processToDate();
    }
    const int64_t played = ring.iiToProcessFrame.load();
    const int64_t mixed = ring.iiFreeFrame.load();
    ASSERT_GE(mixed, played + 2048);
    EXPECT_NEAR(sound->computeSpeakerOutputRmsVolume(played - 2048, 2048), 1.0, 0.02);
    EXPECT_EQ(sound->computeSpeakerOutputRmsVolume(played, 2048), 0.0) << "mixed ahead, not played";

    // The mixer stops; what lies beyond the mixed frames (marked here) plays as silence.
    for (int64_t f = mixed; f < mixed + 22050; ++f) ring.at(f)[0] = ring.at(f)[1] = 12000;
    rig.run(200000);
    const int64_t later = ring.iiToProcessFrame.load();
    ASSERT_GT(later, mixed + 4096);
    EXPECT_EQ(ring.readableFrames().end, mixed);
    EXPECT_EQ(sound->computeSpeakerOutputRmsVolume(mixed, 2048), 0.0) << "played unmixed, not recorded yet";
    sound->processToDate();
    EXPECT_EQ(ring.readableFrames().end, ring.iiToProcessFrame.load());
    EXPECT_EQ(ring.at(mixed + 100)[0], 0) << "recorded as the silence that played";
    EXPECT_EQ(sound->computeSpeakerOutputRmsVolume(mixed + 16, 2048), 0.0);
    EXPECT_NEAR(sound->computeSpeakerOutputRmsVolume(mixed - 2048, 2048), 1.0, 0.02);
}

// The echo-offset search copies its reference once the wave-out ring has published all of it.
TEST(PublishedFrames, EchoReferenceIsCopiedOncePlayed) {
    SoundRig rig;
    SoundObject* sound = rig.start(eBasic, 256, 256, 2, 2);
    ASSERT_NE(sound, nullptr);
    rig.activate();
    SamplesBuffer& out = *sound->waveOut()->poRing;
    SamplesBuffer& in = *sound->waveIn()->poRing;
    EchoOffsetSearch search;
    const int64_t loopStart = out.iiToProcessFrame.load() + 4096;
    ASSERT_GE(search.initEchoOffsetSearch(&out, &in, loopStart, 1024, 256, -256, 256), 0);
    const int64_t referenceEnd = search.iiReferenceStartFrameTime + search.iReferenceFrames;
    // The input holds enough for a search scheduled long ago; the output has not played the
    // reference yet.
    const int64_t longAgo = -(int64_t(1) << 20);
    EXPECT_FALSE(search.yEnoughWaveInSignalForSearches(longAgo));
    while (out.iiToProcessFrame.load() < referenceEnd) rig.run(5000);
    EXPECT_TRUE(search.yEnoughWaveInSignalForSearches(longAgo));
}

}  // namespace
