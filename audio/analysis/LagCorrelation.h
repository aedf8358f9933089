#pragma once

#include <cstdint>

// The cross products of the echo-offset search: one window of reference samples against a span
// of microphone samples at every lag,
//   dots[i] = sum over j < window of reference[j] * span[i + j],   0 <= i < lags,
// where span holds at least window + lags - 1 samples. The sums are exact integers whichever way
// they are computed, so every caller sees the same results from either method.
//
// Direct: the 16-bit dot-product kernel once per lag (window x lags multiply-adds).
// Fft: one real FFT of each side and one inverse in double precision (FFTW), rounded to the
// exact integers; a window whose rounding error could reach 1/4 is summed in pieces that each
// stay below it (see LagCorrelation.cpp); the direct kernel takes over when no split would, for
// windows of 2^21 frames or more, and when FFTW has no plan or memory to give.
// Automatic: whichever costs less by an estimate of both (the direct kernel for few lags).
enum class LagCorrelationMethod { Automatic = 0, Direct = 1, Fft = 2 };

// Fills dots[0 .. lags) and returns the method used (Direct or Fft). Nothing is done for
// window <= 0 or lags <= 0. Safe to call from several threads at once.
LagCorrelationMethod correlateAtEveryLag(const int16_t* reference, int window, const int16_t* span, int lags,
                                         int64_t* dots, LagCorrelationMethod method = LagCorrelationMethod::Automatic);

// The rounding-error bound the FFT method keeps below 1/4, for one piece whose reference part
// has energy referenceEnergy (sum of squares), whose span part has energy spanEnergy, and whose
// transforms have fftSize points (a power of two).
double fftCorrelationErrorBound(double referenceEnergy, double spanEnergy, int fftSize);
