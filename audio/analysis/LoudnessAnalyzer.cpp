/*
 * Measures how loud 16-bit PCM sounds, in the ReplayGain manner, and scales it by the resulting
 * gain. A run of samples passes through a tenth-order equal-loudness filter and then a
 * second-order high-pass. The squared output is summed over 50 ms blocks, and each full block adds
 * one count to a histogram of levels, from which the gain is read. Filter history, block sums and
 * the sample count live in the analyzer, so a track may arrive in several calls. init must come
 * first, since it picks the filter rows and sizes the buffers, and takeTrackGain ends a track and
 * clears the state for the next.
 */
#include "audio/analysis/LoudnessAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/buffers/SamplesBuffer.h"
#include "shell/base/Logging.h"

namespace {

// The level in dB that yields a gain of zero; louder material gets a negative gain and quieter
// material a positive one.
constexpr double kPinkReference = 64.82;
// Histogram resolution: one bin covers 0.01 dB, so bin 6482 stands for 64.82 dB.
constexpr double kStepsPerDb = 100.0;
// The gain follows the level reached by roughly the loudest 5 percent of blocks, so quiet passages
// and silence hardly pull it down.
constexpr double kPercentile = 0.95;
// The longest block of any rate in kRateTable. The step and output buffers are sized by it, so a
// higher analysis rate needs a larger value here.
constexpr int kMaxBlock = 4800;  // 50 ms at 96000

// Coefficients are interleaved in the order the filter loops use them: input tap 0, then output
// tap 1, input tap 1, output tap 2, input tap 2 and so on. Output taps are stored with the sign
// that is subtracted.
struct FilterRows {
    double yule[21];
    double butter[5];
};

// Filter rows by filter index: 96000, 64000, then the published ReplayGain rows.
const FilterRows kRows[] = {
    // 96000
    {{0.006471345933032, -7.22103125152679, -0.02567678242161, 24.7034187975904,  0.049805860704367,  -52.6825833623896,
      -0.05823001743528, 77.4825736677539,  0.040611847441914, -82.0074753444205, -0.010912036887501, 63.1566097101925,
      -0.00901635868667, -34.889569769245,  0.012448886238123, 13.2126852760198,  -0.007206683749426, -3.09445623301669,
      0.002167156433951, 0.340344741393305, -0.000261819276949},
     {0.99308203517541, -1.98611621154089, -1.98616407035082, 0.986211929160751, 0.99308203517541}},
    // 64000
    {{0.021776466467053,  -5.74819833657784,  -0.062376961003801, 16.246507961894,   0.107731165328514,
      -29.9691822642542,  -0.150994515142316, 40.027597579378,    0.170334807313632, -40.3209196052655,
      -0.157984942890531, 30.8542077487718,   0.121639833268721,  -17.5965138737281, -0.074094040816409,
      7.10690214103873,   0.031282852041061,  -1.82175564515191,  -0.00755421235941, 0.223619893831468,
      0.00117925454213},
     {0.989641019334721, -1.97917472731008, -1.97928203866944, 0.979389350028798, 0.989641019334721}},
    // 48000
    {{0.038575994352,     -3.84664617118067, -0.02160367184185, 7.81501653005538,  -0.00123395316851,
      -11.34170355132042, -9.291677959e-05,  13.05504219327545, -0.01655260341619, -12.28759895145294,
      0.02161526843274,   9.4829380631979,   -0.02074045215285, -5.87257861775999, 0.00594298065125,
      2.75465861874613,   0.00306428023191,  -0.86984376593551, 0.00012025322027,  0.13919314567432,
      0.00288463683916},
     {0.98621192462708, -1.97223372919527, -1.97242384925416, 0.97261396931306, 0.98621192462708}},
    // 44100
    {{0.0541865640643,   -3.47845948550071, -0.02911007808948, 6.36317777566148,  -0.00848709379851, -8.54751527471874,
      -0.00851165645469, 9.4769360780128,   -0.00834990904936, -8.81498681370155, 0.02245293253339,  6.85401540936998,
      -0.02596338512915, -4.39470996079559, 0.01624864962975,  2.19611684890774,  -0.00240879051584, -0.75104302451432,
      0.00674613682247,  0.13149317958808,  -0.00187763777362},
     {0.98500175787242, -1.96977855582618, -1.97000351574484, 0.9702284756635, 0.98500175787242}},
    // 32000
    {{0.15457299681924, -2.37898834973084, -0.09331049056315, 2.84868151156327,  -0.06247880153653, -2.64577170229825,
      0.02163541888798, 2.23697657451713,  -0.05588393329856, -1.67148153367602, 0.04781476674921,  1.00595954808547,
      0.00222312597743, -0.45953458054983, 0.03174092540049,  0.16378164858596,  -0.01390589421898, -0.05032077717131,
      0.00651420667831, 0.0234789740702,   -0.00881362733839},
     {0.97938932735214, -1.95835380975398, -1.95877865470428, 0.95920349965459, 0.97938932735214}},
    // 24000
    {{0.30296907319327,  -1.61273165137247, -0.22613988682123, 1.0797749225997,   -0.08587323730772, -0.2565625775407,
      0.03282930172664,  -0.1627671912044,  -0.00915702933434, -0.22638893773906, -0.02364141202522, 0.39120800788284,
      -0.00584456039913, -0.22138138954925, 0.06276101321749,  0.04500235387352,  -8.28086748e-06,   0.02005851806501,
      0.00205861885564,  0.00302439095741,  -0.02950134983287},
     {0.97531843204928, -1.95002759149878, -1.95063686409857, 0.95124613669835, 0.97531843204928}},
    // 22050
    {{0.33642304856132, -1.49858979367799, -0.2557224142557,  0.87350271418188, -0.11828570177555, 0.12205022308084,
      0.11921148675203, -0.80774944671438, -0.07834489609479, 0.47854794562326, -0.0046997791438,  -0.12453458140019,
      -0.0058950022444, -0.04067510197014, 0.05724228140351,  0.08333755284107, 0.00832043980773,  -0.04237348025746,
      -0.0163538138454, 0.02977207319925,  -0.0176017656815},
     {0.97316523498161, -1.94561023566527, -1.94633046996323, 0.94705070426118, 0.97316523498161}},
    // 16000
    {{0.4491525660845,   -0.62820619233671, -0.14351757464547, 0.29661783706366,  -0.22784394429749, -0.372563729424,
      -0.01419140100551, 0.00213767857124,  0.04078262797139,  -0.42029820170918, -0.12398163381748, 0.22199650564824,
      0.04097565135648,  0.00613424350682,  0.10478503600251,  0.06747620744683,  -0.01863887810927, 0.05784820375801,
      -0.03193428438915, 0.03222754072173,  0.00541907748707},
     {0.96454515552826, -1.92783286977036, -1.92909031105652, 0.93034775234268, 0.96454515552826}},
    // 12000
    {{0.56619470757641,  -1.04800335126349, -0.75464456939302, 0.29156311971249,  0.1624213774223,  -0.26806001042947,
      0.16744243493672,  0.00819999645858,  -0.18901604199609, 0.45054734505008,  0.3093178284183,  -0.33032403314006,
      -0.27562961986224, 0.0673936833311,   0.00647310677246,  -0.04784254229033, 0.08647503780351, 0.01639907836189,
      -0.0378898455484,  0.01807364323573,  -0.00588215443421},
     {0.96009142950541, -1.91858953033784, -1.92018285901082, 0.92177618768381, 0.96009142950541}},
    // 11025
    {{0.58100494960553,  -0.51035327095184, -0.53174909058578, -0.31863563325245, -0.14289799034253, -0.20256413484477,
      0.17520704835522,  0.1472815413433,   0.02377945217615,  0.38952639978999,  0.15558449135573,  -0.23313271880868,
      -0.25344790059353, -0.05246019024463, 0.01628462406333,  -0.02505961724053, 0.06920467763959,  0.02442357316099,
      -0.03721611395801, 0.01818801111503,  -0.00749618797172},
     {0.95856916599601, -1.9154210807478, -1.91713833199203, 0.91885558323625, 0.95856916599601}},
    // 8000
    {{0.53648789255105,  -0.2504987195602,  -0.42163034350696, -0.43193942311114, -0.00275953611929, -0.03424681017675,
      0.04267842219415,  -0.04678328784242, -0.10214864179676, 0.26408300200955,  0.14590772289388,  0.15113130533216,
      -0.02459864859345, -0.17556493366449, -0.11202315195388, -0.18823009262115, -0.04060034127,    0.05477720428674,
      0.0478866554818,   0.0470440968812,   -0.02217936801134},
     {0.94597685600279, -1.88903307939452, -1.89195371200558, 0.89487434461664, 0.94597685600279}},
};

// Links a sample rate to its row in kRows. With decimate set, the input is halved in rate first
// and the row is the one for the halved rate: 88200 uses row 3, the 44100 row.
struct RateEntry {
    int rate;
    int filterIndex;
    bool decimate;
};

// By rate index.
const RateEntry kRateTable[LoudnessAnalyzer::kRates] = {
    {96000, 0, false}, {88200, 3, true},  {64000, 1, false}, {48000, 2, false}, {44100, 3, false}, {32000, 4, false},
    {24000, 5, false}, {22050, 6, false}, {16000, 7, false}, {12000, 8, false}, {11025, 9, false}, {8000, 10, false},
};

// View over doubles with signed indices, so that a filter can read x[i - 10] before the current
// position. The caller guarantees that those earlier samples exist.
struct DoubleSource {
    const double* p;
    double operator[](ptrdiff_t i) const { return p[i]; }
    DoubleSource at(ptrdiff_t k) const { return {p + k}; }
};

// The same view over one channel of interleaved 16-bit samples. Indices count frames, and stride
// is the number of channels: with stride 2, index -1 reads the same channel two elements back.
struct Int16Source {
    const int16_t* p;
    ptrdiff_t stride;
    double operator[](ptrdiff_t i) const { return double(p[i * stride]); }
    Int16Source at(ptrdiff_t k) const { return {p + k * stride, stride}; }
};

// Tenth-order recursive filter. Each output depends on the ten inputs and ten outputs before it,
// so both x[-10..-1] and y[-10..-1] must be readable and hold the preceding signal. A long signal
// can be filtered in pieces with the same result as long as that history is in place.
template <class Source>
void yuleFilter(Source x, double* y, size_t n, const double* k) {
    for (size_t j = 0; j < n; ++j, ++y) {
        // The index is signed because i - 10 goes negative at the start of a run; an unsigned one
        // would wrap.
        const ptrdiff_t i = ptrdiff_t(j);
        // 1e-10 keeps the filter out of denormals.
        *y = 1e-10 + x[i] * k[0] - y[-1] * k[1] + x[i - 1] * k[2] - y[-2] * k[3] + x[i - 2] * k[4] - y[-3] * k[5] +
             x[i - 3] * k[6] - y[-4] * k[7] + x[i - 4] * k[8] - y[-5] * k[9] + x[i - 5] * k[10] - y[-6] * k[11] +
             x[i - 6] * k[12] - y[-7] * k[13] + x[i - 7] * k[14] - y[-8] * k[15] + x[i - 8] * k[16] - y[-9] * k[17] +
             x[i - 9] * k[18] - y[-10] * k[19] + x[i - 10] * k[20];
    }
}

// Second-order counterpart of yuleFilter: needs two valid values before both x and y.
void butterFilter(const double* x, double* y, size_t n, const double* k) {
    for (size_t j = 0; j < n; ++j, ++x, ++y)
        *y = x[0] * k[0] - y[-1] * k[1] + x[-1] * k[2] - y[-2] * k[3] + x[-2] * k[4];
}

// Sum of squares: a head of n mod 16, then groups of 16, each group summed before it is added.
double sumSquares(double sum, const double* v, size_t n) {
    // The head comes first so that the rest divides into whole groups: n = 35 gives 3 single
    // samples and then 2 groups. The incoming sum is carried on, which lets a block be summed over
    // several runs.
    for (size_t i = n % 16; i-- > 0;) {
        sum += *v * *v;
        ++v;
    }
    for (size_t i = n / 16; i-- > 0; v += 16) {
        sum += v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3] + v[4] * v[4] + v[5] * v[5] + v[6] * v[6] +
               v[7] * v[7] + v[8] * v[8] + v[9] * v[9] + v[10] * v[10] + v[11] * v[11] + v[12] * v[12] + v[13] * v[13] +
               v[14] * v[14] + v[15] * v[15];
    }
    return sum;
}

