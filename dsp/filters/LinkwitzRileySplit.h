#pragma once

#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/Simd.h"
#include "dsp/filters/Biquad.h"

namespace zur {

// A fourth-order Linkwitz-Riley split on two lanes, {low, high}: two cascaded second-order Butterworth
// sections per side, which summed give an allpass. Each section runs Biquad's own step in double
// precision and hands a float to the next, so a lane yields exactly what two Biquads in series would.
// Both sides share their poles, and each side's b2 equals its b0, so the whole design fits four
// two-lane registers, shared by every state.
struct LinkwitzRileySplit {
    using Lanes = simd::Double2;

    struct Design {
        Lanes b0{}, b1{}, a1{}, a2{};
    };

    struct State {
        Lanes s1[2]{}, s2[2]{};
        void reset() { *this = State{}; }
    };

    static Design design(double splitHz, double rate) {
        constexpr double kButterworthAlphaDivisor = 1.4142;  // 2Q with Q = 1/√2
        const double w = 2.0 * kPi * splitHz / rate;
        const double s = std::sin(w), c = std::cos(w);
        const double alpha = s / kButterworthAlphaDivisor;
        const double a0 = 1.0 + alpha;
        const double lowEdge = (1.0 - c) / 2.0 / a0, highEdge = (1.0 + c) / 2.0 / a0;
        Design d;
        d.b0 = Lanes{lowEdge, highEdge};
        d.b1 = Lanes{2.0 * lowEdge, -2.0 * highEdge};
        d.a1 = simd::splat2(-2.0 * c / a0);
        d.a2 = simd::splat2((1.0 - alpha) / a0);
        return d;
    }

    // {low, high} of x.
    static simd::Float2 split(const Design& d, State& s, float x) {
        Lanes v = simd::splat2(static_cast<double>(x));
        for (int k = 0; k < 2; ++k) {
            const Lanes y = transposedDirectForm2(v, d.b0, d.b1, d.b0, d.a1, d.a2, s.s1[k], s.s2[k]);
            v = simd::toDouble(simd::toFloat(y));
        }
        return simd::toFloat(v);
    }
};

}  // namespace zur
