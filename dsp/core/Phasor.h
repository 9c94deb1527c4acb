#pragma once

#include <cmath>

namespace zur {

// cos and sin of an angle that grows by a fixed step every sample, for one complex multiplication per
// sample instead of two library calls. Each turn rounds, so the phasor slowly leaves the unit circle and
// the true angle; the owner keeps the exact angle and re-anchors at every block start, which holds the
// error near 1e-15 over a block of a few dozen samples, far below single-precision rounding.
class Phasor {
  public:
    void setStep(double radians) {
        stepCos_ = std::cos(radians);
        stepSin_ = std::sin(radians);
    }

    void anchor(double angle) {
        cos_ = std::cos(angle);
        sin_ = std::sin(angle);
    }

    // Turns by one step.
    void advance() {
        const double c = cos_ * stepCos_ - sin_ * stepSin_;
        sin_ = sin_ * stepCos_ + cos_ * stepSin_;
        cos_ = c;
    }

    double cos() const { return cos_; }
    double sin() const { return sin_; }

  private:
    double cos_ = 1.0, sin_ = 0.0;
    double stepCos_ = 1.0, stepSin_ = 0.0;
};

}  // namespace zur
