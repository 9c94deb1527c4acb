#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/modules/OptzurDSP.h"

namespace {

// One second of stereo noise at 48 kHz through the compressor in the chain's 32-frame sub-blocks, in
// place, compressing hard (PEAK REDUCTION 10) with a partial mix so every path runs.
void BM_OptzurDSP(benchmark::State& state) {
    constexpr float kRate = 48000.0f;
    constexpr int kFrames = 48000;
    constexpr int kSubBlock = 32;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        left[i] = dist(rng);
        right[i] = dist(rng);
    }

    zur::OptzurDSP opto;
    opto.prepare(kRate);
    zur::OptzurParams params;
    params.peakReduction = 100.0f;
    params.gainDb = 6.0f;
    params.limitMode = static_cast<float>(state.range(0));
    params.mix = 80.0f;

    std::vector<float> l = left, r = right;
    for (auto _ : state) {
        for (int o = 0; o < kFrames; o += kSubBlock) {
            float* io[2] = {l.data() + o, r.data() + o};
            opto.process(io, io, 2, kSubBlock, params);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
        l = left;
        r = right;
    }
    reportRealtimeFactor(state, static_cast<double>(kFrames) / kRate);
}
BENCHMARK(BM_OptzurDSP)->Arg(0)->Arg(1)->ArgName("limit")->Unit(benchmark::kMicrosecond);

}  // namespace
