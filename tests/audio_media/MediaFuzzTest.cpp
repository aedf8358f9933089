// Damaged media files: truncated and bit-flipped copies of a real movie are opened, decoded
// whole, sought and shown. Each must end in a result (a failure is fine), never a crash, a hang
// or a leak; run under the sanitizers.

#include <gtest/gtest.h>

#include <memory>

#include "MediaFixtures.h"
#include "audio/media/FfmpegFile.h"
#include "audio/signals/FileSignal.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio_signals/SignalsTestSupport.h"

using namespace mediatest;
using namespace sigtest;

namespace {

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Everything a consumer does with a media object, with bounded work.
void exercise(const std::string& path, SignalMixer* mixer) {
    std::unique_ptr<PlayableMediaFile> m(PlayableMediaFile::createAtUnitScale(path, false));
    if (m) {
        int frames = 0;
        if (m->ySeekToStart())
            while (frames < 400000 && m->yNextAudioFrame()) frames += m->iAudioFrameSamples();
        for (int d : {0, 30000, 70000, 10, 200000}) {
            m->ySeekToFrame(d, 0, true);
            m->yCatchUpVideoAfterSeek(0, 0, true);
            for (int k = 0; k < 5; ++k) m->yPrepareVideoFrameAtAudioFrameTime(d + k * 2000);
        }
    }
    if (SamplesBufferSignal* s = SamplesBufferSignal::createFromFile(mixer, path, 0.0f)) delete s;
    if (FileSignal* f = FileSignal::createFromFile(mixer, path)) {
        f->schedule(0, 2, 1000, 30000, 100, 0);
        for (int k = 0; k < 4; ++k) f->replenishCircularSamplesBuffer();
        delete f;
    }
}

}  // namespace

TEST(MediaFuzz, TruncatedAndBitFlippedMoviesNeverCrash) {
    FakeHost host;
    OutputRig rig(8192, 256, 1024);
    const auto bytes = readFile(makeFixture({44100, 2, 1.0, true, true}));
    ASSERT_GT(bytes.size(), 2000u);
    Rng rng{0x9E3779B97F4A7C15ull};
    for (int i = 0; i < 120; ++i) {
        std::vector<unsigned char> b = bytes;
        if (i % 3 == 0) {
            b.resize(size_t(rng.next() % bytes.size()));
        } else {
            const int flips = 1 + int(rng.next() % (i % 3 == 1 ? 4 : 64));
            for (int k = 0; k < flips; ++k) b[size_t(rng.next() % b.size())] ^= uint8_t(1u << (rng.next() % 8));
        }
        const std::string path = writeFile("fuzz.mp4", b);
        exercise(path, &rig.mixer);
    }
    // The undamaged movie still decodes after all that.
    std::unique_ptr<PlayableMediaFile> m(PlayableMediaFile::createAtUnitScale(writeFile("intact.mp4", bytes), false));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->yPrepareVideoFrameAtAudioFrameTime(1000));
}
