#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/EveryModuleEngaged.h"
#include "bench/RealtimeFactor.h"
#include "dsp/chain/VostralDSP.h"
#include "dsp/chain/VostralParams.h"
#include "framework/ScopedFlushToZero.h"
#include "plugin/Vostral.h"

// Denormals: the whole strip with every module engaged and REVERB and DELAY running live, once on loud
// material and once on silence that follows a loud burst, after the tails have decayed for two
// minutes. Each runs as a host's render does, under flush-to-zero, and bare, as the chain alone: a
// stage whose state decays into subnormal numbers makes the bare silent part the slower one.
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr int kMeasuredFrames = kRate / 4;
constexpr int kBurstFrames = kRate;
constexpr int kDecayFrames = 120 * kRate;

using Planar = std::vector<std::vector<float>>;

Planar loud(int frames) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.7f, 0.7f);
    Planar x(kChannels, std::vector<float>(static_cast<size_t>(frames)));
    for (auto& ch : x)
        for (float& v : ch) v = dist(rng);
    return x;
}

void render(zur::VostralDSP& dsp, const Planar& in, Planar& out, const zur::VostralParams& params) {
    const int frames = static_cast<int>(in[0].size());
    for (int at = 0; at < frames; at += kBlock) {
        const float* ins[kChannels] = {in[0].data() + at, in[1].data() + at};
        float* outs[kChannels] = {out[0].data() + at, out[1].data() + at};
        dsp.process(ins, outs, kChannels, std::min(kBlock, frames - at), true, params);
    }
}

// silent 0: loud noise throughout; 1: silence, two minutes after a one-second burst. ftz: under
// flush-to-zero and denormals-are-zero, as in a host's render.
void BM_StripLoudThenSilent(benchmark::State& state) {
    const bool silent = state.range(0) == 1;
    std::optional<zur::ScopedFlushToZero> flush;
    if (state.range(1) == 1) flush.emplace();
    const zur::VostralParams params = everyModuleEngaged();
    zur::VostralDSP dsp;
    dsp.prepare(static_cast<float>(kRate));

    Planar quiet(kChannels, std::vector<float>(kMeasuredFrames, 0.0f)), out = quiet;
    const Planar burst = loud(kBurstFrames);
    Planar burstOut = burst;
    render(dsp, burst, burstOut, params);
    const Planar measured = silent ? quiet : loud(kMeasuredFrames);
    if (silent)
        for (int done = 0; done < kDecayFrames; done += kMeasuredFrames) render(dsp, quiet, out, params);

    for (auto _ : state) {
        render(dsp, measured, out, params);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, static_cast<double>(kMeasuredFrames) / kRate);
}
BENCHMARK(BM_StripLoudThenSilent)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"silent", "ftz"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
