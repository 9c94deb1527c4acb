#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/chain/Block.h"
#include "dsp/chain/OutputStage.h"
#include "dsp/chain/VostralDSP.h"
#include "dsp/chain/VostralParams.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 4800;  // 100 ms per iteration
constexpr int kChannels = 2;

// A tone with noise peaking at `level`, different on each channel.
std::vector<std::vector<float>> programme(float level) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<std::vector<float>> x(kChannels, std::vector<float>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const float tone = std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / kRate);
        for (auto& ch : x) ch[static_cast<size_t>(i)] = level * (0.5f * tone + 0.5f * noise(rng));
    }
    return x;
}

// The chain's last two stages on their own, as the chain drives them: 32-frame sub-blocks at 48 kHz
// stereo, mid-side and the limiter on, OUTPUT at the argument in dB into programme peaking at 0 dBFS
// (+12 keeps the limiter working, 0 mostly passes under its knee).
void BM_OutputStageStereo48k(benchmark::State& state) {
    zur::VostralParams params;
    params.midSideOn = 1.0f;
    params.limiterOn = 1.0f;
    params.output = static_cast<float>(state.range(0));
    zur::OutputStage stage;
    stage.prepare(kRate);
    stage.reset();
    stage.prime(params, false);
    const auto in = programme(1.0f);
    zur::Block work{}, pre{};
    for (auto _ : state) {
        for (int at = 0; at < kFrames; at += zur::kSubBlock) {
            for (int c = 0; c < kChannels; ++c)
                for (int i = 0; i < zur::kSubBlock; ++i) work[c][i] = in[c][static_cast<size_t>(at + i)];
            stage.processMidSide(work, pre, kChannels, zur::kSubBlock, params, false);
            stage.processOutput(work, kChannels, zur::kSubBlock, 0, params);
            benchmark::DoNotOptimize(work);
        }
    }
    reportRealtimeFactor(state, kFrames / static_cast<double>(kRate));
}
BENCHMARK(BM_OutputStageStereo48k)->Arg(12)->Arg(0);

// The whole strip at 48 kHz stereo in 512-frame host blocks with every record module of the vocal
// starting point on (the strip with everything off is BM_ChainAllOff), to set the output stage's cost
// against.
void BM_VostralDSPStereo48k(benchmark::State& state) {
    zur::VostralParams params;
    params.reverbOn = params.delayOn = 0.0f;
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const auto in = programme(0.5f);
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kFrames));
    constexpr int kHostBlock = 512;
    for (auto _ : state) {
        for (int at = 0; at < kFrames; at += kHostBlock) {
            const int n = std::min(kHostBlock, kFrames - at);
            const float* ins[kChannels] = {in[0].data() + at, in[1].data() + at};
            float* outs[kChannels] = {out[0].data() + at, out[1].data() + at};
            dsp.process(ins, outs, kChannels, n, false, params);
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    reportRealtimeFactor(state, kFrames / static_cast<double>(kRate));
}
BENCHMARK(BM_VostralDSPStereo48k);

}  // namespace
