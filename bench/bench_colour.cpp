#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/chain/Density.h"
#include "dsp/chain/VostralDSP.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;  // one second of stereo audio per iteration
constexpr int kHostBlock = 512;

std::vector<float> noise(unsigned seed, float amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(kFrames);
    for (float& v : x) v = dist(rng);
    return x;
}

// The density stage alone, limiting hard (AMOUNT 6: 18 dB of raise) with a partial mix so every path
// of the stage runs, in the chain's 32-frame sub-blocks.
void BM_DensityStage(benchmark::State& state) {
    zur::VostralParams params;
    params.densityOn = 1.0f;
    params.densityAmount = 6.0f;
    params.densityMix = 80.0f;
    zur::Density density;
    density.prepare(kRate);
    density.reset();
    density.prime(params);
    const std::vector<float> left = noise(1, 0.3f), right = noise(2, 0.3f);

    zur::Block work{};
    for (auto _ : state) {
        for (int o = 0; o < kFrames; o += zur::kSubBlock) {
            std::copy_n(left.begin() + o, zur::kSubBlock, work[0].begin());
            std::copy_n(right.begin() + o, zur::kSubBlock, work[1].begin());
            density.process(work, 2, zur::kSubBlock, params);
            benchmark::DoNotOptimize(work.data());
        }
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, static_cast<double>(kFrames) / kRate);
}
BENCHMARK(BM_DensityStage)->Unit(benchmark::kMicrosecond);

// The whole chain in host blocks of 512 with only the stage under test engaged. "all off" is the
// floor every setting pays (rings, the always-running density stage, the output stage); the
// saturation slot's own cost is the difference from it.
void runChain(benchmark::State& state, const zur::VostralParams& params) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const std::vector<float> left = noise(3, 0.3f), right = noise(4, 0.3f);
    std::vector<float> outLeft(kFrames), outRight(kFrames);
    for (auto _ : state) {
        for (int o = 0; o < kFrames; o += kHostBlock) {
            const float* ins[2] = {left.data() + o, right.data() + o};
            float* outs[2] = {outLeft.data() + o, outRight.data() + o};
            dsp.process(ins, outs, 2, std::min(kHostBlock, kFrames - o), false, params);
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, static_cast<double>(kFrames) / kRate);
}

zur::VostralParams allOff() {
    zur::VostralParams p;
    for (float* sw : {&p.preampOn, &p.gateOn, &p.deEsserOn, &p.optoOn, &p.eqOn, &p.satOn, &p.densityOn,
                      &p.midSideOn, &p.reverbOn, &p.delayOn, &p.limiterOn, &p.bypass})
        *sw = 0.0f;
    return p;
}

void BM_ChainAllOff(benchmark::State& state) {
    runChain(state, allOff());
}
BENCHMARK(BM_ChainAllOff)->Unit(benchmark::kMicrosecond);

void BM_ChainSaturationSlot(benchmark::State& state) {
    zur::VostralParams p = allOff();
    p.satOn = 1.0f;  // the default amounts: LOW 3, MID 5, HIGH 6
    runChain(state, p);
}
BENCHMARK(BM_ChainSaturationSlot)->Unit(benchmark::kMicrosecond);

void BM_ChainDensity(benchmark::State& state) {
    zur::VostralParams p = allOff();
    p.densityOn = 1.0f;  // the default AMOUNT 3, MIX 100
    runChain(state, p);
}
BENCHMARK(BM_ChainDensity)->Unit(benchmark::kMicrosecond);

}  // namespace
