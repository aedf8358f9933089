// The rate converter, sample-buffer signals, WAV files as signals and the sine signal.

#include <gtest/gtest.h>
#include <samplerate.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "SignalsTestSupport.h"
#include "audio/analysis/NoteConversions.h"
#include "audio/files/WavFile.h"
#include "audio/signals/CircularSamplesBufferSignal.h"
#include "audio/signals/SampleRateConverter.h"
#include "audio/signals/SamplesBufferSignal.h"
#include "audio/signals/SineSignal.h"

using namespace sigtest;

namespace {

// Converts a whole source in blocks of blockFrames; returns the packed frames.
std::vector<uint32_t> convert(const std::vector<int16_t>& src, bool stereo, int from, int to, int blockFrames) {
    SampleRateConverter c;
    c.init(stereo, from, to);
    const int ch = stereo ? 2 : 1;
    const int frames = int(src.size()) / ch;
    // The count returned for the whole source, plus two spare frames, sizes the buffer. The same
    // number goes into iMaxDestFrames, so the converter's limit and the real allocation agree;
    // raise one without the other and they no longer describe the same memory.
    const int n = c.setMaxDestFrames(frames) + 2;
    c.iMaxDestFrames = n;
    std::vector<uint32_t> out(size_t(n), 0);
    // The destination is set once, before the loop. Later packets must therefore carry on where
    // the previous one stopped, and the equality checks on block sizes 1 and 1000 depend on that.
    // Each uint32_t holds one left/right pair of 16-bit samples, for mono sources too.
    c.psDest = reinterpret_cast<int16_t*>(out.data());
    int written = 0;
    for (int at = 0; at < frames; at += blockFrames) {
        // The last block may be short: 1001 frames in blocks of 1000 give lengths 1000 and 1.
        const int len = std::min(blockFrames, frames - at);
        c.appendPacket(src.data() + size_t(at) * ch, len);
        written += c.convertPacket();
    }
    // Drops the unused tail, so that comparing two results compares only frames the converter
    // reported as written.
    out.resize(size_t(written));
    return out;
}

std::vector<int16_t> tone(int rate, int frames, double hz, double amp) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    // The product is a double before the division by rate, so no integer division occurs. The
    // amplitude must stay within 32767 or the cast to int16_t no longer holds the rounded value.
    for (int i = 0; i < frames; ++i) v[size_t(i)] = int16_t(std::lrint(amp * std::sin(2 * M_PI * hz * i / rate)));
    return v;
}

// SNR (dB) of a converted tone against the ideal tone at the destination rate.
double snr(const std::vector<double>& got, int rate, double hz, double amp, int skip) {
    double sig = 0, err = 0;
    // Leaves out skip frames at both ends, where a converter may still be settling or running out
    // of input. Adding skip to k, instead of subtracting it from the unsigned size, keeps a result
    // shorter than skip from wrapping round to a huge limit.
    for (size_t k = size_t(skip); k + size_t(skip) < got.size(); ++k) {
        // Frame k stands for time k / rate, so the measure also punishes a shift in time: a clean
        // tone that starts late scores badly.
        const double ideal = amp * std::sin(2 * M_PI * hz * double(k) / rate);
        sig += ideal * ideal;
        err += (got[k] - ideal) * (got[k] - ideal);
    }
    return 10 * std::log10(sig / err);
}

