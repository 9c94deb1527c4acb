#pragma once

#include <algorithm>
#include <type_traits>
#include <utility>

namespace zur::kernel {

// Runs the kStages stages of a chain over samples 0..n-1, each stage one sample behind the stage
// before: within a step every stage works on a sample of its own, so the stages' latencies overlap
// instead of adding up along the chain. stage(std::integral_constant<int, s>{}, k) runs stage s on
// sample k and leaves its result where stage s + 1 reads it in the next step; the stages of a step run
// last first, so that read comes before the replacement.
template <int kStages, class Stage>
inline void staggered(int n, Stage&& stage) {
    auto step = [&]<bool kChecked>(int j, std::bool_constant<kChecked>) {
        [&]<int... kIndex>(std::integer_sequence<int, kIndex...>) {
            (
                [&] {
                    constexpr int kStage = kStages - 1 - kIndex;
                    const int k = j - kStage;
                    if (!kChecked || (k >= 0 && k < n)) stage(std::integral_constant<int, kStage>{}, k);
                }(),
                ...);
        }
        (std::make_integer_sequence<int, kStages>{});
    };
    const int steps = n + kStages - 1;
    int j = 0;
    for (; j < std::min(kStages - 1, steps); ++j) step(j, std::true_type{});
    for (; j < n; ++j) step(j, std::false_type{});
    for (; j < steps; ++j) step(j, std::true_type{});
}

}  // namespace zur::kernel
