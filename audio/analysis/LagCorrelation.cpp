#include "audio/analysis/LagCorrelation.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/analysis/SegmentKernels.h"

// Exactness of the FFT method.
//
// Every per-lag sum is an integer of magnitude at most window * 2^30 (16-bit samples), far below
// 2^53 for any window a ring can hold, so a computed sum rounds to the exact integer whenever its
// error is below 1/2. For the cyclic convolution of two real vectors x and y of N = 2^n points
// computed in double precision (unit roundoff eps = 2^-53, twiddle factors within beta of exact)
// the error of every output is at most (Percival, Math. Comp. 72 (2003), theorem 5.1)
//   |x|_2 |y|_2 ((1 + eps)^(3n) (1 + eps sqrt(5))^(3n + 1) (1 + beta)^(3n) - 1)
//     ~= |x|_2 |y|_2 eps (15.71 n + 2.24)      with beta = 2 eps (FFTW's accurate twiddles),
// and one more level is counted for the real-input transforms' pre- and post-processing pass
// (n = log2 N + 1). Here |x|_2^2 is the energy of the reference part of a piece and |y|_2^2 that
// of its span part, both known exactly from prefix sums before any transform, and the bound is
// kept below 1/4: twice the margin over what rounding needs.
//
// Worst case, full-scale (saturated) samples, |x|_2^2 <= P 2^30 and |y|_2^2 <= (P + L - 1) 2^30
// for a piece of P window frames at L lags:
//   default search, W = 15360, L = 12288, N = 2^15:  sqrt(15360 * 27647) = 20607,
//     bound 20607 * 2^30 * 2^-53 * (15.71 * 16 + 2.24) = 0.62: four pieces of 3840 frames
//     (N = 2^14, bound 0.22) keep it;
//   longest window a script can set: the device rings hold 5 s (240000 frames at 48 kHz) and the
//     search needs W + L <= ring frames; W = 200000 at L = 40000 (N = 2^18) gives 7.9, and
//     pieces of at most 1400 frames (N = 2^16, bound 0.24) keep it.
// Pieces of a few frames always reach the limit for spans of that size (8 frames against
// 240000 lags: 0.05); where none would, the direct kernel gives the sums.
//
// The bound uses the actual energies, so ordinary input (well below full scale) needs no split;
// saturated or clipped input is split as far as it needs.

namespace {
constexpr double kEps = 1.0 / 9007199254740992.0;  // 2^-53
constexpr double kBoundLimit = 0.25;
constexpr int kMinFftSize = 32;
// Sums stay below 2^51 (the rounding in addRounded) for windows below 2^21 frames; longer ones,
// far beyond any ring, go to the direct kernel.
constexpr int kFftWindowLimit = 1 << 21;

// Cost estimate in nanoseconds on a current x86-64 core (AVX2 kernel, FFTW's double codelets).
constexpr double kDirectNsPerMultiplyAdd = 0.06;
constexpr double kDirectNsPerLag = 6.0;
constexpr double kFftNsPerPointLevel = 0.45;  // three N-point transforms: 0.45 N log2 N
constexpr double kFftNsPerPoint = 2.0;        // conversions, cross spectrum, rounding

int fftSizeFor(int64_t points) {
    int n = kMinFftSize;
    while (n < points) n *= 2;
    return n;
}

double fftCost(int n) { return kFftNsPerPointLevel * n * std::log2(double(n)) + kFftNsPerPoint * n; }

struct FftPlans {
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

std::mutex gPlanMutex;

// Plans made once per size and kept for the life of the process (the map is never freed, so a
// search still running at exit keeps valid plans); a plan FFTW could not make stays null.
const FftPlans& plansFor(int n) {
    static std::once_flag once;
    std::call_once(once, [] { fftw_make_planner_thread_safe(); });
    std::lock_guard<std::mutex> lock(gPlanMutex);
    static auto* plans = new std::map<int, FftPlans>();
    FftPlans& p = (*plans)[n];
    if (!p.forward || !p.inverse) {
        double* real = fftw_alloc_real(size_t(n));
        fftw_complex* spectrum = fftw_alloc_complex(size_t(n) / 2 + 1);
        if (real && spectrum) {
            if (!p.forward) p.forward = fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE);
            if (!p.inverse) p.inverse = fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE);
        }
        fftw_free(real);
        fftw_free(spectrum);
    }
    return p;
}

