#pragma once

#include <array>
#include <cmath>

#include "dsp/core/DspMath.h"

namespace zur {

// The step of a glide that moves once per block of up to kFrames frames, for every block length. A
// host that calls with short or odd blocks cuts the last block of each call short; such a block moves
// by the share its own length earns, so a fade or glide takes the same time whatever the host's block
// size. A full block moves by exactly the step the glide was defined with.
class StepCoefficients {
  public:
    static constexpr int kFrames = 32;

    // A one-pole whose time constant spans `blocks` full blocks: a block of n frames moves by
    // 1 − exp(−n/(blocks·kFrames)).
    static StepCoefficients timeConstant(double blocks) {
        StepCoefficients s;
        for (int n = 1; n <= kFrames; ++n) s.step_[n] = onePoleCoefficient(blocks * kFrames / n);
        return s;
    }

    // A glide that covers `share` of the remaining way per full block: a block of n frames covers
    // 1 − (1 − share)^(n/kFrames).
    static StepCoefficients share(float share) {
        StepCoefficients s;
        const double rest = 1.0 - static_cast<double>(share);
        for (int n = 1; n < kFrames; ++n) s.step_[n] = 1.0 - std::pow(rest, static_cast<double>(n) / kFrames);
        s.step_[kFrames] = share;
        return s;
    }

    // The step of a block of n frames, 1 ≤ n ≤ kFrames.
    double operator()(int n) const { return step_[n]; }
    float at(int n) const { return static_cast<float>(step_[n]); }

  private:
    std::array<double, kFrames + 1> step_{};
};

}  // namespace zur
