#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "dsp/Simd.h"

namespace zur {

// Linear-phase FIR resampler by an integer factor L, built from one Kaiser-windowed sinc lowpass.
//   TapsPerSample: taps per base-rate sample, the filter has TapsPerSample·L + 1 taps;
//   CutoffMilli:   cutoff in thousandths of the base-rate Nyquist frequency;
//   BetaCenti:     Kaiser window beta in hundredths.
// The filter is symmetric about its centre tap, so `up` and `down` each delay by TapsPerSample/2
// base-rate samples and a round trip is a delay of exactly TapsPerSample samples.
// design() allocates (prepare only); up() and down() never do.
template <int TapsPerSample, int CutoffMilli, int BetaCenti>
class FirOversamplerT {
  public:
    static constexpr int kHistory = TapsPerSample + 1;  // base-rate samples one phase of `up` reads

    FirOversamplerT() { design(1); }

    // Designs the lowpass for factor L and clears the state. Main thread.
    void design(int L) {
        factor = L < 1 ? 1 : L;
        taps = TapsPerSample * factor + 1;
        coefs.assign(static_cast<size_t>(kHistory * factor), 0.0f);

        const double pi = 3.14159265358979323846;
        const double fc = 0.5 * (CutoffMilli / 1000.0) / factor;  // cycles per output sample
        const double beta = BetaCenti / 100.0;
        const double centre = (taps - 1) / 2;
        std::vector<double> h(static_cast<size_t>(taps));
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) {
            const double d = i - centre;
            const double s = d == 0.0 ? 2.0 * fc : std::sin(2.0 * pi * fc * d) / (pi * d);
            const double x = 2.0 * i / (taps - 1) - 1.0;
            const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / besselI0(beta);
            h[static_cast<size_t>(i)] = s * w;
            sum += s * w;
        }
        // Unity gain at DC at the output rate.
        for (int i = 0; i < taps; ++i)
            coefs[static_cast<size_t>(i)] = static_cast<float>(h[static_cast<size_t>(i)] / sum);
        upGain_ = largestPhaseGain();

        // The decimator reads the newest L samples and the N - 1 before the first of them.
        downSpan_ = factor + taps - 1;
        downHistory_.assign(static_cast<size_t>(2 * downSpan_), 0.0f);
        clear();
    }

    // Zeroes the signal state, keeping the design. Never allocates.
    void clear() {
        history_.fill(0.0f);
        newest_ = 0;
        std::fill(downHistory_.begin(), downHistory_.end(), 0.0f);
        downNewest_ = 0;
        zeroRun_ = kSilent;
    }

    // Pushes x and writes L samples at L times the rate to out[0..L-1], oldest first.
    // Phase a reads its taps at stride L; the factor L restores the level lost to zero stuffing.
    void up(float x, float* out) {
        push(x);
        if (factor == 4)
            upFourPhases(out);
        else
            upPhasesAnyFactor(out);
    }

    // Pushes x without computing the output, for a caller that knows from upGain() it needs none.
    void push(float x) {
        newest_ = newest_ == 0 ? kHistory - 1 : newest_ - 1;
        history_[static_cast<size_t>(newest_)] = history_[static_cast<size_t>(newest_ + kHistory)] = x;
    }

    // No output of `up` exceeds upGain() times the largest input it reads (the last kHistory pushed).
    float upGain() const { return upGain_; }

    // Takes L samples at the high rate, oldest first, and returns one base-rate sample: the filter
    // is evaluated at the first of the new samples and runs back in time from there.
    // While every sample the filter would read is zero the answer is zero, and the dot product is
    // skipped: the limiter's clipper feeds zeros most of the time.
    float down(const float* in) {
        const int L = factor;
        for (int k = 0; k < L; ++k) {
            pushDown(in[k]);
            zeroRun_ = in[k] == 0.0f ? std::min(zeroRun_ + 1, kSilent) : 0;
        }
        if (zeroRun_ >= L - 1 + taps) return 0.0f;
        // Four running sums side by side, added up at the end.
        const float* c = coefs.data();
        const float* h = downHistory_.data() + downNewest_ + (L - 1);
        simd::Float4 acc{};
        int k = 0;
        for (; k + 4 <= taps; k += 4) acc += simd::load(c + k) * simd::load(h + k);
        float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
        for (; k < taps; ++k) sum += c[k] * h[k];
        return sum;
    }

    int factor = 1;            // L
    int taps = 1;              // N = TapsPerSample·L + 1
    std::vector<float> coefs;  // (TapsPerSample + 1)·L entries, taps beyond N are zero

  private:
    // Each phase sums its taps in the same order (newest input first) whatever the factor; with four
    // phases they run side by side as the lanes of one vector.
    void upFourPhases(float* out) const {
        simd::Float4 acc{};
        const float* c = coefs.data();
        const float* h = history_.data() + newest_;
        for (int k = 0; k < kHistory; ++k) acc += simd::load(c + 4 * k) * h[k];
        simd::store(out, acc * 4.0f);
    }

    void upPhasesAnyFactor(float* out) const {
        const int L = factor;
        const float* c = coefs.data();
        const float* h = history_.data() + newest_;
        for (int a = 0; a < L; ++a) {
            float acc = 0.0f;
            for (int k = 0; k < kHistory; ++k) acc += c[a + k * L] * h[k];
            out[a] = acc * static_cast<float>(L);
        }
    }

    void pushDown(float x) {
        downNewest_ = downNewest_ == 0 ? downSpan_ - 1 : downNewest_ - 1;
        downHistory_[static_cast<size_t>(downNewest_)] =
            downHistory_[static_cast<size_t>(downNewest_ + downSpan_)] = x;
    }

    // L times the largest sum of magnitudes over the phases: the peak gain of `up`.
    float largestPhaseGain() const {
        double largest = 0.0;
        for (int a = 0; a < factor; ++a) {
            double sum = 0.0;
            for (int k = 0; k < kHistory; ++k) sum += std::fabs(coefs[static_cast<size_t>(a + k * factor)]);
            largest = std::max(largest, sum * factor);
        }
        return static_cast<float>(largest);
    }

    // Modified Bessel function of the first kind, order 0, by its power series (30 terms).
    static double besselI0(double z) {
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < 30; ++k) {
            term *= (z / 2.0) / k;
            sum += term * term;
        }
        return sum;
    }

    static constexpr int kSilent = 1 << 30;

    // The inputs twice over, so the kHistory newest always lie side by side from newest_ on, newest first.
    std::array<float, 2 * kHistory> history_{};
    int newest_ = 0;
    float upGain_ = 1.0f;
    // The decimator's inputs twice over, newest first from downNewest_ on, as history_ for `up`.
    std::vector<float> downHistory_;
    int downSpan_ = 1;
    int downNewest_ = 0;
    int zeroRun_ = kSilent;  // zeros pushed into downRing_ since its last non-zero sample
};

}  // namespace zur
