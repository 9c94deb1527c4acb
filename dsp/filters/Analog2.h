#pragma once

#include <cmath>

namespace zur {

// An analogue second-order prototype
//   H(s) = (num2·s² + num1·s + num0) / (den2·s² + den1·s + den0),
// with angular frequencies in rad/s. Biquad::designMatched turns it into a digital section.
struct Analog2 {
    double num2 = 0.0;
    double num1 = 0.0;
    double num0 = 0.0;
    double den2 = 0.0;
    double den1 = 0.0;
    double den0 = 0.0;

    // |H(jΩ)|², with the denominator floored so that a pole sitting exactly on the axis stays finite.
    double magnitudeSquared(double omega) const {
        const double w2 = omega * omega;
        const double nr = num0 - num2 * w2, ni = num1 * omega;
        const double dr = den0 - den2 * w2, di = den1 * omega;
        const double den = dr * dr + di * di;
        return (nr * nr + ni * ni) / (den > 1e-300 ? den : 1e-300);
    }

    // Low shelf with corner ω and shape q: gain a² at DC, 1 at high frequencies, a at ω.
    static Analog2 lowShelf(double a, double omega, double q) {
        const double sa = std::sqrt(a);
        return {a, a * sa * omega / q, a * a * omega * omega, a, sa * omega / q, omega * omega};
    }

    // Bell (peaking) section centred on ω: gain a² there, 1 far from it.
    static Analog2 bell(double a, double omega, double q) {
        return {1.0, omega * a / q, omega * omega, 1.0, omega / (q * a), omega * omega};
    }

    // Second-order high-pass with corner ω; its gain at ω is q.
    static Analog2 highPass(double omega, double q) { return {1.0, 0.0, 0.0, 1.0, omega / q, omega * omega}; }
};

}  // namespace zur
