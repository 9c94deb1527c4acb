#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/chain/GateDeEsser.h"
#include "dsp/chain/VostralDSP.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;  // one second per iteration
constexpr int kHostBlock = 512;

// Stereo noise alternating every 100 ms between −10 dBFS and −50 dBFS, with a 5600 Hz whistle in the
// loud parts: the gate opens, holds and releases, the de-esser cuts and lets go, the compressor works.
std::vector<std::vector<float>> program() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<std::vector<float>> x(2, std::vector<float>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const bool loud = (i / 4800) % 2 == 0;
        const float level = loud ? 0.3f : 0.003f;
        const float whistle =
            loud ? 0.4f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 5600.0 * i / kRate)) : 0.0f;
        for (auto& channel : x) channel[i] = level * dist(rng) + whistle;
    }
    return x;
}

// The whole chain with everything off but one stage; "none" is the chain's own cost (rings, density,
// limiter ticks) to subtract. Host blocks of 512 frames.
enum Stage { kNone, kGate, kDeEsser, kCompressor };

void BM_ChainWithOneDynamicsStage(benchmark::State& state) {
    zur::VostralParams p;
    for (float* sw : {&p.preampOn, &p.gateOn, &p.deEsserOn, &p.optoOn, &p.eqOn, &p.satOn, &p.densityOn,
                      &p.midSideOn, &p.reverbOn, &p.delayOn, &p.limiterOn})
        *sw = 0.0f;
    switch (state.range(0)) {
        case kGate:
            p.gateOn = 1.0f;
            p.gateThreshold = -30.0f;
            break;
        case kDeEsser:
            p.deEsserOn = 1.0f;
            p.deEssAmount = 6.0f;
            break;
        case kCompressor:
            p.optoOn = 1.0f;
            p.peakReduction = 8.0f;
            p.optoMix = 80.0f;
            break;
        default:
            break;
    }
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const auto in = program();
    std::vector<float> l(kFrames), r(kFrames);
    for (auto _ : state) {
        for (int o = 0; o < kFrames; o += kHostBlock) {
            const float* ins[2] = {in[0].data() + o, in[1].data() + o};
            float* outs[2] = {l.data() + o, r.data() + o};
            dsp.process(ins, outs, 2, std::min(kHostBlock, kFrames - o), false, p);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, static_cast<double>(kFrames) / kRate);
}
BENCHMARK(BM_ChainWithOneDynamicsStage)
    ->Arg(kNone)
    ->Arg(kGate)
    ->Arg(kDeEsser)
    ->Arg(kCompressor)
    ->ArgName("stage")
    ->Unit(benchmark::kMicrosecond);

// The gate or the de-esser alone, on the chain's 32-frame sub-blocks.
void BM_GateDeEsser(benchmark::State& state) {
    const bool deEsser = state.range(0) != 0;
    zur::VostralParams p;
    p.gateThreshold = -30.0f;
    p.deEssAmount = 6.0f;
    zur::GateDeEsser stage;
    stage.prepare(kRate);
    stage.reset();
    stage.prime(p);
    const auto in = program();
    zur::Block work{}, pre{};
    for (auto _ : state) {
        for (int o = 0; o < kFrames; o += zur::kSubBlock) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < zur::kSubBlock; ++i) work[c][i] = in[c][o + i];
            if (deEsser)
                stage.processDeEsser(work, pre, 2, zur::kSubBlock, 0, p);
            else
                stage.processGate(work, pre, 2, zur::kSubBlock, p);
            benchmark::DoNotOptimize(work);
        }
    }
    reportRealtimeFactor(state, static_cast<double>(kFrames) / kRate);
}
BENCHMARK(BM_GateDeEsser)->Arg(0)->Arg(1)->ArgName("deEsser")->Unit(benchmark::kMicrosecond);

}  // namespace