// Linear-phase low-pass for 88200 -> 44100: Kaiser-windowed sinc, cut-off 21 kHz.
constexpr int kDecimationTaps = 95;

// Modified Bessel function of order zero by its power series. Each term is the previous one times
// (x / 2k) squared: for x = 2 the terms run 1, 1, 0.25 and so on. It stops once a term is too
// small to change a double sum.
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Builds the taps on first use and shares them afterwards; initialisation of a function-local
// static is thread-safe, and the vector is const.
const std::vector<double>& decimationTaps() {
    static const std::vector<double> taps = [] {
        std::vector<double> h(kDecimationTaps);
        const double pi = 3.14159265358979323846;
        // Cut-off in cycles per input sample, about 0.238. It lies below 0.25, the Nyquist limit
        // after halving the rate, so that content above it is damped before it can alias.
        const double fc = 21000.0 / 88200.0;
        const double beta = 8.0;
        const int centre = (kDecimationTaps - 1) / 2;
        double total = 0.0;
        for (int k = 0; k < kDecimationTaps; ++k) {
            double t = k - centre;
            // At t = 0 the quotient is 0 / 0, so its limit 2 fc is used instead.
            double sinc = t == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
            double r = t / centre;
            // Kaiser window: 1 at the centre tap, falling to 1 / I0(8) at both ends, where r is -1
            // or 1. The max keeps a rounding error from putting a negative value under the root.
            double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
            h[size_t(k)] = sinc * w;
            total += h[size_t(k)];
        }
        // The taps are scaled to sum to 1, giving unity gain at DC, so decimation does not shift
        // the measured level of low frequencies.
        for (double& v : h) v /= total;
        return h;
    }();
    return taps;
}

}  // namespace

