#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/chain/VostralDSP.h"
#include "dsp/modules/DelzurDSP.h"
#include "dsp/modules/RevzurDSP.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kSubBlock = 32;
constexpr int kFrames = 4800;  // 0.1 s per iteration, in the chain's 32-frame calls

// Runs a module at 48 kHz stereo over noise, as the monitor branch drives it.
template <class Dsp, class Params>
void runModule(benchmark::State& state, const Params& params) {
    Dsp dsp;
    dsp.prepare(kRate);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i) inL[i] = dist(rng), inR[i] = dist(rng);
    for (auto _ : state) {
        for (int at = 0; at < kFrames; at += kSubBlock) {
            const float* in[2] = {inL.data() + at, inR.data() + at};
            float* out[2] = {outL.data() + at, outR.data() + at};
            dsp.process(in, out, 2, kSubBlock, params);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, static_cast<double>(kFrames) / kRate);
}

void BM_Reverb48kStereo(benchmark::State& state) {
    runModule<zur::RevzurDSP>(state, zur::RevzurParams{20, 1.83f, 40, 120, 9000, 100, 100, 0, 0, 50, 0});
}

void BM_Delay48kStereo(benchmark::State& state) {
    runModule<zur::DelzurDSP>(state,
                              zur::DelzurParams{375, 375, 75, 200, 3500, 120, 100, 0, 0, 20, 20, 0, 1});
}

// The whole strip at 48 kHz stereo in 512-frame host blocks, every module on, rendering live; with
// monitor = 1 both returns play, with 0 the same strip runs without them, so the pair shows the
// branch's share.
void BM_StripWithMonitor48kStereo(benchmark::State& state) {
    constexpr int kHostBlock = 512;
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    zur::VostralParams params;
    params.reverbOn = params.delayOn = 1.0f;
    params.monitor = static_cast<float>(state.range(0));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i) inL[i] = dist(rng), inR[i] = dist(rng);
    for (auto _ : state) {
        for (int at = 0; at < kFrames; at += kHostBlock) {
            const int n = std::min(kHostBlock, kFrames - at);
            const float* in[2] = {inL.data() + at, inR.data() + at};
            float* out[2] = {outL.data() + at, outR.data() + at};
            dsp.process(in, out, 2, n, true, params);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, static_cast<double>(kFrames) / kRate);
}

}  // namespace

BENCHMARK(BM_Reverb48kStereo);
BENCHMARK(BM_Delay48kStereo);
BENCHMARK(BM_StripWithMonitor48kStereo)->Arg(0)->Arg(1)->ArgName("monitor");
