#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/Simd.h"  // the step also runs on its lanes
#include "dsp/filters/Analog2.h"

// Like Simd.h's, these vectors never cross a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur {

// One step of a second-order section in transposed direct form II (a0 normalised to 1), for a double or
// for lanes of doubles alike, so every form of a section yields the same bits:
//   y = b0·x + s1;  s1 = b1·x − a1·y + s2;  s2 = b2·x − a2·y.
template <typename T>
inline T transposedDirectForm2(T x, T b0, T b1, T b2, T a1, T a2, T& s1, T& s2) {
    const T y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

// A value the compiler must take as rounded, so that no multiply-add folds its product in.
template <typename T>
inline T rounded(T v) {
#if defined(__x86_64__)
    asm("" : "+x"(v));
#endif
    return v;
}

// transposedDirectForm2 with its feed-forward products rounded on their own. Without fused multiply-adds
// nothing changes; with them the feedback products are the ones fused, which takes one multiply off
// the chain from one output to the next (three operations instead of four).
template <typename T>
inline T transposedDirectForm2FeedbackFused(T x, T b0, T b1, T b2, T a1, T a2, T& s1, T& s2) {
    const T bx1 = rounded(b1 * x), bx2 = rounded(b2 * x);
    const T y = b0 * x + s1;
    s1 = bx1 - a1 * y + s2;
    s2 = bx2 - a2 * y;
    return y;
}

// A second-order section in transposed direct form II, run in double precision on float samples
// (a0 normalised to 1):
//   y = b0·x + s1;  s1 = b1·x − a1·y + s2;  s2 = b2·x − a2·y.
// A default section passes the signal unchanged. Coefficients are public so that owners can set a
// directly computed design; designMatched derives them from an analogue prototype.
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;

    // Maps the prototype's poles exactly (impulse invariance on the poles) and solves the numerator
    // so that the digital magnitude equals the analogue one at DC, at fs/2 and at matchHz. Unlike the
    // bilinear transform this keeps a shelf or bell near fs/2 from being squeezed towards it.
    // Leaves the state untouched, so a design can change under a running signal. Not for the audio
    // thread's inner loop: it costs a few exponentials and trigonometric calls.
    void designMatched(const Analog2& analog, double sampleRate, double matchHz);

    void setCoefficients(double nb0, double nb1, double nb2, double na1, double na2) {
        b0 = nb0;
        b1 = nb1;
        b2 = nb2;
        a1 = na1;
        a2 = na2;
    }
    void setPassThrough() { setCoefficients(1.0, 0.0, 0.0, 0.0, 0.0); }

    // Clears the state; the coefficients stay.
    void reset() { s1 = s2 = 0.0; }

    double tick(double x) { return transposedDirectForm2(x, b0, b1, b2, a1, a2, s1, s2); }

    float process(float x) { return static_cast<float>(tick(x)); }

    // Filters a float buffer; in and out may be the same buffer.
    void process(const float* in, float* out, int frames) {
        const double c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
        double z1 = s1, z2 = s2;
        for (int i = 0; i < frames; ++i)
            out[i] = static_cast<float>(transposedDirectForm2<double>(in[i], c0, c1, c2, d1, d2, z1, z2));
        s1 = z1;
        s2 = z2;
    }

    void process(float* data, int frames) { process(data, data, frames); }
};

inline void Biquad::designMatched(const Analog2& analog, double sampleRate, double matchHz) {
    // Poles are kept below 0.95 of the Nyquist angle: beyond it the mapped pole would fold back and
    // the magnitude constraints could no longer be met.
    constexpr double kPoleCap = 2.9845130209103035;  // 0.95·π
    const double T = 1.0 / sampleRate;

    // 1-2. Poles of the prototype, mapped by z = exp(s·T).
    const double w0 = std::sqrt(analog.den0 / analog.den2);
    const double zeta = analog.den1 / (2.0 * analog.den2 * w0);
    const double w = std::min(w0, kPoleCap * sampleRate);
    if (zeta < 1.0) {
        const double r = std::exp(-zeta * w * T);
        a1 = -2.0 * r * std::cos(w * T * std::sqrt(1.0 - zeta * zeta));
        a2 = r * r;
    } else {
        const double q = w * std::sqrt(zeta * zeta - 1.0);
        const double p1 = std::exp((-zeta * w + q) * T);
        const double p2 = std::exp((-zeta * w - q) * T);
        a1 = -(p1 + p2);
        a2 = p1 * p2;
    }

    // 3. The match point stays clear of DC and of fs/2, where its constraint would be degenerate.
    const float phi = std::clamp(static_cast<float>(matchHz / sampleRate), 0.002f, 0.46f);
    const double wm = 2.0 * kPi * static_cast<double>(phi);

    // 4. Target squared magnitudes.
    const double h0 = analog.magnitudeSquared(0.0);
    const double hn = analog.magnitudeSquared(kPi * sampleRate);
    const double hm = analog.magnitudeSquared(wm * sampleRate);

    // 5. The numerator's squared magnitude at DC and fs/2 is the target times the denominator's there.
    const double B0 = std::max(0.0, (1.0 + a1 + a2) * (1.0 + a1 + a2) * h0);
    const double B1 = std::max(0.0, (1.0 - a1 + a2) * (1.0 - a1 + a2) * hn);
    const double R = std::sqrt(B0), S = std::sqrt(B1);
    const double W = 0.5 * (R + S);  // b0 + b2
    b1 = 0.5 * (R - S);

    // 6. |N(e^jw)|² = B0·(1 − k) + B1·k + 4·k·(1 − k)·B2 with B2 = −4·b0·b2; solve for B2 at wm.
    const double k = std::sin(0.5 * wm) * std::sin(0.5 * wm);
    const double re = 1.0 + a1 * std::cos(wm) + a2 * std::cos(2.0 * wm);
    const double im = a1 * std::sin(wm) + a2 * std::sin(2.0 * wm);
    const double Am = re * re + im * im;
    double B2 = (hm * Am - B0 * (1.0 - k) - B1 * k) / (4.0 * k * (1.0 - k));
    B2 = std::max(B2, -W * W);  // the largest |N| the split b0 + b2 = W allows

    // 7. b0 and b2 from their sum W and product −B2/4 (the larger root keeps b0 dominant).
    b0 = 0.5 * (W + std::sqrt(std::max(0.0, W * W + B2)));
    b2 = b0 > 1e-30 ? -B2 / (4.0 * b0) : 0.0;
}

}  // namespace zur

#pragma GCC diagnostic pop