LoudnessAnalyzer::LoudnessAnalyzer() : aHistogram(kHistogramBins, 0u) {}

// Exact match only: a rate such as 44101 is not mapped to its neighbour but gives -1.
int LoudnessAnalyzer::rateIndexOf(int rate) {
    for (int i = 0; i < kRates; ++i)
        if (kRateTable[i].rate == rate) return i;
    return -1;
}

// Looks up by rate index, not by row number, so 88200 returns the 44100 row that its decimated
// signal is filtered with.
const double* LoudnessAnalyzer::yuleWalkerRow(int rateIndex) {
    if (rateIndex < 0 || rateIndex >= kRates) return nullptr;
    return kRows[kRateTable[rateIndex].filterIndex].yule;
}

const double* LoudnessAnalyzer::butterworthRow(int rateIndex) {
    if (rateIndex < 0 || rateIndex >= kRates) return nullptr;
    return kRows[kRateTable[rateIndex].filterIndex].butter;
}

// Forgets the signal seen so far, including a partly filled block, but keeps the chosen rate, the
// buffer sizes and the histogram. Before a rate is set the vectors are empty and the fills do
// nothing.
void LoudnessAnalyzer::clearFilterState() {
    std::memset(aLeftInput, 0, sizeof aLeftInput);
    std::memset(aRightInput, 0, sizeof aRightInput);
    std::fill(vLeftStep.begin(), vLeftStep.end(), 0.0);
    std::fill(vRightStep.begin(), vRightStep.end(), 0.0);
    std::fill(vLeftOut.begin(), vLeftOut.end(), 0.0);
    std::fill(vRightOut.begin(), vRightOut.end(), 0.0);
    ffLeftSum = ffRightSum = 0.0;
    iSamplesInBlock = 0;
}

