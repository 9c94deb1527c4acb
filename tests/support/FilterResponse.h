#pragma once

#include <complex>

#include "dsp/filters/Analog2.h"
#include "dsp/filters/Biquad.h"

// Frequency responses evaluated straight from a filter's transfer function, as references for
// designs (independent of the code under test's own magnitude arithmetic).
namespace response {

constexpr double kPi = 3.14159265358979323846;

// |H(jΩ)| of an analogue prototype, Ω in rad/s.
inline double analogMagnitude(const zur::Analog2& h, double omega) {
    const std::complex<double> s(0.0, omega);
    return std::abs((h.num2 * s * s + h.num1 * s + h.num0) / (h.den2 * s * s + h.den1 * s + h.den0));
}

// |H(e^jw)| of a biquad section at hz.
inline double biquadMagnitude(const zur::Biquad& q, double hz, double sampleRate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / sampleRate);
    return std::abs((q.b0 + q.b1 * z1 + q.b2 * z1 * z1) / (1.0 + q.a1 * z1 + q.a2 * z1 * z1));
}

}  // namespace response
