/*
 * Measures the saturation module on 512 stereo frames per iteration, split into 16 calls of 32.
 * The module is prepared once and keeps its state across iterations, while the audio buffers are
 * refilled each time.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/RealtimeFactor.h"
#include "dsp/modules/VostralSat.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 512;
constexpr int kSubBlock = 32;

// The module as the chain drives it: stereo, in place, 32-frame sub-blocks, the default preset's amounts.
void BM_VostralSat(benchmark::State& state) {
    zur::VostralSat sat;
    sat.prepare(static_cast<float>(kRate));
    const zur::VostralSatParams params{3, 5, 6, 12, 0, 60, 1};
    std::vector<float> inLeft(kHostBlock), inRight(kHostBlock);
    for (int i = 0; i < kHostBlock; ++i) {
        inLeft[static_cast<size_t>(i)] = 0.3f * static_cast<float>(std::sin(0.05 * i));
        inRight[static_cast<size_t>(i)] = 0.3f * static_cast<float>(std::sin(0.031 * i));
    }
    std::vector<float> left(kHostBlock), right(kHostBlock);
    for (auto _ : state) {
        // Processing overwrites these buffers, so without the refill the module would saturate its
        // own output again and the level would drift from the intended 0.3 peak.
        left = inLeft;
        right = inRight;
        for (int i = 0; i < kHostBlock; i += kSubBlock) {
            float* ptr[2] = {left.data() + i, right.data() + i};
            sat.process(ptr, ptr, 2, kSubBlock, params);
        }
        benchmark::ClobberMemory();
    }
    reportRealtimeFactor(state, kHostBlock / kRate);
}
BENCHMARK(BM_VostralSat);

}  // namespace