// Returns 1 for a rate in the table. Otherwise it returns 0 and sets the filter index to -1, which
// makes the analysis calls refuse input. It does not touch the block sums, the sample count or the
// input history; init clears those right after.
int LoudnessAnalyzer::setSampleRate(int rate) {
    int index = rateIndexOf(rate);
    if (index < 0) {
        iRateIndex = iFilterIndex = -1;
        iBlockLength = 0;
        yDecimate = false;
        return 0;
    }
    iRateIndex = index;
    iFilterIndex = kRateTable[index].filterIndex;
    yDecimate = kRateTable[index].decimate;
    // Blocks are measured on the signal the filters see, so a decimated rate counts its output
    // samples: 88200 becomes 44100 and a block of 2205.
    int analysisRate = yDecimate ? rate / 2 : rate;
    // Rounded up when 50 ms is not a whole number of samples: 11025 * 0.05 = 551.25 gives 552.
    iBlockLength = int(std::ceil(analysisRate * 0.05));
    // Room for the longest block plus the history in front of it. Data starts at offset kOrder,
    // and the entries before it serve as the filters' negative indices.
    size_t size = size_t(kMaxBlock + kOrder);
    vLeftStep.assign(size, 0.0);
    vRightStep.assign(size, 0.0);
    vLeftOut.assign(size, 0.0);
    vRightOut.assign(size, 0.0);
    return 1;
}

