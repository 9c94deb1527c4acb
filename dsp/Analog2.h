#pragma once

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
};

}  // namespace zur
