#pragma once

#include "dsp/Simd.h"

namespace zur {

// Four second-order sections side by side, one per lane, in the transposed direct form II of Biquad
// and with its operation order, so every lane yields exactly the bits a Biquad would. Independent
// filters that advance together (both sides of a crossover, several channels) then cost one pass.
struct BiquadLanes {
    using Lanes = simd::Double4;

    Lanes b0 = simd::splat(1.0), b1{}, b2{}, a1{}, a2{};
    Lanes s1{}, s2{};

    void reset() { s1 = s2 = Lanes{}; }

    Lanes tick(Lanes x) {
        const Lanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // As Biquad::process: double inside, a float on the way out.
    simd::Float4 process(simd::Float4 x) { return simd::toFloat(tick(simd::toDouble(x))); }
};

}  // namespace zur
