// Loudness analysis against Debian's libreplaygain (the published ReplayGain analysis) on the
// same samples, plus the edge cases and the rates that library does not cover.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/analysis/LoudnessAnalyzer.h"
#include "audio/buffers/SamplesBuffer.h"
#include "replaygain/gain_analysis.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Same algorithm, same operation order: the gains agree to rounding noise.
constexpr double kToleranceDb = 1e-9;

enum class Kind { Tone, WhiteNoise, SpeechLike, Sweep };

// Returns interleaved 16-bit samples. The generator is seeded on each call, so the same arguments
// give the same signal, and a failing case can be repeated from them.
std::vector<int16_t> makeSignal(Kind kind, int rate, int frames, int channels, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<int16_t> v(size_t(frames) * size_t(channels));
    // The filter state is shared by the channels, so stereo speech-like noise advances it twice a
    // frame and the two sides are related but not equal.
    double lp = 0.0, lp2 = 0.0;
    for (int i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            double x = 0;
            switch (kind) {
                case Kind::Tone:
                    // The left channel gets 1000 Hz and the right 440 Hz, so mixing up or dropping
                    // a channel changes the result.
                    x = std::sin(2 * kPi * (c ? 440.0 : 1000.0) * t);
                    break;
                case Kind::WhiteNoise:
                    x = 0.3 * gauss(rng);
                    break;
                case Kind::SpeechLike: {
                    // Low-passed noise in syllables of about 4 Hz with pauses between phrases.
                    lp += 0.2 * (gauss(rng) - lp);
                    lp2 += 0.3 * (lp - lp2);
                    double syllable = std::pow(std::max(0.0, std::sin(2 * kPi * 4.0 * t)), 2);
                    // Phrases last 1.1 s of each 1.5 s; in the pause the noise drops to 2 percent
                    // instead of full silence.
                    double phrase = std::fmod(t, 1.5) < 1.1 ? 1.0 : 0.02;
                    x = 2.5 * lp2 * syllable * phrase;
                    break;
                }
                case Kind::Sweep:
                    // The frequency is the slope of the phase, 50 + 0.1 * rate * t. After two
                    // seconds at 48000 Hz it reaches 9650 Hz, well below half the rate.
                    x = std::sin(2 * kPi * (50.0 * t + 0.5 * (rate * 0.2) * t * t / 2.0));
                    break;
            }
            double s = std::round(amplitude * 32767.0 * x);
            // The noise can exceed full scale, and converting an out-of-range double to int16_t is
            // undefined, so the value is clamped first.
            v[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::max(-32768.0, std::min(32767.0, s)));
        }
    }
    return v;
}

// The caller owns the returned buffer; both users wrap it in a unique_ptr.
SamplesBuffer* bufferOf(const std::vector<int16_t>& v, int rate, int channels) {
    int frames = int(v.size()) / channels;
    auto* b = new SamplesBuffer(frames, channels == 2, rate, 0);
    b->writeFramesAt(0, v.data(), frames);
    return b;
}

// Splits the samples into one array per channel and keeps their 16-bit scale, as the library
// expects. For mono, r repeats the left samples but is not passed on.
double referenceGain(const std::vector<int16_t>& v, int rate, int channels) {
    size_t frames = v.size() / size_t(channels);
    std::vector<double> l(frames), r(frames);
    for (size_t i = 0; i < frames; ++i) {
        l[i] = v[i * size_t(channels)];
        r[i] = v[i * size_t(channels) + size_t(channels - 1)];
    }
    // The library keeps its state in globals, so it is set up again for each signal. A rate it
    // refuses gives -1e9, which no real gain comes near, so the comparison fails visibly.
    if (gain_init_analysis(rate) != INIT_GAIN_ANALYSIS_OK) return -1e9;
    gain_analyze_samples(l.data(), channels == 2 ? r.data() : nullptr, frames, channels);
    // Debian's build returns the loudness level itself; the gain is the reference minus it.
    double level = gain_get_title();
    // The marker for too few samples is passed through as it is; subtracting it from the reference
    // would make it look like a gain.
    return level == GAIN_NOT_ENOUGH_SAMPLES ? level : 64.82 - level;
}

