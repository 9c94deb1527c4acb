#pragma once

#include <algorithm>
#include <cmath>

namespace zur {

// A second-order state-variable filter section in trapezoidal (zero-delay feedback) form, giving lowpass
// and highpass from one pair of states. Its damping k is just above √2, a Butterworth response, so
// cascades stay free of resonant peaks; tuning is exact at the cutoff thanks to the tan prewarp.
struct SvfSection {
    static constexpr double kDamping = 1.4142271;

    struct Coefs {
        double a1 = 1.0, a2 = 0.0, a3 = 0.0;

        // Cutoff fc is limited to [lowest, 0.45·fs] so the prewarp never nears its pole at Nyquist.
        static Coefs design(double fc, double sampleRate, double lowest = 16.0) {
            const double f = std::clamp(fc, lowest, 0.45 * sampleRate);
            const double g = std::tan(3.14159265358979323846 * f / sampleRate);
            Coefs c;
            c.a1 = 1.0 / (1.0 + g * (g + kDamping));
            c.a2 = g * c.a1;
            c.a3 = g * c.a2;
            return c;
        }
    };

    double s1 = 0.0, s2 = 0.0;

    void clear() { s1 = s2 = 0.0; }

    double lowpass(double x, const Coefs& c) {
        double band, low;
        tick(x, c, band, low);
        return low;
    }

    double highpass(double x, const Coefs& c) {
        double band, low;
        tick(x, c, band, low);
        return x - kDamping * band - low;
    }

  private:
    void tick(double x, const Coefs& c, double& band, double& low) {
        const double e = x - s2;
        band = c.a1 * s1 + c.a2 * e;
        low = s2 + c.a2 * s1 + c.a3 * e;
        s1 = 2.0 * band - s1;
        s2 = 2.0 * low - s2;
    }
};

}  // namespace zur
