#pragma once

#include <cmath>

#include "dsp/core/DspMath.h"

namespace zur {

// One step of the blocker below on any lane type (a float, or a vector of independent blockers): the one
// place its arithmetic is written, so a blocker on lanes yields exactly the bits of this one.
template <class V>
inline V dcBlockerStep(V x, V r, V& x1, V& y1) {
    const V y = x - x1 + r * y1;
    x1 = x;
    y1 = y;
    return y;
}

// First-order DC blocker y = x − x1 + R·y1 (zero at DC, pole at R), single precision.
class DcBlocker {
  public:
    // Pole for a corner at hz: R = 1 − 2π·hz/fs (good for corners far below fs).
    static float poleFor(double hz, double sampleRate) {
        return static_cast<float>(1.0 - 2.0 * kPi * hz / sampleRate);
    }

    void setPole(float r) { r_ = r; }
    void setCutoff(double hz, double sampleRate) { r_ = poleFor(hz, sampleRate); }
    float pole() const { return r_; }

    float tick(float x) { return dcBlockerStep(x, r_, x1_, y1_); }

    void process(float* data, int frames) {
        const float r = r_;
        float x1 = x1_, y1 = y1_;
        for (int i = 0; i < frames; ++i) data[i] = dcBlockerStep(data[i], r, x1, y1);
        x1_ = x1;
        y1_ = y1;
    }

    // Clears the state; the pole stays.
    void reset() { x1_ = y1_ = 0.0f; }

  private:
    float r_ = 0.0f;  // set by the owner's prepare
    float x1_ = 0.0f;
    float y1_ = 0.0f;
};

}  // namespace zur