// Work arrays, kept in a pool so that repeated searches reuse their memory.
struct Scratch {
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { release(); }
    // False when the memory is not to be had.
    bool reserve(int n) {
        if (n <= capacity) return true;
        release();
        x = fftw_alloc_real(size_t(n));
        y = fftw_alloc_real(size_t(n));
        xs = fftw_alloc_complex(size_t(n) / 2 + 1);
        ys = fftw_alloc_complex(size_t(n) / 2 + 1);
        if (!x || !y || !xs || !ys) {
            release();
            return false;
        }
        capacity = n;
        return true;
    }
    void release() {
        fftw_free(x);
        fftw_free(y);
        fftw_free(xs);
        fftw_free(ys);
        x = y = nullptr;
        xs = ys = nullptr;
        capacity = 0;
    }
    double* x = nullptr;
    double* y = nullptr;
    fftw_complex* xs = nullptr;
    fftw_complex* ys = nullptr;
    int capacity = 0;
    std::vector<int64_t> referencePrefix, spanPrefix;
};

std::mutex gPoolMutex;
std::vector<std::unique_ptr<Scratch>>& pool() {
    static auto* scratches = new std::vector<std::unique_ptr<Scratch>>();
    return *scratches;
}

struct PooledScratch {
    PooledScratch() {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        if (!pool().empty()) {
            scratch = std::move(pool().back());
            pool().pop_back();
        }
        if (!scratch) scratch.reset(new Scratch());
    }
    ~PooledScratch() {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        pool().push_back(std::move(scratch));
    }
    std::unique_ptr<Scratch> scratch;
};

void prefixSquares(const int16_t* s, int64_t count, std::vector<int64_t>& prefix) {
    prefix.resize(size_t(count) + 1);
    int64_t sum = 0;
    prefix[0] = 0;
    for (int64_t i = 0; i < count; ++i) {
        sum += int32_t(s[i]) * int32_t(s[i]);
        prefix[size_t(i) + 1] = sum;
    }
}

void correlateDirect(const int16_t* reference, int window, const int16_t* span, int lags, int64_t* dots) {
    for (int i = 0; i < lags; ++i) dots[i] = iiDotProductInt16(reference, span + i, window);
}

// Piece j of k covers window frames [start(j), start(j + 1)).
int64_t pieceStart(int window, int pieces, int j) { return int64_t(window) * j / pieces; }

// True when k pieces keep every piece's bound below the limit; cost receives their estimate.
bool piecesHoldBound(const Scratch& s, int window, int lags, int pieces, double& cost) {
    cost = 0.0;
    bool holds = true;
    for (int j = 0; j < pieces; ++j) {
        const int64_t a = pieceStart(window, pieces, j), e = pieceStart(window, pieces, j + 1);
        if (e == a) continue;
        const int n = fftSizeFor(e - a + lags - 1);
        cost += fftCost(n);
        const double rx = double(s.referencePrefix[size_t(e)] - s.referencePrefix[size_t(a)]);
        const double ry = double(s.spanPrefix[size_t(e + lags - 1)] - s.spanPrefix[size_t(a)]);
        if (fftCorrelationErrorBound(rx, ry, n) >= kBoundLimit) holds = false;
    }
    return holds;
}

// The element loops around the transforms, each built twice (AVX2 and the baseline set) and
// chosen by the processor at first use.
#define NUV_LOOP_BODY inline __attribute__((always_inline))

NUV_LOOP_BODY void loadPaddedBody(const int16_t* src, int64_t count, double* dst, int n) {
    for (int64_t i = 0; i < count; ++i) dst[i] = src[i];
    for (int64_t i = count; i < n; ++i) dst[i] = 0.0;
}

// y = conj(x) y over count interleaved complex values.
NUV_LOOP_BODY void crossSpectrumBody(const double* __restrict x, double* __restrict y, int count) {
    for (int k = 0; k < count; ++k) {
        const double xr = x[2 * k], xi = x[2 * k + 1], yr = y[2 * k], yi = y[2 * k + 1];
        y[2 * k] = xr * yr + xi * yi;
        y[2 * k + 1] = xr * yi - xi * yr;
    }
}

// dots[i] += v[i] * scale rounded to the nearest integer. Adding 1.5 * 2^52 leaves the rounded
// value in the low bits of the sum's representation (exact for |value| < 2^51, far above any
// sum here).
NUV_LOOP_BODY void addRoundedBody(const double* __restrict v, double scale, int count, int64_t* __restrict dots) {
    const double magic = 6755399441055744.0;  // 1.5 * 2^52
    int64_t magicBits;
    std::memcpy(&magicBits, &magic, sizeof magicBits);
    for (int i = 0; i < count; ++i) {
        const double shifted = v[i] * scale + magic;
        int64_t bits;
        std::memcpy(&bits, &shifted, sizeof bits);
        dots[i] += bits - magicBits;
    }
}

