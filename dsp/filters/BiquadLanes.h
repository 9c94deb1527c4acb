#pragma once

#include "dsp/core/Simd.h"
#include "dsp/filters/Biquad.h"

// Like Simd.h's, these vectors never cross a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur {

// Four second-order sections side by side, one per lane, on Biquad's own step, so every lane yields
// exactly the bits a Biquad would. Independent
// filters that advance together (both sides of a crossover, several channels) then cost one pass.
struct BiquadLanes {
    using Lanes = simd::Double4;

    Lanes b0 = simd::splat(1.0), b1{}, b2{}, a1{}, a2{};
    Lanes s1{}, s2{};

    void reset() { s1 = s2 = Lanes{}; }

    Lanes tick(Lanes x) { return transposedDirectForm2(x, b0, b1, b2, a1, a2, s1, s2); }

    // As Biquad::process: double inside, a float on the way out.
    simd::Float4 process(simd::Float4 x) { return simd::toFloat(tick(simd::toDouble(x))); }
};

}  // namespace zur

#pragma GCC diagnostic pop
