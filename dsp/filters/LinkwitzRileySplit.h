#pragma once

#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/Simd.h"
#include "dsp/filters/Biquad.h"

// Like Simd.h's, these vectors never cross a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur {

// A fourth-order Linkwitz-Riley split on two lanes, {low, high}: two cascaded second-order Butterworth
// sections per side, which summed give an allpass. Each section runs Biquad's own step in double
// precision and hands a float to the next, so a lane yields exactly what two Biquads in series would.
// Both sides share their poles, and each side's b2 equals its b0, so the whole design fits four
// two-lane registers, shared by every state.
//
// The same split also runs on four lanes, {low, high} of two inputs at once: two channels' crossovers
// are independent chains, so advancing them in one register lets their latencies overlap.
struct LinkwitzRileySplit {
    using Lanes = simd::Double2;
    using PairLanes = simd::Double4;

    struct Design {
        Lanes b0{}, b1{}, a1{}, a2{};
    };

    struct State {
        Lanes s1[2]{}, s2[2]{};
        void reset() { *this = State{}; }
    };

    // The design and state of two splits side by side: lanes {low, high} of the first, then the second.
    struct PairDesign {
        PairLanes b0{}, b1{}, a1{}, a2{};
    };

    struct PairState {
        PairLanes s1[2]{}, s2[2]{};
        void reset() { *this = PairState{}; }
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

    static PairDesign pairDesign(const Design& d) {
        auto twice = [](Lanes v) { return PairLanes{v[0], v[1], v[0], v[1]}; };
        return PairDesign{twice(d.b0), twice(d.b1), twice(d.a1), twice(d.a2)};
    }

    // Two splits' states as one pair, and one of them back out of it.
    static PairState pairOf(const State& first, const State& second) {
        PairState p;
        for (int k = 0; k < 2; ++k) {
            p.s1[k] = PairLanes{first.s1[k][0], first.s1[k][1], second.s1[k][0], second.s1[k][1]};
            p.s2[k] = PairLanes{first.s2[k][0], first.s2[k][1], second.s2[k][0], second.s2[k][1]};
        }
        return p;
    }
    static State stateOf(const PairState& p, int which) {
        const int lane = 2 * which;
        State s;
        for (int k = 0; k < 2; ++k) {
            s.s1[k] = Lanes{p.s1[k][lane], p.s1[k][lane + 1]};
            s.s2[k] = Lanes{p.s2[k][lane], p.s2[k][lane + 1]};
        }
        return s;
    }

    // {low, high} of x.
    static simd::Float2 split(const Design& d, State& s, float x) {
        return cascade(d, s, simd::splat2(static_cast<double>(x)));
    }

    // {low, high} of x, then of y.
    static simd::Float4 split(const PairDesign& d, PairState& s, float x, float y) {
        return cascade(d, s, PairLanes{x, x, y, y});
    }

    // Section k (0 or 1) of two splits side by side: lanes {low, high} of each input in, the float the
    // section hands on out. A chain that runs its sections at staggered samples steps them one by one.
    static simd::Float4 section(const PairDesign& d, PairState& s, int k, simd::Float4 x) {
        return simd::toFloat(
            transposedDirectForm2(simd::toDouble(x), d.b0, d.b1, d.b0, d.a1, d.a2, s.s1[k], s.s2[k]));
    }

    // The same in double precision throughout, for a chain whose sections need not hand on floats.
    static PairLanes section(const PairDesign& d, PairState& s, int k, PairLanes x) {
        return transposedDirectForm2(x, d.b0, d.b1, d.b0, d.a1, d.a2, s.s1[k], s.s2[k]);
    }

  private:
    template <class D, class S, class V>
    static decltype(simd::toFloat(V{})) cascade(const D& d, S& s, V v) {
        for (int k = 0; k < 2; ++k) {
            const V y = transposedDirectForm2(v, d.b0, d.b1, d.b0, d.a1, d.a2, s.s1[k], s.s2[k]);
            v = simd::toDouble(simd::toFloat(y));
        }
        return simd::toFloat(v);
    }
};

}  // namespace zur

#pragma GCC diagnostic pop
