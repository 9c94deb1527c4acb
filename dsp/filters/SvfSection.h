#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"

namespace zur {

// The design of a state-variable section: the trapezoidal integrators' gains for one cutoff, shared by
// every form of the section below.
struct SvfCoefs {
    static constexpr double kDamping = 1.4142271;

    double a1 = 1.0, a2 = 0.0, a3 = 0.0;

    // Cutoff fc is limited to [lowest, 0.45·fs] so the prewarp never nears its pole at Nyquist.
    static SvfCoefs design(double fc, double sampleRate, double lowest = 16.0) {
        const double f = std::clamp(fc, lowest, 0.45 * sampleRate);
        const double g = std::tan(kPi * f / sampleRate);
        SvfCoefs c;
        c.a1 = 1.0 / (1.0 + g * (g + kDamping));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
        return c;
    }
};

// A second-order state-variable filter section in trapezoidal (zero-delay feedback) form, giving lowpass
// and highpass from one pair of states. Its damping k is just above √2, a Butterworth response, so
// cascades stay free of resonant peaks; tuning is exact at the cutoff thanks to the tan prewarp.
// T is double, or lanes of doubles (several sections sharing one design), and every form yields the
// same bits per lane.
template <typename T>
struct SvfSectionT {
    using Coefs = SvfCoefs;
    static constexpr double kDamping = SvfCoefs::kDamping;

    T s1{}, s2{};

    void clear() { s1 = s2 = T{}; }

    T lowpass(T x, const Coefs& c) {
        T band, low;
        tick(x, c, band, low);
        return low;
    }

    T highpass(T x, const Coefs& c) {
        T band, low;
        tick(x, c, band, low);
        return x - kDamping * band - low;
    }

  private:
    void tick(T x, const Coefs& c, T& band, T& low) {
        const T e = x - s2;
        band = c.a1 * s1 + c.a2 * e;
        low = s2 + c.a2 * s1 + c.a3 * e;
        s1 = 2.0 * band - s1;
        s2 = 2.0 * low - s2;
    }
};

using SvfSection = SvfSectionT<double>;

}  // namespace zur