TEST(SampleRateConverter, WorkedExamplesAndBlockInvariance) {
    // Mono 22050 ramp into 44100: 0, 50, 100, ...; N source frames give 2N - 2.
    std::vector<int16_t> ramp(1000);
    // The ramp falls back to 0 at i = 300, but the 20 frames compared below reach only source
    // frames 0 to 10, where it still rises by 100 per frame.
    for (int i = 0; i < 1000; ++i) ramp[size_t(i)] = int16_t(i * 100 % 30000);
    const auto up = convert(ramp, false, 22050, 44100, 1 << 20);
    // 1000 source frames have 999 intervals between them, and each interval yields two frames at
    // double the rate: 999 * 2 = 1998.
    ASSERT_EQ(up.size(), 1998u);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(up[size_t(k)], packFrame(int16_t(50 * k), int16_t(50 * k)));
    // Stereo at the same rate is copied frame for frame.
    std::vector<int16_t> st = {1, -1, 2, -2, 3, -3};
    EXPECT_EQ(convert(st, true, 44100, 44100, 2),
              (std::vector<uint32_t>{packFrame(1, -1), packFrame(2, -2), packFrame(3, -3)}));
    // Any block size gives the same output, at every ratio.
    const auto src = tone(44100, 20000, 997.0, 12000);
    for (auto rates : {std::pair<int, int>{44100, 48000}, {48000, 44100}, {22050, 48000}, {44100, 44100}}) {
        const auto whole = convert(src, false, rates.first, rates.second, 1 << 20);
        // The run with blocks of 1 is the hardest case: each interpolation needs two neighbouring
        // source frames, so the earlier one has to be remembered from packet to packet.
        EXPECT_EQ(convert(src, false, rates.first, rates.second, 1000), whole);
        EXPECT_EQ(convert(src, false, rates.first, rates.second, 1), whole);
    }
    // A slow ramp stays monotonic at 44100 -> 48000 (no sample taken from the wrong interval).
    std::vector<int16_t> slow(30000);
    for (int i = 0; i < 30000; ++i) slow[size_t(i)] = int16_t(i);
    const auto mono = convert(slow, false, 44100, 48000, 4096);
    // Source frames advance by 44100 / 48000 = 0.92 per output frame on a ramp of step 1, so
    // rounded neighbours may be equal. That is why the check is "not less" and not "greater".
    for (size_t k = 1; k < mono.size(); ++k) ASSERT_GE(frameLeft(mono[k]), frameLeft(mono[k - 1])) << k;
    // One frame at a time gives the same frames as whole blocks.
    SampleRateConverter c;
    c.init(false, 44100, 48000);
    // Only the first 4096 source frames are given here, so the loop ends when they run out and
    // compares a prefix of mono, which was made from 30000 frames.
    c.setSource(slow.data(), 4096, 0);
    uint32_t v;
    for (size_t k = 0; c.yGetNextDestFrame(&v); ++k) ASSERT_EQ(v, mono[k]);
}

TEST(SampleRateConverter, SeekStartFrameAlignsTheFirstFrame) {
    std::vector<int16_t> ramp(2000);
    for (int i = 0; i < 2000; ++i) ramp[size_t(i)] = int16_t(i * 10);
    SampleRateConverter c;
    c.init(false, 44100, 48000);
    c.setSource(ramp.data(), 2000, 500);
    uint32_t v;
    ASSERT_TRUE(c.yGetNextDestFrame(&v));
    // Source frame 500 of a ramp with step 10 is 5000, so the first output frame falls exactly on
    // the start frame, with no interpolation offset.
    EXPECT_EQ(frameLeft(v), 5000);
    ASSERT_TRUE(c.yGetNextDestFrame(&v));
    EXPECT_GT(frameLeft(v), 5000);
    // The second output frame lies 0.92 source frames further on, at about 5009, hence strictly
    // between the values of source frames 500 and 501.
    EXPECT_LT(frameLeft(v), 5010);
}

