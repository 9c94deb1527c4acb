#pragma once

#include <benchmark/benchmark.h>

// Reports a benchmark as realtime factor: seconds of audio processed per CPU second, given the seconds
// of audio one iteration processes. The summary table reads this counter.
inline void reportRealtimeFactor(benchmark::State& state, double audioSecondsPerIteration) {
    state.counters["realtime"] =
        benchmark::Counter(audioSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}
