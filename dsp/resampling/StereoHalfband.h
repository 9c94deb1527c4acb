#pragma once

#include "dsp/core/Simd.h"
#include "dsp/resampling/HalfbandBranch.h"

namespace zur {

// Section i's coefficients on the lanes {A, B, A, B}.
constexpr simd::Float4 halfbandLaneCoefficients(int i) {
    const float a = kHalfbandCoefficients[2 * i], b = kHalfbandCoefficients[2 * i + 1];
    return simd::Float4{a, b, a, b};
}

// Both branches of the halfband pair for two channels at once, as the four lanes {branch A left,
// branch B left, branch A right, branch B right}. Every lane runs its branch's allpass cascade with
// HalfbandBranch's arithmetic, so the results are bit for bit those of the per-channel classes.
class HalfbandLanes {
  public:
    simd::Float4 tick(simd::Float4 x) {
        // Unrolled, the coefficients become constant operands and the state can stay in registers
        // across a caller's loop.
#pragma GCC unroll 6
        for (int i = 0; i < kSections; ++i) {
            const simd::Float4 y = kCoefficients[i] * (x - z_[i + 1]) + z_[i];
            z_[i] = x;
            x = y;
        }
        z_[kSections] = x;
        return x;
    }

    void reset() {
        for (simd::Float4& v : z_) v = simd::Float4{};
    }

  private:
    static constexpr int kSections = 6;

    static constexpr simd::Float4 kCoefficients[kSections] = {
        halfbandLaneCoefficients(0), halfbandLaneCoefficients(1), halfbandLaneCoefficients(2),
        halfbandLaneCoefficients(3), halfbandLaneCoefficients(4), halfbandLaneCoefficients(5)};

    simd::Float4 z_[kSections + 1] = {};
};

// HalfbandInterpolator for a stereo pair: each input frame becomes {first left, second left, first
// right, second right} at twice the rate.
class StereoHalfbandInterpolator {
  public:
    simd::Float4 process(float left, float right) {
        return lanes_.tick(simd::Float4{left, left, right, right});
    }
    void reset() { lanes_.reset(); }

  private:
    HalfbandLanes lanes_;
};

// HalfbandDecimator for a stereo pair: each channel's twice-rate pair becomes one sample.
class StereoHalfbandDecimator {
  public:
    simd::Float2 process(float firstLeft, float secondLeft, float firstRight, float secondRight) {
        const simd::Float4 y = lanes_.tick(simd::Float4{firstLeft, heldLeft_, firstRight, heldRight_});
        heldLeft_ = secondLeft;
        heldRight_ = secondRight;
        return simd::Float2{0.5f * (y[0] + y[1]), 0.5f * (y[2] + y[3])};
    }

    void reset() {
        lanes_.reset();
        heldLeft_ = heldRight_ = 0.0f;
    }

  private:
    HalfbandLanes lanes_;
    float heldLeft_ = 0.0f, heldRight_ = 0.0f;  // second samples of the previous pairs
};

}  // namespace zur