TEST(SampleRateConverter, ToneSnrMatchesLibsamplerateLinear) {
    const double amp = 16000, hz = 1000;
    for (auto rates : {std::pair<int, int>{44100, 48000}, {48000, 44100}}) {
        const int frames = rates.first * 2;
        const auto src = tone(rates.first, frames, hz, amp);
        const auto ours = convert(src, false, rates.first, rates.second, 4096);
        std::vector<double> got;
        // The source is mono and lands equally in both channels, so the left one is enough.
        for (uint32_t f : ours) got.push_back(frameLeft(f));
        // libsamplerate's linear interpolator on the same input.
        std::vector<float> in(src.begin(), src.end()), out(size_t(frames) * 2);
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = frames;
        d.data_out = out.data();
        d.output_frames = long(out.size());
        // The ratio is output rate over input rate; swapping the two would resample in the wrong
        // direction.
        d.src_ratio = double(rates.second) / rates.first;
        ASSERT_EQ(src_simple(&d, SRC_LINEAR, 1), 0);
        std::vector<double> ref(out.begin(), out.begin() + d.output_frames_gen);
        const double ourSnr = snr(got, rates.second, hz, amp, 64);
        const double refSnr = snr(ref, rates.second, hz, amp, 64);
        // The converter may be up to 2 dB worse than the library, but the fixed floor of 50 dB
        // below still applies even if the library itself scores low.
        EXPECT_GT(ourSnr, refSnr - 2.0) << rates.first << " -> " << rates.second << ": " << ourSnr << " dB vs "
                                        << refSnr;
        EXPECT_GT(ourSnr, 50.0);
    }
}

class SignalsFixture : public ::testing::Test {
protected:
    FakeHost host;
    OutputRig rig{8192, 256, 1024};
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/nuv-signals-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    // Runs after a failed ASSERT in the test body too, so the directory is removed in that case as
    // well.
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string writeWav(const std::string& name, int rate, int channels, const std::vector<int16_t>& samples) {
        const std::string path = dir + "/" + name;
        WavFile w;
        w.setPcmFormat(rate, 16, uint16_t(channels));
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_TRUE(w.openForWriting(path.c_str()));
        EXPECT_TRUE(w.writeBytes(samples.data(), int(samples.size() * 2)));
        EXPECT_TRUE(w.close());
        return path;
    }
};

TEST_F(SignalsFixture, BufferSignalGainChannelsEndAndClone) {
    auto* b = new SamplesBuffer(4, true, 44100, 0);
    int16_t* p = b->samplesStart();
    // Stereo samples are interleaved: left at 2 * i, right at 2 * i + 1. The opposite signs would
    // reveal swapped channels.
    for (int i = 0; i < 4; ++i) p[2 * i] = 1000, p[2 * i + 1] = -1000;
    auto* s = new SamplesBufferSignal(&rig.mixer);
    s->adoptSamplesBuffer(b);
    EXPECT_EQ(s->dGetNextAudioFrameFromMedia(), packFrame(1000, -1000));
    s->setAmplitude(0.5f);
    EXPECT_EQ(s->dGetNextAudioFrameFromMedia(), packFrame(500, -500));
    s->ffNormalisationFactor = 2.0;
    // The gain is amplitude times normalisation factor, here 1.0 * 2.0 = 2. The amplitude is set
    // after the factor so that the new factor is taken into the gain.
    s->setAmplitude(1.0f);
    EXPECT_EQ(s->fGain, 2.0f);
    EXPECT_EQ(s->dGetNextAudioFrameFromMedia(), packFrame(2000, -2000));
    // Takes the fourth and last frame, so the next read is the first one past the end.
    s->dGetNextAudioFrameFromMedia();
    EXPECT_EQ(s->dGetNextAudioFrameFromMedia(), 0u);  // past the end: silent
    EXPECT_EQ(s->dGetNextAudioFrameFromMedia(), 0u);
    // Seeking works after the end has been reached, and playback resumes at the gain in force.
    EXPECT_TRUE(s->ySeekToAudioFrame(1));
    EXPECT_EQ(s->dGetNextAudioFrameFromMedia(), packFrame(2000, -2000));

    // Declared before the signal that uses it, so it is destroyed after that signal.
    SamplesBuffer mono(2, false, 44100, 0);
    mono.samplesStart()[0] = 300;
    SamplesBufferSignal m(&rig.mixer, &mono, 0.0f);
    EXPECT_EQ(m.dGetNextAudioFrameFromMedia(), packFrame(300, 300));

    // A clone shares the samples; its source may go first.
    s->setAmplitude(0.5f);
    s->ffNormalisationFactor = 1.0;
    s->setAmplitude(1.0f);
    SamplesBufferSignal* c = SamplesBufferSignal::clone(&rig.mixer, s, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->schedule(0, 1, 0, 0, 0, 0));
    EXPECT_EQ(c->getLoopFramesToPlay(), 4);
    EXPECT_EQ(c->dGetNextAudioFrameFromMedia(), packFrame(1000, -1000));
    delete s;
    EXPECT_EQ(c->dGetNextAudioFrameFromMedia(), packFrame(1000, -1000));
    delete c;

    // An empty signal refuses what needs samples.
    SamplesBufferSignal empty(&rig.mixer);
    EXPECT_FALSE(empty.schedule(0, 1, 0, 0, 0, 0));
    EXPECT_EQ(empty.getFrameTimeDurationOfFile(), 0);
    EXPECT_EQ(empty.getSignedCharSamplesAsBase64Mono(), "");
    empty.initWithSamplesBuffer(nullptr, 0);
    EXPECT_EQ(empty.poSamples, nullptr);
}

