#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/core/DspMath.h"
#include "dsp/core/Simd.h"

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

        const double fc = 0.5 * (CutoffMilli / 1000.0) / factor;  // cycles per output sample
        const double beta = BetaCenti / 100.0;
        const double centre = (taps - 1) / 2;
        std::vector<double> h(static_cast<size_t>(taps));
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) {
            const double d = i - centre;
            const double s = d == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * d) / (kPi * d);
            const double x = 2.0 * i / (taps - 1) - 1.0;
            const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / besselI0(beta);
            h[static_cast<size_t>(i)] = s * w;
            sum += s * w;
        }
        // Unity gain at DC at the output rate.
        for (int i = 0; i < taps; ++i)
            coefs[static_cast<size_t>(i)] = static_cast<float>(h[static_cast<size_t>(i)] / sum);
        upGain_ = largestPhaseGain();
        boundTailGain_ = largestTailGain() + kBoundRounding * upGain_;

        // The decimator reads the newest L samples and the N - 1 before the first of them.
        downSpan_ = factor + taps - 1;
        downHistory_.assign(static_cast<size_t>(2 * downSpan_), 0.0f);
        clear();
    }

    // Zeroes the signal state, keeping the design. Never allocates.
    void clear() {
        history_.fill(0.0f);
        newest_ = 0;
        finiteRun_ = kHistory;
        std::fill(downHistory_.begin(), downHistory_.end(), 0.0f);
        downNewest_ = 0;
        zeroRun_ = kSilent;
        liveQuads_ = 0;
        liveTail_ = false;
    }

    // Pushes x and writes L samples at L times the rate to out[0..L-1], oldest first.
    void up(float x, float* out) {
        push(x);
        phases(out);
    }

    // Pushes x without computing the output, for a caller that knows from upGain() or peakBound() it
    // needs none; phases() computes it afterwards if it does.
    void push(float x) {
        newest_ = newest_ == 0 ? kHistory - 1 : newest_ - 1;
        history_[static_cast<size_t>(newest_)] = history_[static_cast<size_t>(newest_ + kHistory)] = x;
        finiteRun_ = std::isfinite(x) ? std::min(finiteRun_ + 1, kHistory) : 0;
    }

    // The L outputs of `up` for the inputs pushed so far. Phase a reads its taps at stride L; the
    // factor L restores the level lost to zero stuffing.
    void phases(float* out) const {
        if (factor == 4)
            upFourPhases(out);
        else
            upPhasesAnyFactor(out);
    }

    // phases() with factor 4 and the taps dealt round kSplitSums running sums per lane, added up at the
    // end: a chain of dependent additions a quarter as long, for a kernel path that may differ from
    // the baseline in the last bits. Any other factor takes phases() itself.
    void phasesSplit(float* out) const {
        if (factor != 4) return phases(out);
        simd::Float4 acc[kSplitSums] = {};
        const float* c = coefs.data();
        const float* h = history_.data() + newest_;
        int k = 0;
#pragma GCC unroll 8
        for (; k + kSplitSums <= kHistory; k += kSplitSums)
            for (int j = 0; j < kSplitSums; ++j) acc[j] += simd::load(c + 4 * (k + j)) * h[k + j];
        for (; k < kHistory; ++k) acc[0] += simd::load(c + 4 * k) * h[k];
        simd::store(out, ((acc[0] + acc[1]) + (acc[2] + acc[3])) * 4.0f);
    }

    // fourPhasesOfPair() with phasesSplit()'s sums.
    static void fourPhasesOfPairSplit(const FirOversamplerT& a, const FirOversamplerT& b, float* outA,
                                      float* outB) {
        simd::Float8 acc[kSplitSums] = {};
        const float* c = a.coefs.data();
        const float* ha = a.history_.data() + a.newest_;
        const float* hb = b.history_.data() + b.newest_;
        const auto add = [&](simd::Float8& sum, int k) {
            const simd::Float4 taps = simd::load(c + 4 * k);
            sum += __builtin_shufflevector(taps, taps, 0, 1, 2, 3, 0, 1, 2, 3) *
                   simd::Float8{ha[k], ha[k], ha[k], ha[k], hb[k], hb[k], hb[k], hb[k]};
        };
        int k = 0;
#pragma GCC unroll 8
        for (; k + kSplitSums <= kHistory; k += kSplitSums)
            for (int j = 0; j < kSplitSums; ++j) add(acc[j], k + j);
        for (; k < kHistory; ++k) add(acc[0], k);
        const simd::Float8 sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) * 4.0f;
        simd::store(outA, __builtin_shufflevector(sum, sum, 0, 1, 2, 3));
        simd::store(outB, __builtin_shufflevector(sum, sum, 4, 5, 6, 7));
    }

    // No output of `up` exceeds upGain() times the largest input it reads (the last kHistory pushed).
    float upGain() const {
        return upGain_;
    }

    // No output phases() would give now exceeds this in magnitude, the rounding of its float sums
    // included: the kBoundTaps taps around the centre are summed exactly as they are, the others
    // bounded by their magnitudes times the largest input. Far tighter than upGain() on loud material
    // and a third of the work of phases(). Infinite when an input is not finite.
    float peakBound() const {
        if (finiteRun_ < kHistory) return std::numeric_limits<float>::infinity();
        const float* h = history_.data() + newest_;
        simd::Float4 largest{};
        int k = 0;
#pragma GCC unroll 8
        for (; k + 4 <= kHistory; k += 4) largest = simd::max(largest, simd::abs(simd::load(h + k)));
        float peak = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
        for (; k < kHistory; ++k) peak = std::max(peak, std::fabs(h[k]));
        return peakBoundFor(peak);
    }

    // peakBound() given the largest input magnitude it reads, as windowPeaks() finds it ahead.
    float peakBoundFor(float windowPeak) const {
        if (finiteRun_ < kHistory) return std::numeric_limits<float>::infinity();
        return largestCentreSum() + boundTailGain_ * windowPeak;
    }

    // peakBoundFor() of two oversamplers of one design, a and b, at once: with factor 4 their centre
    // sums run side by side on the halves of an eight-lane vector, each in peakBoundFor()'s own order.
    static simd::Float2 peakBoundsOfPair(const FirOversamplerT& a, float peakA, const FirOversamplerT& b,
                                         float peakB) {
        if (a.factor != 4) return simd::Float2{a.peakBoundFor(peakA), b.peakBoundFor(peakB)};
        const float* c = a.coefs.data() + kBoundFirst * 4;
        const float* ha = a.history_.data() + a.newest_ + kBoundFirst;
        const float* hb = b.history_.data() + b.newest_ + kBoundFirst;
        simd::Float8 acc{};
#pragma GCC unroll 10
        for (int k = 0; k < kBoundTaps; ++k) {
            const simd::Float4 taps = simd::load(c + 4 * k);
            acc += __builtin_shufflevector(taps, taps, 0, 1, 2, 3, 0, 1, 2, 3) *
                   simd::Float8{ha[k], ha[k], ha[k], ha[k], hb[k], hb[k], hb[k], hb[k]};
        }
        const simd::Float4 ma = simd::abs(__builtin_shufflevector(acc, acc, 0, 1, 2, 3));
        const simd::Float4 mb = simd::abs(__builtin_shufflevector(acc, acc, 4, 5, 6, 7));
        const float sumA = 4.0f * std::max(std::max(ma[0], ma[1]), std::max(ma[2], ma[3]));
        const float sumB = 4.0f * std::max(std::max(mb[0], mb[1]), std::max(mb[2], mb[3]));
        constexpr float kInfinite = std::numeric_limits<float>::infinity();
        return simd::Float2{a.finiteRun_ < kHistory ? kInfinite : sumA + a.boundTailGain_ * peakA,
                            b.finiteRun_ < kHistory ? kInfinite : sumB + b.boundTailGain_ * peakB};
    }

    // For n inputs x[0..n) about to be pushed in turn, peaks[i] is the largest magnitude among the
    // kHistory inputs that peakBound() reads once x[i] is in: a running maximum of the block's own
    // against one of the history's newest, so a block pays a few comparisons a sample instead of a
    // pass over the whole history for each. A maximum rounds nothing, so the bound is peakBound()'s
    // to the bit (non-finite inputs are left to peakBoundFor()).
    void windowPeaks(const float* x, int n, float* peaks) const {
        const float* h = history_.data() + newest_;  // newest first
        float held[kHistory];                        // held[m]: the largest of the m + 1 newest held
        float run = 0.0f;
        for (int m = 0; m + 1 < kHistory; ++m) held[m] = run = std::max(run, std::fabs(h[m]));
        float recent = 0.0f;
        for (int i = 0; i < n; ++i) {
            recent = std::max(recent, std::fabs(x[i]));
            const int oldest = kHistory - 2 - i;  // the oldest held input still read after x[i]
            peaks[i] = oldest >= 0 ? std::max(recent, held[oldest]) : recent;
        }
    }

    // Takes L samples at the high rate, oldest first, and returns one base-rate sample: the filter
    // is evaluated at the first of the new samples and runs back in time from there.
    // While every sample the filter would read is zero the answer is zero, and the dot product is
    // skipped: the limiter's clipper feeds zeros most of the time.
    float down(const float* in) {
        pushDownAll(in);
        return zeroRun_ >= downSpan_ ? 0.0f : downFromHistory();
    }

    // down() of L zeros. Once the last downSpan_ samples were all zero the whole history is, and
    // more zeros would change nothing in it, so it is left as it is.
    float downZeros() {
        if (zeroRun_ >= downSpan_) return 0.0f;
        for (int k = 0; k < factor; ++k) pushDown(0.0f);
        zeroRun_ = std::min(zeroRun_ + factor, kSilent);
        markQuads(false, false);
        return zeroRun_ >= downSpan_ ? 0.0f : downFromHistory();
    }

    // phases() of two oversamplers of one design with factor 4, a and b, at once: a's four phases on
    // the low lanes of an eight-lane vector, b's on the high ones, each summed as phases() sums it.
    static void fourPhasesOfPair(const FirOversamplerT& a, const FirOversamplerT& b, float* outA,
                                 float* outB) {
        simd::Float8 acc{};
        const float* c = a.coefs.data();
        const float* ha = a.history_.data() + a.newest_;
        const float* hb = b.history_.data() + b.newest_;
#pragma GCC unroll 8
        for (int k = 0; k < kHistory; ++k) {
            const simd::Float4 taps = simd::load(c + 4 * k);
            acc += __builtin_shufflevector(taps, taps, 0, 1, 2, 3, 0, 1, 2, 3) *
                   simd::Float8{ha[k], ha[k], ha[k], ha[k], hb[k], hb[k], hb[k], hb[k]};
        }
        acc *= 4.0f;
        simd::store(outA, __builtin_shufflevector(acc, acc, 0, 1, 2, 3));
        simd::store(outB, __builtin_shufflevector(acc, acc, 4, 5, 6, 7));
    }

    // down() of two oversamplers of one design at once: where both still hold a signal, their dot
    // products run side by side on the halves of an eight-lane vector, each in down()'s own order.
    static simd::Float2 downPair(FirOversamplerT& a, const float* inA, FirOversamplerT& b, const float* inB) {
        a.pushDownAll(inA);
        b.pushDownAll(inB);
        const bool liveA = a.zeroRun_ < a.downSpan_, liveB = b.zeroRun_ < b.downSpan_;
        if (liveA && liveB) return downFromHistories(a, b);
        return simd::Float2{liveA ? a.downFromHistory() : 0.0f, liveB ? b.downFromHistory() : 0.0f};
    }

    int factor = 1;            // L
    int taps = 1;              // N = TapsPerSample·L + 1
    std::vector<float> coefs;  // (TapsPerSample + 1)·L entries, taps beyond N are zero

  private:
    // Base-rate taps around the centre that peakBound() sums as they are.
    static constexpr int kBoundTaps = 10;
    static constexpr int kBoundFirst = TapsPerSample / 2 - kBoundTaps / 2;
    static_assert(kBoundFirst >= 0);
    // Room, relative to upGain(), for the rounding of the float sums of phases() and peakBound()
    // (at most about (kHistory + kBoundTaps)·2^-24 of it).
    static constexpr double kBoundRounding = 1e-5;
    static constexpr int kSplitSums = 4;  // the split forms' running sums per lane

    // Groups of four taps in the decimator's vector loop at factor 4, one bit each.
    using Quads = std::uint64_t;
    static constexpr int kQuads = TapsPerSample;
    static_assert(kQuads <= 64);
    static constexpr Quads kAllQuads = kQuads == 64 ? ~Quads{0} : (Quads{1} << kQuads) - 1;

    // The filter evaluated at the first of the newest L samples, from the history.
    float downFromHistory() const {
        // Four running sums side by side, added up at the end.
        const int L = factor;
        const float* c = coefs.data();
        const float* h = downHistory_.data() + downNewest_ + (L - 1);
        simd::Float4 acc{};
        int k = 0;
        if (sparse(liveQuads_)) {
            for (Quads live = liveQuads_; live != 0; live &= live - 1) {
                const int at = 4 * std::countr_zero(live);
                acc += simd::load(c + at) * simd::load(h + at);
            }
            k = 4 * kQuads;
        }
#pragma GCC unroll 8
        for (; k + 4 <= taps; k += 4) acc += simd::load(c + k) * simd::load(h + k);
        float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
        for (; k < taps; ++k) sum += c[k] * h[k];
        return sum;
    }

    // Each phase sums its taps in the same order (newest input first) whatever the factor; with four
    // phases they run side by side as the lanes of one vector.
    void upFourPhases(float* out) const {
        simd::Float4 acc{};
        const float* c = coefs.data();
        const float* h = history_.data() + newest_;
#pragma GCC unroll 8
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

    // The largest magnitude over the phases of the centre taps' sums, times L.
    float largestCentreSum() const {
        const int L = factor;
        const float* c = coefs.data() + kBoundFirst * L;
        const float* h = history_.data() + newest_ + kBoundFirst;
        if (L == 4) {
            simd::Float4 acc{};
#pragma GCC unroll 10
            for (int k = 0; k < kBoundTaps; ++k) acc += simd::load(c + 4 * k) * h[k];
            const simd::Float4 m = simd::abs(acc);
            return 4.0f * std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
        }
        float largest = 0.0f;
        for (int a = 0; a < L; ++a) {
            float acc = 0.0f;
            for (int k = 0; k < kBoundTaps; ++k) acc += c[a + k * L] * h[k];
            largest = std::max(largest, std::fabs(acc));
        }
        return largest * static_cast<float>(L);
    }

    // The two sums of downFromHistory() of a and b, on the halves of one vector.
    static simd::Float2 downFromHistories(const FirOversamplerT& a, const FirOversamplerT& b) {
        const int L = a.factor, taps = a.taps;
        const float* c = a.coefs.data();
        const float* ha = a.downHistory_.data() + a.downNewest_ + (L - 1);
        const float* hb = b.downHistory_.data() + b.downNewest_ + (L - 1);
        simd::Float8 acc{};
        const auto add = [&](int at) {
            const simd::Float4 t = simd::load(c + at);
            const simd::Float4 xa = simd::load(ha + at), xb = simd::load(hb + at);
            acc += __builtin_shufflevector(t, t, 0, 1, 2, 3, 0, 1, 2, 3) *
                   __builtin_shufflevector(xa, xb, 0, 1, 2, 3, 4, 5, 6, 7);
        };
        int k = 0;
        const Quads either = a.liveQuads_ | b.liveQuads_;
        if (a.sparse(either)) {
            for (Quads live = either; live != 0; live &= live - 1) add(4 * std::countr_zero(live));
            k = 4 * kQuads;
        }
#pragma GCC unroll 8
        for (; k + 4 <= taps; k += 4) add(k);
        float sumA = (acc[0] + acc[1]) + (acc[2] + acc[3]);
        float sumB = (acc[4] + acc[5]) + (acc[6] + acc[7]);
        for (; k < taps; ++k) {
            sumA += c[k] * ha[k];
            sumB += c[k] * hb[k];
        }
        return simd::Float2{sumA, sumB};
    }

    void pushDownAll(const float* in) {
        for (int k = 0; k < factor; ++k) {
            pushDown(in[k]);
            zeroRun_ = in[k] == 0.0f ? std::min(zeroRun_ + 1, kSilent) : 0;
        }
        if (factor == 4) markQuads(in[0] != 0.0f, in[1] != 0.0f || in[2] != 0.0f || in[3] != 0.0f);
    }

    // With factor 4 each group of four taps the decimator's dot product loads reads the first sample
    // of one push and the last three of the push before, so the groups move on by one a push and a
    // bit a group says which of them hold anything but zeros. A zero group adds nothing to the lanes'
    // sums, not even a sign, so leaving it out keeps every bit; the clipper's residual is mostly zero.
    // Other factors keep the bits but never read them.
    void markQuads(bool firstLive, bool restLive) {
        liveQuads_ = ((liveQuads_ << 1) | static_cast<Quads>(firstLive || liveTail_)) & kAllQuads;
        liveTail_ = restLive;
    }

    // Whether the groups are worth visiting one by one rather than all in a row.
    bool sparse(Quads live) const {
        return factor == 4 && std::popcount(live) <= kQuads / 2;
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

    // L times the largest sum of magnitudes over the phases of the taps outside the centre ones.
    float largestTailGain() const {
        double largest = 0.0;
        for (int a = 0; a < factor; ++a) {
            double sum = 0.0;
            for (int k = 0; k < kHistory; ++k)
                if (k < kBoundFirst || k >= kBoundFirst + kBoundTaps)
                    sum += std::fabs(coefs[static_cast<size_t>(a + k * factor)]);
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
    int finiteRun_ = kHistory;  // finite inputs in a row, up to kHistory
    float upGain_ = 1.0f;
    float boundTailGain_ = 1.0f;
    // The decimator's inputs twice over, newest first from downNewest_ on, as history_ for `up`.
    std::vector<float> downHistory_;
    int downSpan_ = 1;
    int downNewest_ = 0;
    int zeroRun_ = kSilent;  // zeros pushed into downHistory_ since its last non-zero sample
    Quads liveQuads_ = 0;    // bit k: group k of the decimator's taps reads a non-zero sample
    bool liveTail_ = false;  // the last push had a non-zero sample after its first
};

}  // namespace zur
