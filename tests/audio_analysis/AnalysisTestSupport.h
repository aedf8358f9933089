#pragma once

// Signals, rings and the virtual loopback rig shared by the analysis tests and benchmarks.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/buffers/SamplesBuffer.h"
#include "platform/mmwave/VirtualWaveDevice.h"
#include "platform/mmwave/mmwave.h"

namespace analysis_test {

constexpr double kPi = 3.14159265358979323846;

inline int16_t sat16(double v) {
    v = std::lround(v);
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

inline std::vector<int16_t> sine(double hz, double amplitude, int frames, int rate, double phase = 0.0) {
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) s[size_t(i)] = sat16(amplitude * std::sin(2 * kPi * hz * i / rate + phase));
    return s;
}

inline std::vector<double> gaussian(int frames, double sigma, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd(0.0, sigma);
    std::vector<double> v(static_cast<size_t>(frames));
    for (auto& x : v) x = nd(rng);
    return v;
}

// Exponential sweep from f0 to f1 Hz over frames frames.
inline std::vector<double> sweep(double f0, double f1, double amplitude, int frames, int rate) {
    std::vector<double> v(static_cast<size_t>(frames));
    double k = std::log(f1 / f0);
    double t1 = double(frames) / rate;
    for (int i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        v[size_t(i)] = amplitude * std::sin(2 * kPi * f0 * t1 / k * (std::exp(t / t1 * k) - 1.0));
    }
    return v;
}

// Appends samples to a mono capture ring as the wave-in device's callback and commit do:
// written at the write position, the live and committed totals advanced.
void appendCaptured(SamplesBuffer& ring, const int16_t* samples, int frames);

inline double energy(const int16_t* s, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(s[i]) * s[i];
    return e;
}

// Plays a mono signal through the virtual loopback device (manual mode) and keeps what it
// played and captured in rings as the devices would: the wave-out ring (stereo) indexed by
// frames handed to the output, the wave-in ring (mono) by frames captured.
class LoopbackRig {
public:
    LoopbackRig(const mm::VirtualWaveConfig& config, std::vector<int16_t> source, int ringFrames = 220500,
                int blockFrames = 512, int blocks = 4);
    ~LoopbackRig();
    bool ok() const { return yOk; }
    // Virtual time passes until the input has captured frames frames (bounded).
    bool runUntilCaptured(int64_t frames);
    std::shared_ptr<mm::VirtualWaveDevice> dev;
    std::unique_ptr<SamplesBuffer> outRing;
    std::unique_ptr<SamplesBuffer> inRing;
    int64_t outFrames = 0;  // frames handed to the output

private:
    static void outProc(mm::HWAVEOUT, mm::UINT, mm::DWORD_PTR, mm::DWORD_PTR, mm::DWORD_PTR);
    static void inProc(mm::HWAVEIN, mm::UINT, mm::DWORD_PTR, mm::DWORD_PTR, mm::DWORD_PTR);
    void fillOut(mm::WAVEHDR* h);

    bool yOk = false;
    bool yStopping = false;
    std::vector<int16_t> oSource;
    int iBlockFrames;
    std::vector<std::vector<int16_t>> oOutData, oInData;
    std::vector<mm::WAVEHDR> oOutHdrs, oInHdrs;
    mm::HWAVEOUT hOut = nullptr;
    mm::HWAVEIN hIn = nullptr;
};

}  // namespace analysis_test