// Signals that read a buffer they do not own never free it. Those that play it from its start
// share one play position; one with a start offset, and every clone, keeps its own.
TEST_F(SignalsFixture, BufferSignalsReadWithoutOwningAndKeepTheirPositions) {
    SamplesBuffer caller(8, false, 1000, 0);
    for (int i = 0; i < 8; ++i) caller.samplesStart()[i] = int16_t(100 * (i + 1));
    auto value = [](int frame) { return packFrame(int16_t(100 * (frame + 1)), int16_t(100 * (frame + 1))); };
    {
        SamplesBufferSignal a(&rig.mixer, &caller, 0.0f), b(&rig.mixer, &caller, 0.0f);
        EXPECT_EQ(a.readState(), b.readState());
        EXPECT_EQ(a.dGetNextAudioFrameFromMedia(), value(0));
        EXPECT_EQ(b.dGetNextAudioFrameFromMedia(), value(1));  // the position is shared
        const struct {
            float ms;
            int firstFrame;
        } offsets[] = {{2.0f, 2}, {10.0f, 2}, {-1.0f, 7}};  // 1 ms is one frame; offsets wrap
        for (const auto& o : offsets) {
            SCOPED_TRACE(o.ms);
            auto* c = new SamplesBufferSignal(&rig.mixer, &caller, o.ms);
            EXPECT_NE(c->readState(), a.readState());
            EXPECT_EQ(c->dGetNextAudioFrameFromMedia(), value(o.firstFrame));
            SamplesBufferSignal* d = SamplesBufferSignal::clone(&rig.mixer, c, 0);
            ASSERT_NE(d, nullptr);
            EXPECT_NE(d->readState(), c->readState());
            EXPECT_EQ(d->getFrameTimeDurationOfFile(), 8);
            EXPECT_EQ(d->dGetNextAudioFrameFromMedia(), value(0));
            // The buffer does not wrap when played: after its last frame comes silence.
            EXPECT_EQ(c->dGetNextAudioFrameFromMedia(), o.firstFrame + 1 < 8 ? value(o.firstFrame + 1) : 0u);
            delete c;
            EXPECT_EQ(d->dGetNextAudioFrameFromMedia(), value(1));
            delete d;
        }
        EXPECT_EQ(a.dGetNextAudioFrameFromMedia(), value(2));
    }
    // Every reader is gone and the samples are the caller's still (ASan sees any free).
    EXPECT_EQ(caller.samplesStart()[7], 800);
}

