#pragma once

// A subject timed beside its reference in the same program, in interleaved rounds.
//
// One benchmark iteration is one round: the reference and the subject each run `calls` times
// (which of them goes first alternates from round to round, so neither always meets a cold cache
// or a clock ramp), and the round's ratio subject time / reference time is kept. The counters
// give the minimum and the median of these ratios over the rounds, and the medians of the two
// per-call times, so that a figure reproduces even when absolute times drift between rounds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench_support {

class SideBySide {
public:
    template <class Reference, class Subject>
    void round(Reference&& reference, Subject&& subject, int calls = 1) {
        double tr, ts;
        if (oRatios.size() % 2 == 0) {
            tr = timed(reference, calls);
            ts = timed(subject, calls);
        } else {
            ts = timed(subject, calls);
            tr = timed(reference, calls);
        }
        oReference.push_back(tr / calls);
        oSubject.push_back(ts / calls);
        oRatios.push_back(ts / tr);
    }

    // The per-round ratios subject time / reference time.
    const std::vector<double>& ratios() const { return oRatios; }

    // Counters ratio_min, ratio_median (subject time / reference time), speedup_min and
    // speedup_median (reference time / subject time), ref_us and subject_us (medians per call);
    // prefix names a second comparison in the same benchmark.
    void report(benchmark::State& state, const std::string& prefix = "") const {
        if (oRatios.empty()) return;
        std::vector<double> speedups;
        for (double r : oRatios) speedups.push_back(1.0 / r);
        reportValues(state, prefix + "ratio", oRatios);
        reportValues(state, prefix + "speedup", speedups);
        state.counters[prefix + "ref_us"] = median(oReference) * 1e6;
        state.counters[prefix + "subject_us"] = median(oSubject) * 1e6;
    }

    // Counters name_min and name_median of values.
    static void reportValues(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
        if (values.empty()) return;
        state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
        state.counters[name + "_median"] = median(values);
    }

    size_t rounds() const { return oRatios.size(); }

    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

private:
    template <class F>
    static double timed(F& f, int calls) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    std::vector<double> oRatios, oReference, oSubject;
};

}  // namespace bench_support
