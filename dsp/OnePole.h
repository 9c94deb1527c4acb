#pragma once

#include <algorithm>
#include <cmath>

namespace zur {

// A one-pole lowpass in trapezoidal form: prewarped, so its -3 dB point sits exactly at the design
// frequency, and unconditionally stable for any coefficient in [0, 1).
struct OnePole {
    double g = 0.0;
    double s = 0.0;

    // Coefficient for cutoff fc, limited to 0.49·fs so the prewarp stays finite.
    static double coefficient(double fc, double sampleRate) {
        const double t = std::tan(3.14159265358979323846 * std::min(fc, 0.49 * sampleRate) / sampleRate);
        return t / (1.0 + t);
    }

    void clear() { s = 0.0; }

    double lowpass(double x) {
        const double v = (x - s) * g;
        const double y = s + v;
        s = y + v;
        return y;
    }
};

}  // namespace zur
