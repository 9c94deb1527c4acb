#include "dsp/VostralSatUnit.h"

#include <algorithm>
#include <cassert>

#include "dsp/VectorMath.h"

namespace zur {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kButterworthAlphaDivisor = 1.4142;  // 2Q with Q = 1/√2

// Boost into the band and its knee relative to the reference RMS, per band index. The higher a band
// sits, the less of the programme's energy it holds, so it gets more boost and a lower knee.
struct BandVoicing {
    float boostDb;
    float refDb;
};
constexpr BandVoicing kVoicing[] = {{13.0f, -10.0f}, {14.0f, -11.0f}, {15.0f, -14.0f}};

}  // namespace

void VostralSatUnit::design(double splitHz, double rate, int index) {
    const double w = kTwoPi * splitHz / rate;
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / kButterworthAlphaDivisor;
    const double a0 = 1.0 + alpha;

    const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    const double lowEdge = (1.0 - c) / 2.0 / a0, highEdge = (1.0 + c) / 2.0 / a0;

    // Lanes: signal low, signal high, reference low, reference high.
    for (Crossovers& channel : crossovers_) {
        for (BiquadLanes& section : channel.section) {
            section.b0 = BiquadLanes::Lanes{lowEdge, highEdge, lowEdge, highEdge};
            section.b1 = BiquadLanes::Lanes{2.0 * lowEdge, -2.0 * highEdge, 2.0 * lowEdge, -2.0 * highEdge};
            section.b2 = section.b0;
            section.a1 = simd::splat(a1);
            section.a2 = simd::splat(a2);
        }
    }

    index_ = index;
    const BandVoicing& v = kVoicing[index == 0 || index == 1 ? index : 2];
    boostDb_ = v.boostDb;
    refDb_ = v.refDb;
    refGain_ = std::pow(10.0f, refDb_ / 20.0f);
    boostAmount_ = -1.0f;
}

void VostralSatUnit::reset() {
    for (Crossovers& channel : crossovers_)
        for (BiquadLanes& section : channel.section) section.reset();
    for (int ch = 0; ch < kChannels; ++ch) {
        peak_[ch] = 0.0f;
        meanSquare_[ch] = kInitialMeanSquare;
    }
}

void VostralSatUnit::process(float* const* signal, float* const* reference, int channels, int n, float amount,
                             float meanSquareCoef, float attackCoef, float releaseCoef) {
    assert(n <= kMaxSamples);
    const bool active = amount > kSilentAmount;
    if (amount != boostAmount_) {
        // Amounts move once per block at most; the boost curve is kept until they do.
        boostAmount_ = amount;
        headroom_ = active ? std::pow(10.0f, boostDb_ * std::pow(amount, kAmountCurve) / 20.0f) - 1.0f : 0.0f;
    }

    Stretch stretches[kChannels];
    runFilters(signal, reference, channels, n, meanSquareCoef, attackCoef, releaseCoef, stretches);
    for (int c = 0; c < channels; ++c) {
        if (active)
            shape(stretches[c], signal[c], n);
        else
            std::copy(stretches[c].allpassed, stretches[c].allpassed + n, signal[c]);
    }
}

// The recursive part: crossovers, the programme's mean square and the band's peak envelope, with both
// channels advancing together so their filters overlap.
void VostralSatUnit::runFilters(float* const* signal, float* const* reference, int channels, int n,
                                float meanSquareCoef, float attackCoef, float releaseCoef, Stretch* stretches) {
    for (int c = 0; c < channels; ++c) {
        // Locals, so the lanes' states stay in registers across the stretch.
        BiquadLanes first = crossovers_[c].section[0], second = crossovers_[c].section[1];
        float meanSquare = meanSquare_[c], peak = peak_[c];
        float* sig = signal[c];
        float* ref = reference[c];
        Stretch& out = stretches[c];
        for (int k = 0; k < n; ++k) {
            const float s = sig[k], r = ref[k];
            const simd::Float4 split = second.process(first.process(simd::Float4{s, s, r, r}));
            const float lo = split[0], hi = split[1], rlo = split[2], rhi = split[3];

            meanSquare += (r * r - meanSquare) * meanSquareCoef;
            ref[k] = rlo + rhi;
            const float level = std::fabs(rhi);
            peak += (level - peak) * (level > peak ? attackCoef : releaseCoef);

            out.allpassed[k] = lo + hi;
            out.band[k] = rhi;
            out.meanSquare[k] = meanSquare;
            out.peak[k] = peak;
        }
        crossovers_[c].section[0] = first;
        crossovers_[c].section[1] = second;
        meanSquare_[c] = meanSquare;
        peak_[c] = peak;

        // The shaper reads whole groups of four: the lanes past the end hold silence.
        for (int k = n; k % 4 != 0; ++k) {
            out.allpassed[k] = out.band[k] = out.peak[k] = 0.0f;
            out.meanSquare[k] = 1.0f;
        }
    }
}

// The band, compressed by its envelope against a knee that follows the programme's RMS (so loud and
// quiet passages colour alike), soft-limited and added to the rest of the signal.
void VostralSatUnit::shape(const Stretch& s, float* signal, int n) const {
    using simd::Float4;
    const float headroom = headroom_;
    const Float4 refGain = simd::splat(refGain_), floor = simd::splat(kLevelFloor);
    const Float4 ceiling = simd::splat(ceiling_ * headroom);
#pragma GCC unroll 4
    for (int k = 0; k < n; k += 4) {
        const Float4 knee = simd::max(floor, simd::sqrt(simd::load(s.meanSquare + k)) * refGain);
        const Float4 envelope = simd::pow(simd::load(s.peak + k) / knee, kEnvelopeExponent);
        const Float4 v = simd::load(s.band + k) * headroom / (1.0f + envelope);
        const Float4 limit = ceiling * knee + 1e-9f;
        const Float4 shaped = simd::load(s.allpassed + k) + limit * simd::tanh(v / limit);
        if (k + 4 <= n) {
            simd::store(signal + k, shaped);
        } else {
            for (int i = 0; k + i < n; ++i) signal[k + i] = shaped[i];
        }
    }
}

}  // namespace zur
