#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"

namespace zur {

// One step of the filter below on any lane type (a float, or a vector of independent filters): the one
// place its arithmetic is written, so a filter on lanes yields exactly the bits of this one.
template <class V>
inline V onePoleLowpassStep(V x, V g, V& s) {
    const V v = (x - s) * g;
    const V y = s + v;
    s = y + v;
    return y;
}

// One-pole lowpass in trapezoidal (zero-delay feedback) form, single precision:
//   v = (x − s)·G;  y = s + v;  s = y + v,  with G = t/(1 + t), t = tan(π·fc/fs).
// The prewarped tangent puts the −3 dB point exactly at fc, and the zero at fs/2 keeps it from
// aliasing; fc is limited to 0.49·fs where the tangent would run away.
class OnePoleLowpass {
  public:
    static float coefficientFor(double hz, double sampleRate) {
        const double t = std::tan(kPi * std::min(hz, 0.49 * sampleRate) / sampleRate);
        return static_cast<float>(t / (1.0 + t));
    }

    void setCoefficient(float g) { g_ = g; }
    void setCutoff(double hz, double sampleRate) { g_ = coefficientFor(hz, sampleRate); }
    float coefficient() const { return g_; }

    float tick(float x) { return onePoleLowpassStep(x, g_, s_); }

    void process(float* data, int frames) {
        const float g = g_;
        float s = s_;
        for (int i = 0; i < frames; ++i) data[i] = onePoleLowpassStep(data[i], g, s);
        s_ = s;
    }

    // Clears the state; the coefficient stays.
    void reset() { s_ = 0.0f; }

  private:
    float g_ = 0.0f;  // set by the owner's prepare
    float s_ = 0.0f;
};

}  // namespace zur