// Starts a new measurement. The buffers are sized before they are cleared, and the state and
// histogram are cleared even when the rate is refused.
int LoudnessAnalyzer::init(int rate) {
    int ok = setSampleRate(rate);
    clearFilterState();
    std::fill(aHistogram.begin(), aHistogram.end(), 0u);
    return ok;
}

// Runs the first filter straight from interleaved samples. Ten frames before input and ten values
// before output must be readable, because the history is not taken from the analyzer here.
void LoudnessAnalyzer::equalLoudnessFilterInt16(const int16_t* input, ptrdiff_t stride, double* output, size_t n,
                                                const double* kernel) {
    yuleFilter(Int16Source{input, stride}, output, n, kernel);
}

void LoudnessAnalyzer::equalLoudnessFilter(const double* input, double* output, size_t n, const double* kernel) {
    yuleFilter(DoubleSource{input}, output, n, kernel);
}

void LoudnessAnalyzer::highPassFilter(const double* input, double* output, size_t n, const double* kernel) {
    butterFilter(input, output, n, kernel);
}

// Fills the second half of a channel's input buffer, the place for the first new samples; the
// older history in the first half stays. Channel 0 is left and every other value is right.
void LoudnessAnalyzer::copyChannelHistory(int channel, const int16_t* samples, ptrdiff_t stride, size_t n) {
    double* history = channel == 0 ? aLeftInput : aRightInput;
    size_t count = n < size_t(kOrder) ? n : size_t(kOrder);
    for (size_t i = 0; i < count; ++i) history[kOrder + i] = double(samples[ptrdiff_t(i) * stride]);
}

