#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/modules/ZurCleanLimiter.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 4800;  // 100 ms per iteration

// The limiter as the chain runs it: 48 kHz stereo, 1.5 ms look-ahead, ceiling -0.3 dB, on a tone with
// noise peaking at the argument in dBFS: +12 keeps the look-ahead and the clipper working, -6 is
// program material that passes untouched.
void BM_ZurCleanLimiterStereo48k(benchmark::State& state) {
    const float level = std::pow(10.0f, static_cast<float>(state.range(0)) / 20.0f);
    zur::ZurCleanLimiter lim;
    lim.prepare(kRate, 0.0015f);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const float tone = std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / kRate);
        left[i] = level * (0.5f * tone + 0.5f * noise(rng));
        right[i] = level * (0.5f * tone + 0.5f * noise(rng));
    }
    float frame[2];
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            frame[0] = left[i];
            frame[1] = right[i];
            lim.tick(frame, 2, -0.3f, 1.0f);
            benchmark::DoNotOptimize(frame);
        }
    }
    reportRealtimeFactor(state, kFrames / static_cast<double>(kRate));
}
BENCHMARK(BM_ZurCleanLimiterStereo48k)->Arg(12)->Arg(-6);

}  // namespace