TEST_F(SignalsFixture, WavFilesBecomeSignalsAtTheDeviceRate) {
    // 22050 Hz mono ramp of 1001 frames (an odd byte count) into the 44100 Hz device.
    std::vector<int16_t> ramp(1001);
    for (int i = 0; i < 1001; ++i) ramp[size_t(i)] = int16_t(i * 20);
    SamplesBufferSignal* s = SamplesBufferSignal::createFromFile(&rig.mixer, writeWav("ramp.wav", 22050, 1, ramp));
    ASSERT_NE(s, nullptr);
    // The duration is counted at the device rate: 1001 * 2 = 2002. That is two more than the
    // frames that carry sound, since conversion yields 2N - 2 = 2000.
    EXPECT_EQ(s->getFrameTimeDurationOfFile(), 2002);
    EXPECT_EQ(s->sName.rfind("SamplesBuffer: ", 0), 0u);
    EXPECT_TRUE(s->schedule(0, 1, 0, 0, 0, 0));
    for (int k = 0; k < 2000; ++k)
        ASSERT_EQ(s->dGetNextAudioFrameFromMedia(), packFrame(int16_t(10 * k), int16_t(10 * k)));
    EXPECT_EQ(s->dGetNextAudioFrameFromMedia(), 0u);  // the last interval is not produced

    // Stereo at the device rate: frame for frame.
    std::vector<int16_t> st = {5, -5, 6, -6, 7, -7};
    SamplesBufferSignal* t = SamplesBufferSignal::createFromWavFile(&rig.mixer, writeWav("st.wav", 44100, 2, st), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getFrameTimeDurationOfFile(), 3);
    EXPECT_EQ(t->dGetNextAudioFrameFromMedia(), packFrame(5, -5));

    // The same samples in a file whose "data" chunk comes before its "fmt " chunk.
    std::vector<unsigned char> f;
    auto id = [&f](const char* four) { f.insert(f.end(), four, four + 4); };
    auto u16 = [&f](uint32_t v) {
        // WAV numbers are little-endian, so the low byte goes first; u32 likewise sends its low
        // half first.
        f.push_back(uint8_t(v));
        f.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFFu);
        u16(v >> 16);
    };
    id("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 8 + 12 for the data chunk and
    // 8 + 16 for the format chunk, 48 in all.
    u32(4 + 8 + 12 + 8 + 16);
    id("WAVE");
    id("data");
    // Three stereo frames of 4 bytes each.
    u32(12);
    for (int16_t v : st) u16(uint16_t(v));
    id("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    const std::string reordered = dir + "/reordered.wav";
    FILE* out = fopen(reordered.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(f.data(), 1, f.size(), out), f.size());
    // Closing flushes the buffered bytes, which must be on disk before the file is opened for
    // reading below.
    fclose(out);
    SamplesBufferSignal* r = SamplesBufferSignal::createFromWavFile(&rig.mixer, reordered, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getFrameTimeDurationOfFile(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r->dGetNextAudioFrameFromMedia(), packFrame(st[2 * k], st[2 * k + 1])) << k;

    // Unknown extensions, missing and malformed files, media without a decoder: null.
    for (const char* bad : {"x.WAV", "x.ogg", "x", "missing.wav", "movie.mp4"})
        EXPECT_EQ(SamplesBufferSignal::createFromFile(&rig.mixer, dir + "/" + bad), nullptr) << bad;
    // Mono at 22050 Hz was accepted for the ramp above, so the sample width of 8 bits is what sets
    // this file apart.
    const std::string eight = dir + "/eight.wav";
    {
        WavFile w;
        w.setPcmFormat(22050, 8, 1);
        ASSERT_TRUE(w.openForWriting(eight.c_str()));
        const unsigned char bytes[100] = {};
        w.writeBytes(bytes, 100);
        w.close();
    }
    EXPECT_EQ(SamplesBufferSignal::createFromFile(&rig.mixer, eight), nullptr);
    EXPECT_EQ(SamplesBufferSignal::createFromFile(nullptr, dir + "/ramp.wav"), nullptr);
    EXPECT_EQ(SamplesBufferSignal::createFromMpegFile_Fast(&rig.mixer, "a.mp4", 0), nullptr);
}

TEST_F(SignalsFixture, CircularSignalPlaysItsRingAndSynchronises) {
    CircularSamplesBufferSignal* c = CircularSamplesBufferSignal::create(&rig.mixer, 1024);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sName, "CircularSamplesBuffer");
    EXPECT_EQ(CircularSamplesBufferSignal::create(&rig.mixer, -5), nullptr);
    EXPECT_FALSE(c->init(0));
    int16_t* p = c->poRing->samplesStart();
    p[0] = 7;
    p[1] = -7;
    EXPECT_EQ(c->dGetNext(123), packFrame(7, -7));
    for (int i = 1; i < 1024; ++i) c->dGetNext(0);
    EXPECT_EQ(c->dGetNext(0), packFrame(7, -7));  // wrapped: the ring replays
    rig.ring.iiToProcessFrame.store(5000);
    c->synchronise();
    EXPECT_EQ(c->iiFrameTime, 5000 + 256);
    EXPECT_EQ(c->poRing->framesAvailable(), 256);
    EXPECT_TRUE(c->schedule(1, 2, 3, 4, 5, 6));
}

// Zero crossings per second of the left channel.
double frequencyOf(const std::vector<uint32_t>& v, size_t from, size_t to, int rate) {
    // Counts upward crossings only, one per cycle. The result moves in steps of rate / (to -
    // from): over 22050 frames at 44100 Hz one crossing is worth 2 Hz, so short ranges need a
    // wider tolerance.
    int up = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (frameLeft(v[i - 1]) < 0 && frameLeft(v[i]) >= 0) ++up;
    return double(up) * rate / double(to - from);
}

TEST_F(SignalsFixture, SineTonesNotesChannelsAndContinuity) {
    SineSignal* s = SineSignal::create(&rig.mixer);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->schedule(0, 1, 0, 0, 0, 0));  // a continuous tone
    std::vector<uint32_t> v;
    for (int i = 0; i < 44100; ++i) v.push_back(s->dGetNextAudioFrameFromMedia());
    EXPECT_NEAR(frequencyOf(v, 0, v.size(), 44100), 2205.0, 1.0);
    int16_t peak = 0;
    for (uint32_t f : v) {
        peak = std::max(peak, frameLeft(f));
        ASSERT_EQ(frameLeft(f), frameRight(f));
    }
    // At 2205 Hz a cycle is 20 frames, so a sample falls on the crest and full scale is reached,
    // give or take one for rounding.
    EXPECT_GE(peak, 32766);

    // Phase continuity across mixer blocks: the mixed output equals the tone made in one run.
    SineSignal* a = SineSignal::create(&rig.mixer);
    SineSignal* ref = SineSignal::create(&rig.mixer);
    a->setForMidiNote(69);
    ref->setForMidiNote(69);
    ASSERT_TRUE(a->schedule(0, 1, 0, 0, 0, 0));
    ASSERT_TRUE(ref->schedule(0, 1, 0, 0, 0, 0));
    rig.mixer.addSignal(a);
    std::vector<uint32_t> mixed;
    for (int b = 0; b < 20; ++b) rig.callback(&mixed);
    // One signal goes through the mixer in blocks while its twin is read directly. A phase
    // restarted or a frame lost at a block edge shows up as the first unequal index.
    for (size_t i = 0; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], ref->dGetNextAudioFrameFromMedia()) << i;
    EXPECT_NEAR(frequencyOf(mixed, 0, mixed.size(), 44100), 440.0, 440.0 * 0.01);
    rig.mixer.removeSignalSynchronously(a);

    // Notes: middle C, a rest, E at 64/127; the loop is their total.
    SineSignal* n = SineSignal::create(&rig.mixer);
    n->appendMidiNote(60, 22050, 127);
    n->appendMidiNote(0, 11025, -1);
    n->appendMidiNote(64, 22050, 64);
    ASSERT_TRUE(n->schedule(0, 1, 0, 0, 0, 0));
    // 22050 + 11025 + 22050 = 55125; the rest counts towards the loop like a sounding note.
    EXPECT_EQ(n->oSchedule.iLoopFramesToPlay, 55125);
    std::vector<uint32_t> w;
    for (int i = 0; i < 55125; ++i) w.push_back(n->dGetNext(i));
    EXPECT_NEAR(frequencyOf(w, 0, 22050, 44100), 261.63, 261.63 * 0.01);
    for (size_t i = 22050; i < 33075; ++i) ASSERT_EQ(w[i], 0u);
    EXPECT_NEAR(frequencyOf(w, 33075, 55125, 44100), 329.63, 329.63 * 0.01);
    int16_t ePeak = 0;
    for (size_t i = 33075; i < 55125; ++i) ePeak = std::max(ePeak, frameLeft(w[i]));
    // Velocity scales the peak linearly: 32767 * 64 / 127 is about 16513.
    EXPECT_NEAR(ePeak, 32767.0 * 64 / 127, 40);
    EXPECT_EQ(n->dGetNext(55125), 0u);

    // Channel modes; an illegal one is refused and the mode kept.
    SineSignal* c = SineSignal::create(&rig.mixer);
    // Moves the phase on by one frame first, because a sample lying on a zero crossing would fail
    // the non-zero checks below.
    c->dGetNextSin();
    c->setChannelMode(eRightChannelOnly);
    uint32_t f = c->dGetNextSin();
    EXPECT_EQ(frameLeft(f), 0);
    EXPECT_NE(frameRight(f), 0);
    c->setChannelMode(eLeftChannelOnly);
    f = c->dGetNextSin();
    EXPECT_NE(frameLeft(f), 0);
    EXPECT_EQ(frameRight(f), 0);
    c->setChannelMode(0);
    EXPECT_EQ(c->eChannelMode, eLeftChannelOnly);

    // Pitches at or above Nyquist and not-a-number are refused.
    const double inc = c->ffAngleInc;
    // Note 140 is 440 * 2^(71 / 12), about 26580 Hz, above the 22050 Hz limit of a 44100 Hz
    // device. Both refused calls must leave the increment exactly as it was.
    c->setForMidiNote(140.0f);
    c->setForMidiNote(std::nanf(""));
    EXPECT_EQ(c->ffAngleInc, inc);
    c->setForMidiNote(69);
    // A full circle divided by the angle step is the cycle length in frames, about 100.2 for 440
    // Hz.
    EXPECT_NEAR(2 * M_PI / c->ffAngleInc, 44100.0 / 440.0, 0.01);

    // Every loop of a note-less tone sounds.
    SineSignal* l = SineSignal::create(&rig.mixer);
    ASSERT_TRUE(l->schedule(0, 3, 0, 100, 50, 0));
    for (int loop = 0; loop < 3; ++loop) {
        int nonZero = 0;
        // A loop spans 150 frames, 100 of tone and 50 of pause. With a zero every 10 frames about
        // 90 are non-zero, so 85 leaves a little room, while a loop that stayed silent would count
        // 0.
        for (int i = 0; i < 150; ++i) nonZero += l->dGetNext(loop * 150 + i) != 0;
        EXPECT_GE(nonZero, 85) << "loop " << loop;  // the default tone crosses 0 every 10 frames
    }

    // The sweep: up by one semitone in a second, then down.
    SineSignal* sw = SineSignal::create(&rig.mixer);
    sw->setForVaryingMidiNote(69, 2.0, 1.0);
    const double inc69 = sw->computeSinAngleIncForMidiNote(69), inc70 = sw->computeSinAngleIncForMidiNote(70);
    for (int i = 0; i < 44100; ++i) sw->dGetNextSin();
    // The tolerance is one percent of the semitone step, not of the pitch, so a sweep that stops
    // short of note 70 is noticed.
    EXPECT_NEAR(sw->ffAngleInc, inc70, (inc70 - inc69) * 0.01);
    // A hundred frames past the top give the turn some slack, so it need not happen on one exact
    // frame; the step of the increment must then be negative.
    for (int i = 0; i < 100; ++i) sw->dGetNextSin();
    EXPECT_LT(sw->ffAngleIncInc, 0.0);
}

}  // namespace