// Filters n samples, cutting them into runs that end at a block boundary or where the history
// buffer stops being needed. Returns 0 before changing any state when no rate is set or the
// channel count is neither 1 nor 2.
template <class Source>
int LoudnessAnalyzer::analyzeRun(Source left, Source right, size_t n, int channels) {
    if (n == 0) return 1;
    if (iFilterIndex < 0 || (channels != 1 && channels != 2)) return 0;
    const double* yule = kRows[iFilterIndex].yule;
    const double* butter = kRows[iFilterIndex].butter;
    const bool stereo = channels == 2;
    // Copies the first new samples behind the stored history, so that the first filter finds old
    // and new input in one contiguous array. Reading backwards from the caller's first sample
    // would leave its memory.
    const size_t head = n < size_t(kOrder) ? n : size_t(kOrder);
    for (size_t i = 0; i < head; ++i) {
        aLeftInput[kOrder + i] = left[ptrdiff_t(i)];
        if (stereo) aRightInput[kOrder + i] = right[ptrdiff_t(i)];
    }
    double* leftStep = vLeftStep.data() + kOrder;
    double* rightStep = vRightStep.data() + kOrder;
    double* leftOut = vLeftOut.data() + kOrder;
    double* rightOut = vRightOut.data() + kOrder;
    size_t position = 0;
    size_t remaining = n;
    while (remaining > 0) {
        // No run crosses a block end. With kOrder 10, a block of 2205 already holding 2000 samples
        // and n = 1000, the runs are 10, 195 (which completes the block) and 795.
        size_t run = std::min(remaining, size_t(iBlockLength - iSamplesInBlock));
        if (position < size_t(kOrder)) {
            // The first samples read their predecessors from the input history.
            run = std::min(run, size_t(kOrder) - position);
            yuleFilter(DoubleSource{aLeftInput + kOrder + position}, leftStep + iSamplesInBlock, run, yule);
            if (stereo)
                yuleFilter(DoubleSource{aRightInput + kOrder + position}, rightStep + iSamplesInBlock, run, yule);
        } else {
            // From here on position is at least kOrder, so all the look-back falls inside the
            // caller's own samples and no copy is needed.
            yuleFilter(left.at(ptrdiff_t(position)), leftStep + iSamplesInBlock, run, yule);
            if (stereo) yuleFilter(right.at(ptrdiff_t(position)), rightStep + iSamplesInBlock, run, yule);
        }
        // The second filter reads the first one's output, and its own earlier output, from just
        // before iSamplesInBlock, so both buffers must keep what earlier runs wrote.
        butterFilter(leftStep + iSamplesInBlock, leftOut + iSamplesInBlock, run, butter);
        ffLeftSum = sumSquares(ffLeftSum, leftOut + iSamplesInBlock, run);
        if (stereo) {
            butterFilter(rightStep + iSamplesInBlock, rightOut + iSamplesInBlock, run, butter);
            ffRightSum = sumSquares(ffRightSum, rightOut + iSamplesInBlock, run);
        } else {
            ffRightSum = ffLeftSum;  // mono counts as two equal channels
        }
        remaining -= run;
        position += run;
        iSamplesInBlock += int(run);
        if (iSamplesInBlock == iBlockLength) {
            // Mean square of the two channels in hundredths of a dB: a mean square of 1000000 is
            // 60 dB and gives 6000. The tiny addend keeps the logarithm finite for a zero sum;
            // such a level is far below 0 and lands in bin 0.
            double level = kStepsPerDb * 10.0 * std::log10((ffLeftSum + ffRightSum) / iBlockLength * 0.5 + 1e-37);
            int bin = 0;
            // Clamped before the conversion, since a level past the last bin, or an infinite one,
            // must not become an index.
            if (level >= kHistogramBins - 1)
                bin = kHistogramBins - 1;
            else if (level > 0)  // also false for NaN
                bin = int(level);
            ++aHistogram[size_t(bin)];
            ffLeftSum = ffRightSum = 0.0;
            // Moves the last kOrder values of each buffer to the front, where the next block looks
            // for its history. This has to happen before iSamplesInBlock is reset, because that
            // count locates the end of the data.
            std::memmove(vLeftOut.data(), vLeftOut.data() + iSamplesInBlock, kOrder * sizeof(double));
            std::memmove(vRightOut.data(), vRightOut.data() + iSamplesInBlock, kOrder * sizeof(double));
            std::memmove(vLeftStep.data(), vLeftStep.data() + iSamplesInBlock, kOrder * sizeof(double));
            std::memmove(vRightStep.data(), vRightStep.data() + iSamplesInBlock, kOrder * sizeof(double));
            iSamplesInBlock = 0;
        }
    }
    // The last inputs become the history of the next call.
    if (n < size_t(kOrder)) {
        // A call shorter than the history replaces only part of it. With kOrder 10 and n = 3, the
        // newest 7 old inputs move to the front and the 3 new ones follow, keeping time order.
        std::memmove(aLeftInput, aLeftInput + n, (kOrder - n) * sizeof(double));
        std::memmove(aRightInput, aRightInput + n, (kOrder - n) * sizeof(double));
        for (size_t i = 0; i < n; ++i) {
            aLeftInput[kOrder - n + i] = left[ptrdiff_t(i)];
            if (stereo) aRightInput[kOrder - n + i] = right[ptrdiff_t(i)];
        }
    } else {
        for (size_t i = 0; i < size_t(kOrder); ++i) {
            aLeftInput[i] = left[ptrdiff_t(n - kOrder + i)];
            if (stereo) aRightInput[i] = right[ptrdiff_t(n - kOrder + i)];
        }
    }
    return 1;
}

