/*
 * Times the vocal strip on a quarter second of noise plus a sine, passed in block by block as a
 * host would, then hands the audio's length to reportRealtimeFactor so the cost can be set against
 * it. Preparing the strip and filling the input happen before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/EveryModuleEngaged.h"
#include "bench/RealtimeFactor.h"
#include "dsp/chain/VostralDSP.h"
#include "dsp/chain/VostralParams.h"
#include "plugin/Vostral.h"

// The whole strip with every module engaged: the "Lead Vocal - Warm" preset with REVERB and DELAY on,
// rendering live in stereo. Arguments: sample rate, host block size.
namespace {

constexpr int kChannels = 2;

void BM_StripAllEngaged(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    // Rounds up to whole blocks, so no call gets a short one: 44100 with blocks of 32 gives 11025
    // frames, raised to 345 * 32 = 11040.
    const int frames = std::max(block, (rate / 4 + block - 1) / block * block);  // about 0.25 s
    const zur::VostralParams params = everyModuleEngaged();
    zur::VostralDSP dsp;
    dsp.prepare(static_cast<float>(rate));

    // A fixed seed, so runs are compared on the same input.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames)), out = in;
    for (auto& ch : in)
        for (int i = 0; i < frames; ++i) ch[i] = dist(rng) + 0.3f * std::sin(0.03f * static_cast<float>(i));

    for (auto _ : state) {
        for (int at = 0; at < frames; at += block) {
            const float* ins[kChannels] = {in[0].data() + at, in[1].data() + at};
            float* outs[kChannels] = {out[0].data() + at, out[1].data() + at};
            dsp.process(ins, outs, kChannels, block, true, params);
        }
        // Keeps the optimizer from dropping output that nothing reads.
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, static_cast<double>(frames) / rate);
}
BENCHMARK(BM_StripAllEngaged)
    ->ArgsProduct({{44100, 48000, 96000}, {32, 512, 4096}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
