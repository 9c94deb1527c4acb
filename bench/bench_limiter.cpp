#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/modules/ZurCleanLimiter.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 4800;  // 100 ms per iteration

// A tone with noise peaking at `level`, different on each channel.
std::vector<std::vector<float>> programme(float level) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<std::vector<float>> x(2, std::vector<float>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const float tone = std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / kRate);
        x[0][static_cast<size_t>(i)] = level * (0.5f * tone + 0.5f * noise(rng));
        x[1][static_cast<size_t>(i)] = level * (0.5f * tone + 0.5f * noise(rng));
    }
    return x;
}

// The limiter as the chain runs it: 48 kHz stereo in 32-frame sub-blocks, 1.5 ms look-ahead, ceiling
// -0.3 dB, on a tone with noise peaking at the argument in dBFS: +12 keeps the look-ahead and the clipper
// working, -6 is program material that passes untouched.
void BM_ZurCleanLimiterStereo48k(benchmark::State& state) {
    const auto in = programme(std::pow(10.0f, static_cast<float>(state.range(0)) / 20.0f));
    zur::ZurCleanLimiter lim;
    lim.prepare(kRate, 0.0015f);
    constexpr int kBlock = 32;
    float block[2][kBlock];
    for (auto _ : state) {
        for (int at = 0; at < kFrames; at += kBlock) {
            for (int c = 0; c < 2; ++c) std::copy_n(in[static_cast<size_t>(c)].data() + at, kBlock, block[c]);
            float* io[2] = {block[0], block[1]};
            lim.process(io, 2, kBlock, -0.3f, 1.0f);
            benchmark::DoNotOptimize(block);
        }
    }
    reportRealtimeFactor(state, kFrames / static_cast<double>(kRate));
}
BENCHMARK(BM_ZurCleanLimiterStereo48k)->Arg(12)->Arg(-6);

}  // namespace
