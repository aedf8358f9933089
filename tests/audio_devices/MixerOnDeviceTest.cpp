// What the virtual device played, sample by sample, for signals scheduled through the facade,
// in both mixing modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/analysis/EchoOffsetSearch.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"
#include "audio/signals/SineSignal.h"

namespace {

int16_t sat16(int v) { return static_cast<int16_t>(std::max(-32768, std::min(32767, v))); }

// A pattern that occurs once: a slow ramp with a fast wobble, large enough to clip when summed.
void fill(SamplesBuffer& b, int seed) {
    int16_t* p = b.samplesStart();
    for (int i = 0; i < b.iSampleFrames; ++i) p[i] = static_cast<int16_t>(-20000 + i * 17 + ((i * seed) % 101) * 30);
}

// The first index at which the record holds the first `frames` samples of `pattern` (channel 0).
long findPattern(const std::vector<int16_t>& record, int channels, const int16_t* pattern, int frames) {
    const long total = static_cast<long>(record.size()) / channels;
    for (long i = 0; i + frames <= total; ++i) {
        bool ok = true;
        for (int k = 0; k < frames && ok; ++k) ok = record[(i + k) * channels] == pattern[k];
        if (ok) return i;
    }
    return -1;
}

TEST(MixerOnDevice, ScheduledBuffersPlaySampleExactAtTheirFrameTimes) {
    long firstOffset = -1;
    for (bool fromCallback : {true, false}) {
        SCOPED_TRACE(fromCallback ? "mix from callback" : "mix ahead");
        SamplesBuffer a(2000, false, 44100, 0), b(2000, false, 44100, 0);
        fill(a, 7);
        fill(b, 13);
        devtest::SoundRig rig;
        SoundObject* s = rig.start(0, 256, 256, 2, 2);
        ASSERT_NE(s, nullptr);
        s->setMixFromCallback(fromCallback);
        rig.activate();
        auto* mixer = s->getSignalMixer();
        ASSERT_NE(mixer, nullptr);
        mixer->setAmplitude(2.0f);  // the mix is scaled by amplitude / signals: 1 for these two
        auto* sa = new SamplesBufferSignal(mixer, &a, 0);
        auto* sb = new SamplesBufferSignal(mixer, &b, 0);
        const int64_t t = s->getEarliestSafeFrameTimeForSoundOutput() + 3000;
        // Schedules are given in the capture clock: once each, the whole buffer.
        ASSERT_TRUE(sa->schedule(t, 1, 0, 2000, 0, 0));
        ASSERT_TRUE(sb->schedule(t + 777, 1, 0, 2000, 0, 0));
        const int64_t outStart = sa->oSchedule.iiWaveOutLoopStartFrameTime;
        ASSERT_TRUE(s->addSignal(sa));
        ASSERT_TRUE(s->addSignal(sb));
        for (int i = 0; i < 40; ++i) {
            rig.run(10000);
            s->processToDate();
        }
        const std::vector<int16_t> rec = rig.dev->playedRecord();
        const int ch = rig.dev->playedChannels();
        const long at = findPattern(rec, ch, a.samplesStart(), 777);
        ASSERT_GE(at, 0) << "the first signal never played unchanged";
        // The record counts frames as the device played them: the queued blocks lie between a
        // wave-out frame time and its place in the record. Both modes put the sound at the same place.
        if (firstOffset < 0)
            firstOffset = at - outStart;
        else
            EXPECT_EQ(at - outStart, firstOffset);
        const int16_t* pa = a.samplesStart();
        const int16_t* pb = b.samplesStart();
        ASSERT_LE((at + 2000) * ch, static_cast<long>(rec.size()));
        for (int k = 0; k < 2000; ++k) {
            const int16_t expected = k < 777 ? pa[k] : sat16(pa[k] + pb[k - 777]);
            for (int c = 0; c < ch; ++c)
                ASSERT_EQ(rec[(at + k) * ch + c], expected) << "frame " << k << " channel " << c;
        }
    }
}

// The wave-out ring keeps what played, in both mixing modes: once a tone and then a noise burst
// have played and come back through the loopback, the speaker level over the tone reads the
// tone at full scale, and the echo-offset search on the burst, whose reference is read from the
// ring after it played, finds the offset the device produced in both modes (the same offset on
// the manual device, which is bit-exact; the threaded one moves it with its start phase).
TEST(MixerOnDevice, PlayedHistoryServesTheSpeakerLevelAndTheEchoSearchInBothModes) {
    SamplesBuffer noise(44100, false, 44100, 0);
    uint32_t seed = 12345;
    int16_t* n = noise.samplesStart();
    for (int i = 0; i < noise.iSampleFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        n[i] = static_cast<int16_t>(int(seed >> 16) % 16001 - 8000);
    }
    for (bool manual : {true, false}) {
        std::vector<int> offsets;
        for (bool fromCallback : {true, false}) {
            SCOPED_TRACE(std::string(manual ? "manual device, " : "threaded device, ") +
                         (fromCallback ? "mix from callback" : "mix ahead"));
            devtest::SoundRig rig(mm::VirtualWaveConfig(), manual);
            SoundObject* s = rig.start(0, 256, 256, 2, 2);
            ASSERT_NE(s, nullptr);
            s->setMixFromCallback(fromCallback);
            rig.activate();
            auto* mixer = s->getSignalMixer();
            ASSERT_NE(mixer, nullptr);
            mixer->setAmplitude(2.0f);  // two signals at gain 1
            auto* tone = new SineSignal(mixer);
            tone->setForMidiNote(69.0f);
            auto* burst = new SamplesBufferSignal(mixer, &noise, 0);
            const int64_t t = s->getEarliestSafeFrameTimeForSoundOutput() + 2048;
            ASSERT_TRUE(tone->schedule(t, 1, 0, 8820, 0, 0));
            ASSERT_TRUE(burst->schedule(t + 13230, 1, 0, 44100, 0, 0));
            const int64_t toneStart = tone->oSchedule.iiWaveOutLoopStartFrameTime;
            ASSERT_GE(burst->initEchoOffsetSearch(15360, 256, -4096, 8192), 0);
            ASSERT_TRUE(s->addSignal(tone));
            ASSERT_TRUE(s->addSignal(burst));
            bool captured = false;
            for (int i = 0; i < 300 && !captured; ++i) {
                rig.run(10000);
                s->processToDate();
                captured = burst->yEnoughWaveInSignalForSearches(0);
            }
            ASSERT_TRUE(captured);
            EXPECT_NEAR(s->computeSpeakerOutputRmsVolume(toneStart + 1024, 4096), 1.0, 0.01);
            EXPECT_NEAR(s->computeSpeakerOutputRmsVolume(toneStart + 8820 + 1024, 2048), 0.0, 0.001);
            const int found = burst->iDoEchoOffsetSearch();
            // The device's own echo offset at the search window's centre; it counts output
            // frames as they sound, two queued blocks after their wave-out frame time.
            const int64_t reference = (burst->oSchedule.iiWaveOutLoopStartFrameTime + 256 + 7) & ~int64_t(7);
            const auto truth = rig.dev->trueEchoOffsetFrames(reference + burst->echoSearch().iSummingWindowFrames / 2);
            ASSERT_TRUE(truth.has_value());
            if (manual)
                EXPECT_EQ(found, *truth + 2 * 256);
            else
                EXPECT_NEAR(found, *truth + 2 * 256, 1);
            offsets.push_back(found);
            s->clearSignals();
        }
        ASSERT_EQ(offsets.size(), 2u);
        if (manual) {
            EXPECT_EQ(offsets[0], offsets[1]);
        }
    }
}

}  // namespace