double ourGain(const std::vector<int16_t>& v, int rate, int channels) {
    std::unique_ptr<SamplesBuffer> b(bufferOf(v, rate, channels));
    return trackGainDb(b->span());
}

}  // namespace

TEST(LoudnessAnalyzer, MatchesPublishedAnalysis) {
    const int rates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    const Kind kinds[] = {Kind::Tone, Kind::WhiteNoise, Kind::SpeechLike, Kind::Sweep};
    // From near full scale down to a tone peak of about 98 steps out of 32767, where rounding to
    // 16 bits already matters.
    const double levels[] = {0.9, 0.1, 0.003};
    unsigned seed = 1;
    for (int rate : rates)
        for (Kind kind : kinds)
            for (double level : levels)
                for (int channels : {1, 2}) {
                    // The extra 123 frames leave an unfinished 50 ms block at the end, so both
                    // sides must treat a partial block alike. At 44100 Hz that is 40 blocks of
                    // 2205 and 123 left over.
                    std::vector<int16_t> v = makeSignal(kind, rate, rate * 2 + 123, channels, level, seed++);
                    double ref = referenceGain(v, rate, channels);
                    double ours = ourGain(v, rate, channels);
                    EXPECT_NEAR(ours, ref, kToleranceDb)
                        << "rate " << rate << " kind " << int(kind) << " level " << level << " ch " << channels;
                }
}

TEST(LoudnessAnalyzer, EdgeCases) {
    LoudnessAnalyzer a;
    EXPECT_EQ(a.init(44100), 1);
    // An empty call succeeds without reading its null pointers, and the track then still counts as
    // too short.
    EXPECT_EQ(a.analyzeSamples(nullptr, nullptr, 0, 1), 1);
    EXPECT_EQ(a.takeTrackGain(), -24601.0);
    EXPECT_EQ(a.init(37800), 0);

    std::vector<int16_t> shortOne(2000, 1000);
    // A track below one block and an unsupported rate give the same marker, so the value alone
    // does not tell which it was.
    EXPECT_EQ(ourGain(shortOne, 44100, 1), -24601.0);
    EXPECT_EQ(ourGain(std::vector<int16_t>(44100, 1000), 37800, 1), -24601.0);
    // One full block of silence is enough to be measured. Its level is 0 dB, so the gain is the
    // whole reference, 64.82.
    EXPECT_NEAR(ourGain(std::vector<int16_t>(2205, 0), 44100, 1), 64.82, 1e-12);

    EXPECT_EQ(a.init(22050), 1);
    // 50 ms at 22050 Hz are 1102.5 frames, rounded up to 1103; at 44100 Hz they are exactly 2205.
    EXPECT_EQ(a.blockLength(), 1103);
    EXPECT_EQ(a.init(44100), 1);
    EXPECT_EQ(a.blockLength(), 2205);

    std::vector<uint32_t> hist(12000, 0);
    // Bins are hundredths of a decibel, and the level is the one that the loudest 5 percent of
    // blocks reach. Of ten blocks that is the top one, bin 5009, so the gain is 64.82 - 50.09 =
    // 14.73.
    for (int i = 5000; i < 5010; ++i) hist[size_t(i)] = 1;
    EXPECT_NEAR(LoudnessAnalyzer::gainFromHistogram(hist.data(), hist.size()), 14.73, 1e-9);

    SamplesBuffer odd(4410, false, 44100, 0);
    odd.iChannels = 3;  // neither mono nor stereo
    EXPECT_EQ(a.analyze(odd.span()), 0);
}

