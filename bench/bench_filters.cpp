/*
 * Times three per-sample building blocks in isolation: biquad sections, a halfband up/down pair
 * and the dry aligner. Each benchmark feeds the same 32-sample sine to two independent channel
 * states. Setup stays outside the timed loop, and filter state carries over from one iteration to
 * the next, so start-up is not measured repeatedly.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/filters/Biquad.h"
#include "dsp/resampling/DryAligner.h"
#include "dsp/resampling/Halfband.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 32;
constexpr int kChannels = 2;

std::vector<float> testSignal() {
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(0.1 * i));
    return x;
}

// Three sections per channel, as an equaliser with all bands in use runs them.
void BM_BiquadThreeSectionsStereo(benchmark::State& state) {
    zur::Biquad sections[kChannels][3];
    const double w = 2.0 * 3.14159265358979323846 * 1000.0;
    // In each triple the outer terms cancel at 1000 Hz, leaving 2w against 0.5w: a factor of 4,
    // about 12 dB.
    for (auto& channel : sections)
        for (auto& q : channel) q.designMatched({1.0, 2.0 * w, w * w, 1.0, 0.5 * w, w * w}, kRate, 1000.0);
    std::vector<float> x = testSignal(), y[kChannels] = {x, x};
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            // Filtering is in place, so the input is restored first; otherwise each iteration
            // would filter the previous output again. The copy is part of the measured time.
            y[c] = x;
            for (auto& q : sections[c]) q.process(y[c].data(), kBlock);
        }
        benchmark::DoNotOptimize(y[0].data());
        benchmark::DoNotOptimize(y[1].data());
    }
    reportRealtimeFactor(state, kBlock / kRate);
}
BENCHMARK(BM_BiquadThreeSectionsStereo);

void BM_HalfbandPairStereo(benchmark::State& state) {
    zur::HalfbandInterpolator up[kChannels];
    zur::HalfbandDecimator down[kChannels];
    const std::vector<float> x = testSignal();
    float sink = 0.0f;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            for (float v : x) {
                const auto pair = up[c].process(v);
                // Each input sample becomes two, which fold back into one. Summing the results
                // keeps both calls from being optimised away.
                sink += down[c].process(pair.first, pair.second);
            }
        benchmark::DoNotOptimize(sink);
    }
    reportRealtimeFactor(state, kBlock / kRate);
}
BENCHMARK(BM_HalfbandPairStereo);

void BM_DryAlignerStereo(benchmark::State& state) {
    zur::DryAligner aligners[kChannels];
    for (auto& a : aligners) {
        a.inOn = a.outOn = true;
        a.inDc.setCutoff(7.0, kRate);
        a.midDc.setCutoff(5.0, kRate);
        a.outDc.setCutoff(7.0, kRate);
    }
    const std::vector<float> x = testSignal();
    float sink = 0.0f;
    for (auto _ : state) {
        for (auto& a : aligners)
            for (float v : x) sink += a.tick(v);
        benchmark::DoNotOptimize(sink);
    }
    reportRealtimeFactor(state, kBlock / kRate);
}
BENCHMARK(BM_DryAlignerStereo);

}  // namespace