// Accepts separate channel arrays of doubles. In mono the right pointer may be null: left stands
// in for it and is not read as a second channel.
int LoudnessAnalyzer::analyzeSamples(const double* left, const double* right, size_t n, int channels) {
    if (n == 0) return 1;
    if (!left || (channels == 2 && !right)) return 0;
    return analyzeRun(DoubleSource{left}, DoubleSource{channels == 2 ? right : left}, n, channels);
}

// Halves the rate of the whole span with the low-pass and feeds the result to the analyzer. The
// low-pass keeps no state between calls: each call treats the samples outside its own span as
// zero.
int LoudnessAnalyzer::analyzeDecimated(SampleSpan samples) {
    const std::vector<double>& h = decimationTaps();
    const int taps = int(h.size());
    const int centre = (taps - 1) / 2;
    const int channels = samples.channels;
    const int64_t frames = samples.frames;
    const int16_t* s = samples.data;
    // An odd last frame yields no output of its own, though it still contributes to earlier
    // outputs through the taps. A single frame yields nothing and counts as success.
    const int64_t outFrames = frames / 2;
    // Working in chunks bounds the memory used for long input. The chunk size does not affect the
    // result, since the analyzer carries its filter history across calls.
    constexpr int64_t kChunk = 4096;
    std::vector<double> left(kChunk), right(kChunk);
    for (int64_t first = 0; first < outFrames; first += kChunk) {
        int64_t count = std::min(kChunk, outFrames - first);
        for (int64_t m = 0; m < count; ++m) {
            // Adding centre cancels the delay of the symmetric taps: output m has its middle tap
            // on input 2m. For m = 0, c is 47, so k = 47 reads frame 0 and higher k fall before
            // the start and are skipped.
            int64_t c = 2 * (first + m) + centre;
            double l = 0.0, r = 0.0;
            for (int k = 0; k < taps; ++k) {
                int64_t j = c - k;
                if (j < 0 || j >= frames) continue;
                l += h[size_t(k)] * s[j * channels];
                if (channels == 2) r += h[size_t(k)] * s[j * channels + 1];
            }
            left[size_t(m)] = l;
            right[size_t(m)] = r;
        }
        if (!analyzeSamples(left.data(), right.data(), size_t(count), channels)) return 0;
    }
    return 1;
}

// Entry point for 16-bit spans. Channel count and rate are checked before emptiness, so an empty
// span succeeds only on a usable analyzer. The span's own rate is not looked at here: it has to
// match the one given to init.
int LoudnessAnalyzer::analyze(SampleSpan samples) {
    if (samples.channels != 1 && samples.channels != 2) return 0;
    if (iFilterIndex < 0) return 0;
    if (samples.empty()) return 1;
    if (yDecimate) return analyzeDecimated(samples);
    const int16_t* s = samples.data;
    const ptrdiff_t stride = samples.channels;
    // Samples are interleaved, so the right channel starts one element after the left and shares
    // its stride.
    const int16_t* right = samples.channels == 2 ? s + 1 : s;
    return analyzeRun(Int16Source{s, stride}, Int16Source{right, stride}, size_t(samples.frames), samples.channels);
}

