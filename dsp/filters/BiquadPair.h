#pragma once

#include "dsp/core/Simd.h"
#include "dsp/filters/Biquad.h"

namespace zur {

// Two Biquads stepped together, one per lane of a pair of doubles, on Biquad's own step: each lane
// yields exactly the bits its section would alone. A stereo stage's two channels then share one
// chain of dependent operations instead of running two after each other. The pair is a working copy
// taken for a sub-block: load it from the sections, run it, and store the states back.
struct BiquadPair {
    using Lanes = simd::Double2;

    Lanes b0, b1, b2, a1, a2, s1, s2;

    static BiquadPair load(const Biquad& left, const Biquad& right) {
        return BiquadPair{Lanes{left.b0, right.b0}, Lanes{left.b1, right.b1}, Lanes{left.b2, right.b2},
                          Lanes{left.a1, right.a1}, Lanes{left.a2, right.a2}, Lanes{left.s1, right.s1},
                          Lanes{left.s2, right.s2}};
    }

    void storeStates(Biquad& left, Biquad& right) const {
        left.s1 = s1[0];
        left.s2 = s2[0];
        right.s1 = s1[1];
        right.s2 = s2[1];
    }

    Lanes tick(Lanes x) { return transposedDirectForm2(x, b0, b1, b2, a1, a2, s1, s2); }

    // As Biquad::process: double inside, a float on the way out.
    simd::Float2 process(simd::Float2 x) { return simd::toFloat(tick(simd::toDouble(x))); }

    // process on transposedDirectForm2FeedbackFused: the same bits without fused multiply-adds, a
    // shorter chain from sample to sample with them.
    simd::Float2 processFeedbackFused(simd::Float2 x) {
        return simd::toFloat(
            transposedDirectForm2FeedbackFused(simd::toDouble(x), b0, b1, b2, a1, a2, s1, s2));
    }
};

}  // namespace zur
