#pragma once

#include "dsp/core/Simd.h"
#include "dsp/resampling/HalfbandBranch.h"

// Like Simd.h's, these vectors never cross a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur {

// Section i's coefficients on the lanes {A, B, A, B, A, B, A, B}.
constexpr simd::Float8 halfbandOctetCoefficients(int i) {
    const float a = kHalfbandCoefficients[2 * i], b = kHalfbandCoefficients[2 * i + 1];
    return simd::Float8{a, b, a, b, a, b, a, b};
}

// Both branches of the halfband pair for four channels at once (say a wet and a dry stereo pair), as
// the eight lanes {A 0, B 0, A 1, B 1, A 2, B 2, A 3, B 3}: one register on x86-64-v3. Every lane runs
// its branch's allpass cascade with HalfbandBranch's arithmetic, so the results are bit for bit those
// of the per-channel classes.
class HalfbandOctet {
  public:
    simd::Float8 tick(simd::Float8 x) {
#pragma GCC unroll 6
        for (int i = 0; i < kSections; ++i) {
            const simd::Float8 y = kCoefficients[i] * (x - z_[i + 1]) + z_[i];
            z_[i] = x;
            x = y;
        }
        z_[kSections] = x;
        return x;
    }

    void reset() {
        for (simd::Float8& v : z_) v = simd::Float8{};
    }

  private:
    static constexpr int kSections = 6;

    static constexpr simd::Float8 kCoefficients[kSections] = {
        halfbandOctetCoefficients(0), halfbandOctetCoefficients(1), halfbandOctetCoefficients(2),
        halfbandOctetCoefficients(3), halfbandOctetCoefficients(4), halfbandOctetCoefficients(5)};

    simd::Float8 z_[kSections + 1] = {};
};

// HalfbandInterpolator for four channels: each input frame {x0, x1, x2, x3} becomes {first 0, second
// 0, first 1, second 1, ...} at twice the rate.
class QuadHalfbandInterpolator {
  public:
    simd::Float8 process(simd::Float4 x) {
        return lanes_.tick(__builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3));
    }
    void reset() { lanes_.reset(); }

  private:
    HalfbandOctet lanes_;
};

// HalfbandDecimator for four channels: each channel's twice-rate pair, as the interpolator lays them
// out, becomes one sample.
class QuadHalfbandDecimator {
  public:
    simd::Float4 process(simd::Float8 pairs) {
        // Branch A takes this frame's first samples, branch B the previous frame's second ones.
        const simd::Float8 y = lanes_.tick(__builtin_shufflevector(pairs, held_, 0, 9, 2, 11, 4, 13, 6, 15));
        held_ = pairs;
        const simd::Float4 a = __builtin_shufflevector(y, y, 0, 2, 4, 6);
        const simd::Float4 b = __builtin_shufflevector(y, y, 1, 3, 5, 7);
        return 0.5f * (a + b);
    }

    void reset() {
        lanes_.reset();
        held_ = simd::Float8{};
    }

  private:
    HalfbandOctet lanes_;
    simd::Float8 held_{};  // the previous frame's pairs; their second samples are still to come
};

}  // namespace zur

#pragma GCC diagnostic pop