#define NUV_LOOP_VARIANTS(name, params, args)                                                                       \
    __attribute__((target("avx2"), optimize("tree-vectorize", "vect-cost-model=dynamic"))) void name##Avx2 params { \
        name##Body args;                                                                                            \
    }                                                                                                               \
    __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"))) void name##Baseline params {             \
        name##Body args;                                                                                            \
    }                                                                                                               \
    void name params {                                                                                              \
        static const bool avx2 = __builtin_cpu_supports("avx2");                                                    \
        if (avx2)                                                                                                   \
            name##Avx2 args;                                                                                        \
        else                                                                                                        \
            name##Baseline args;                                                                                    \
    }

NUV_LOOP_VARIANTS(loadPadded, (const int16_t* src, int64_t count, double* dst, int n), (src, count, dst, n))
NUV_LOOP_VARIANTS(crossSpectrum, (const double* x, double* y, int count), (x, y, count))
NUV_LOOP_VARIANTS(addRounded, (const double* v, double scale, int count, int64_t* dots), (v, scale, count, dots))

// Adds the correlation of reference[0 .. p) with span[0 .. p + lags - 1) into dots; false
// (dots unchanged) when no plan or memory was to be had.
bool addFftPiece(const int16_t* reference, int p, const int16_t* span, int lags, int64_t* dots, Scratch& s) {
    const int64_t spanLength = int64_t(p) + lags - 1;
    const int n = fftSizeFor(spanLength);
    const FftPlans& plans = plansFor(n);
    if (!plans.forward || !plans.inverse || !s.reserve(n)) return false;
    loadPadded(reference, p, s.x, n);
    loadPadded(span, spanLength, s.y, n);
    fftw_execute_dft_r2c(plans.forward, s.x, s.xs);
    fftw_execute_dft_r2c(plans.forward, s.y, s.ys);
    // Cross spectrum conj(X) Y: its inverse is sum_j x[j] y[i + j] (no wrap for i < lags).
    crossSpectrum(&s.xs[0][0], &s.ys[0][0], n / 2 + 1);
    fftw_execute_dft_c2r(plans.inverse, s.ys, s.x);
    addRounded(s.x, 1.0 / n, lags, dots);  // 1/n: a power of two, exact
    return true;
}
}  // namespace

double fftCorrelationErrorBound(double referenceEnergy, double spanEnergy, int fftSize) {
    const double levels = std::log2(double(fftSize)) + 1.0;
    return std::sqrt(referenceEnergy * spanEnergy) * kEps * (15.71 * levels + 2.24);
}

LagCorrelationMethod correlateAtEveryLag(const int16_t* reference, int window, const int16_t* span, int lags,
                                         int64_t* dots, LagCorrelationMethod method) {
    if (window <= 0 || lags <= 0) return method == LagCorrelationMethod::Fft ? method : LagCorrelationMethod::Direct;
    const double directCost = kDirectNsPerMultiplyAdd * double(window) * lags + kDirectNsPerLag * lags;
    if (method == LagCorrelationMethod::Direct || window >= kFftWindowLimit ||
        (method == LagCorrelationMethod::Automatic && fftCost(fftSizeFor(int64_t(window) + lags - 1)) >= directCost)) {
        correlateDirect(reference, window, span, lags, dots);
        return LagCorrelationMethod::Direct;
    }
    PooledScratch pooled;
    Scratch& s = *pooled.scratch;
    // The fewest pieces that hold the bound; the direct kernel when they would cost more (or
    // when no split holds it). Ordinary input needs one piece, told by the whole energies.
    int pieces = 0;
    const int64_t spanLength = int64_t(window) + lags - 1;
    if (fftCorrelationErrorBound(double(iiDotProductInt16(reference, reference, window)),
                                 double(iiDotProductInt16(span, span, int(spanLength))),
                                 fftSizeFor(spanLength)) < kBoundLimit) {
        pieces = 1;
    } else {
        prefixSquares(reference, window, s.referencePrefix);
        prefixSquares(span, spanLength, s.spanPrefix);
    }
    for (int k = 2; pieces == 0 && k <= window; k += k / 4 > 1 ? k / 4 : 1) {
        double cost = 0.0;
        const bool holds = piecesHoldBound(s, window, lags, k, cost);
        if (method == LagCorrelationMethod::Automatic && cost >= directCost) break;
        if (holds) {
            pieces = k;
            break;
        }
    }
    if (pieces == 0) {
        correlateDirect(reference, window, span, lags, dots);
        return LagCorrelationMethod::Direct;
    }
    for (int i = 0; i < lags; ++i) dots[i] = 0;
    for (int j = 0; j < pieces; ++j) {
        const int64_t a = pieceStart(window, pieces, j), e = pieceStart(window, pieces, j + 1);
        if (e > a && !addFftPiece(reference + a, int(e - a), span + a, lags, dots, s)) {
            correlateDirect(reference, window, span, lags, dots);
            return LagCorrelationMethod::Direct;
        }
    }
    return LagCorrelationMethod::Fft;
}