TEST(LoudnessAnalyzer, MonoEqualsDuplicatedStereoAndRepeats) {
    std::vector<int16_t> mono = makeSignal(Kind::SpeechLike, 44100, 88200, 1, 0.3, 99);
    std::vector<int16_t> stereo(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    // Equality is exact because the power is averaged over the channels: two equal sides give the
    // same mean as one.
    double m = ourGain(mono, 44100, 1);
    EXPECT_EQ(m, ourGain(stereo, 44100, 2));
    EXPECT_EQ(m, ourGain(mono, 44100, 1));  // nothing is left over from the previous analysis
}

// Every rate gives a finite gain close to 48000's for the same tone (this covers the rows the
// library lacks: 96000, 88200 through decimation, 64000), and the filters die away after an
// impulse.
TEST(LoudnessAnalyzer, StableAtEveryRate) {
    const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    double at48 = ourGain(makeSignal(Kind::Tone, 48000, 96000, 2, 0.25, 5), 48000, 2);
    for (int rate : rates) {
        double g = ourGain(makeSignal(Kind::Tone, rate, rate * 2, 2, 0.25, 5), rate, 2);
        EXPECT_TRUE(std::isfinite(g)) << rate;
        EXPECT_NEAR(g, at48, 1.0) << rate;  // the published low-rate filters differ by up to 0.7 dB

        // The filters are also run on their own here, and a negative index would mean the rate has
        // no coefficient row.
        int index = LoudnessAnalyzer::rateIndexOf(rate);
        ASSERT_GE(index, 0);
        // The filters look back up to ten samples before the pointer they are given, so each array
        // starts with ten zeros as history and the signal begins at index 10.
        std::vector<double> x(size_t(rate) + 10, 0.0), y(x.size(), 0.0), z(x.size(), 0.0);
        x[10] = 32767.0;
        LoudnessAnalyzer::equalLoudnessFilter(x.data() + 10, y.data() + 10, size_t(rate),
                                              LoudnessAnalyzer::yuleWalkerRow(index));
        // Takes the first filter's output as its input, so the tail measured below is that of the
        // whole chain.
        LoudnessAnalyzer::highPassFilter(y.data() + 10, z.data() + 10, size_t(rate),
                                         LoudnessAnalyzer::butterworthRow(index));
        double tail = 0;
        // The last 100 outputs come almost a second after the impulse. An unstable filter would
        // have grown by then instead of falling below a thousandth of a step.
        for (size_t i = x.size() - 100; i < x.size(); ++i) tail = std::max(tail, std::fabs(z[i]));
        EXPECT_LT(tail, 1e-3) << rate;
    }
    // 88200 Hz: the same band-limited content as at 44100 gives the same loudness.
    std::vector<int16_t> hi(88200 * 2), lo(44100 * 2);
    for (int i = 0; i < 88200 * 2; ++i) {
        double t = i / 88200.0;
        hi[size_t(i)] = int16_t(8000 * (std::sin(2 * kPi * 300 * t) + 0.5 * std::sin(2 * kPi * 3100 * t) +
                                        0.3 * std::sin(2 * kPi * 9000 * t)));
    }
    for (int i = 0; i < 44100 * 2; ++i) {
        double t = i / 44100.0;
        lo[size_t(i)] = int16_t(8000 * (std::sin(2 * kPi * 300 * t) + 0.5 * std::sin(2 * kPi * 3100 * t) +
                                        0.3 * std::sin(2 * kPi * 9000 * t)));
    }
    EXPECT_NEAR(ourGain(hi, 88200, 1), ourGain(lo, 44100, 1), 0.1);
}

TEST(LoudnessAnalyzer, NormalisationFactorFollowsGain) {
    std::vector<int16_t> v = makeSignal(Kind::WhiteNoise, 44100, 88200, 1, 0.05, 3);
    std::unique_ptr<SamplesBuffer> b(bufferOf(v, 44100, 1));
    double gain = trackGainDb(b->span());
    float factor = loudnessNormalisationFactor(b->span(), 20.0);
    // Decibels become an amplitude factor by 10^(gain / 20), so 20 dB would give 10. The tolerance
    // is relative because the factor is a float.
    EXPECT_NEAR(factor, std::pow(10.0, gain / 20.0), 1e-4 * factor);
    // Rewrites the samples in place, so the gain and factor above had to be taken first. Rounding
    // the scaled samples to 16 bits is one reason the second gain is only near zero.
    EXPECT_TRUE(normaliseLoudness(*b));
    // After normalisation the buffer sits at the reference: gain near 0 dB.
    EXPECT_NEAR(trackGainDb(b->span()), 0.0, 0.1);
}
