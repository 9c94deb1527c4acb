#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/RealtimeFactor.h"
#include "dsp/chain/Block.h"
#include "dsp/chain/Equaliser.h"
#include "dsp/chain/Preamp.h"
#include "dsp/chain/VostralParams.h"
#include "framework/ScopedFlushToZero.h"

// The chain's stages on their own, one 32-frame stereo sub-block per iteration at 48 kHz.
namespace {

constexpr float kRate = 48000.0f;
constexpr int kChannels = 2;

zur::Block stereoInput() {
    zur::Block x{};
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < zur::kSubBlock; ++i)
            x[c][i] = 0.5f * std::sin(0.1f * static_cast<float>(i + 7 * c));
    return x;
}

// ---------------------------------------------------------------------------------------------------
// Preamp: argument 0 is DRIVE (0 skips the shaper, 24 is the default, 60 the most).

void BM_PreampStereo(benchmark::State& state) {
    zur::VostralParams p;
    p.drive = static_cast<float>(state.range(0));
    p.lowCut = 2.0f;
    zur::Preamp stage;
    stage.prepare(kRate);
    stage.reset();
    stage.prime(p);
    const zur::Block input = stereoInput();
    zur::Block work{}, pre{};
    const zur::ScopedFlushToZero flushToZero;  // as the strip runs its stages
    for (auto _ : state) {
        work = input;
        benchmark::DoNotOptimize(stage.process(work, pre, kChannels, zur::kSubBlock, p));
        benchmark::DoNotOptimize(work);
    }
    reportRealtimeFactor(state, zur::kSubBlock / kRate);
}
BENCHMARK(BM_PreampStereo)->Arg(0)->Arg(24)->Arg(60);

// ---------------------------------------------------------------------------------------------------
// Equaliser: all three bands in use, settled (the per-sub-block update finds nothing to redesign).

void BM_EqualiserStereo(benchmark::State& state) {
    zur::VostralParams p;  // EQ on, low +2, mid -1, high +3 dB
    zur::Equaliser stage;
    stage.prepare(kRate);
    stage.reset();
    stage.prime(p);
    const zur::Block input = stereoInput();
    zur::Block work{}, pre{};
    for (auto _ : state) {
        work = input;
        stage.update(p, zur::kSubBlock);
        stage.process(work, pre, kChannels, zur::kSubBlock, p);
        benchmark::DoNotOptimize(work);
    }
    reportRealtimeFactor(state, zur::kSubBlock / kRate);
}
BENCHMARK(BM_EqualiserStereo);

// The same while EQ MID sweeps, so every sub-block redesigns the bell.
void BM_EqualiserStereoSweeping(benchmark::State& state) {
    zur::VostralParams p;
    zur::Equaliser stage;
    stage.prepare(kRate);
    stage.reset();
    stage.prime(p);
    const zur::Block input = stereoInput();
    zur::Block work{}, pre{};
    int k = 0;
    for (auto _ : state) {
        p.eqMidFreq = (k++ & 1) ? 300.0f : 6000.0f;
        work = input;
        stage.update(p, zur::kSubBlock);
        stage.process(work, pre, kChannels, zur::kSubBlock, p);
        benchmark::DoNotOptimize(work);
    }
    reportRealtimeFactor(state, zur::kSubBlock / kRate);
}
BENCHMARK(BM_EqualiserStereoSweeping);

}  // namespace
