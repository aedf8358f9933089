// What the virtual device played, sample by sample, for signals scheduled through the facade,
// in both mixing modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SoundRig.h"
#include "audio/SoundObject.h"
#include "audio/buffers/SamplesBuffer.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SignalMixer.h"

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
        auto* mixer = dynamic_cast<SignalMixer*>(s->getSignalMixer());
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
            for (int c = 0; c < ch; ++c) ASSERT_EQ(rec[(at + k) * ch + c], expected) << "frame " << k << " channel " << c;
        }
    }
}

}  // namespace