// Walks down from the loudest bin until about 5 percent of the blocks have been passed, and
// returns the distance of that bin's level from the reference. A null or empty histogram, or one
// without counts, gives kNotEnoughSamples.
double LoudnessAnalyzer::gainFromHistogram(const uint32_t* histogram, size_t bins) {
    if (!histogram || bins == 0) return kNotEnoughSamples;
    uint32_t total = 0;
    for (size_t i = 0; i < bins; ++i) total += histogram[i];
    if (total == 0) return kNotEnoughSamples;
    // Rounding up makes this at least 1 for any non-zero total, so the walk always ends on an
    // occupied bin. With 50 blocks, 2.5 becomes 3 and the third loudest block decides.
    int64_t upper = int64_t(std::ceil(total * (1.0 - kPercentile)));
    ptrdiff_t i = ptrdiff_t(bins);
    while (i-- > 0) {
        upper -= histogram[i];
        if (upper <= 0) break;
    }
    // A stop at bin 7000 means 70 dB and a gain of 64.82 - 70 = -5.18 dB.
    return kPinkReference - double(i) / kStepsPerDb;
}

// Reads the gain and makes the analyzer ready for another track at the same rate. A block not yet
// full is dropped, so a track shorter than 50 ms gives kNotEnoughSamples.
double LoudnessAnalyzer::takeTrackGain() {
    double gain = gainFromHistogram(aHistogram.data(), aHistogram.size());
    std::fill(aHistogram.begin(), aHistogram.end(), 0u);
    clearFilterState();
    return gain;
}

double trackGainDb(SampleSpan samples) {
    LoudnessAnalyzer analyzer;
    if (!analyzer.init(samples.rate)) return LoudnessAnalyzer::kNotEnoughSamples;
    // The result needs no check: a refused span adds no block, and the empty histogram then gives
    // kNotEnoughSamples.
    analyzer.analyze(samples);
    return analyzer.takeTrackGain();
}

// Turns the gain in dB into a linear factor, 10 to the power of gain / divisor. With divisor 20 a
// gain of -20 dB gives 0.1 and one of 6.02 dB about 2. Anything that cannot be measured or
// computed, including a zero divisor, falls back to 1.
float loudnessNormalisationFactor(SampleSpan samples, double divisor) {
    const double loudness = trackGainDb(samples);
    if (loudness == LoudnessAnalyzer::kNotEnoughSamples || !std::isfinite(loudness) || divisor == 0.0) return 1.0f;
    const float factor = float(std::pow(10.0f, float(loudness / divisor)));
    return std::isfinite(factor) ? factor : 1.0f;
}

// Scales the samples in [first, end) in place, saturating at the 16-bit limits: 30000 * 1.5 =
// 45000 is stored as 32767, where a bare conversion would not keep the value. The factor must be
// finite.
void applyGainToRun(int16_t* first, int16_t* end, float factor) {
    for (int16_t* p = first; p < end; ++p) {
        const double v = double(float(*p) * factor) + 0.5;
        if (v >= 32767.0)
            *p = 32767;
        else if (v <= -32768.0)
            *p = -32768;
        else
            *p = int16_t(int(v));
    }
}

bool applyGain(SamplesBuffer& buffer, float factor) {
    // A NaN would pass both saturation tests as false and reach the integer conversion, and so
    // would infinity times a zero sample; the buffer is left as it was.
    if (!std::isfinite(factor)) {
        logMessage(2, "Sample gain %f ignored", double(factor));
        return false;
    }
    // A buffer without initialised memory has nothing to scale, which counts as success.
    if (!buffer.yInitialised) return true;
    applyGainToRun(buffer.samplesStart(), buffer.samplesEnd(), factor);
    // The guard areas repeat samples of the ring, so they are refreshed after the scaling;
    // otherwise reads across the ring's ends would meet values from before the gain.
    buffer.copyPreGuard();
    buffer.copyPostGuard();
    return true;
}

// Measures the whole buffer first and then scales it by one constant factor. The divisor 20 is the
// one for amplitudes, as the factor multiplies samples and not power.
bool normaliseLoudness(SamplesBuffer& buffer) {
    return applyGain(buffer, loudnessNormalisationFactor(buffer.span(), 20.0));
}
