#include "dsp/modules/VostralSatUnit.h"

#include <algorithm>
#include <cassert>

#include "dsp/core/VectorMath.h"

namespace zur {

namespace {

// Boost into the band and its knee relative to the reference RMS, per band index. The higher a band
// sits, the less of the programme's energy it holds, so it gets more boost and a lower knee.
struct BandVoicing {
    float boostDb;
    float refDb;
};
constexpr BandVoicing kVoicing[] = {{13.0f, -10.0f}, {14.0f, -11.0f}, {15.0f, -14.0f}};

}  // namespace

void VostralSatUnit::design(double splitHz, double rate, int index) {
    split_ = LinkwitzRileySplit::design(splitHz, rate);

    index_ = index;
    signalIsReference_ = index == 0;
    const BandVoicing& v = kVoicing[index == 0 || index == 1 ? index : 2];
    boostDb_ = v.boostDb;
    refDb_ = v.refDb;
    refGain_ = std::pow(10.0f, refDb_ / 20.0f);
    boostAmount_ = -1.0f;
}

void VostralSatUnit::reset() {
    for (Crossovers& channel : crossovers_) {
        channel.signal.reset();
        channel.reference.reset();
    }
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
                                float meanSquareCoef, float attackCoef, float releaseCoef,
                                Stretch* stretches) {
    for (int c = 0; c < channels; ++c) {
        // Locals, so the design and the states stay in registers across the stretch.
        const LinkwitzRileySplit::Design split = split_;
        const bool signalIsReference = signalIsReference_;
        Crossovers x = crossovers_[c];
        float meanSquare = meanSquare_[c], peak = peak_[c];
        float* sig = signal[c];
        float* ref = reference[c];
        Stretch& out = stretches[c];
        for (int k = 0; k < n; ++k) {
            const float s = sig[k], r = ref[k];
            const simd::Float2 referenceSides = LinkwitzRileySplit::split(split, x.reference, r);
            const simd::Float2 signalSides =
                signalIsReference ? referenceSides : LinkwitzRileySplit::split(split, x.signal, s);
            const float lo = signalSides[0], hi = signalSides[1];
            const float rlo = referenceSides[0], rhi = referenceSides[1];

            // A square past the float range (a sample beyond about 1e19) would make the mean infinite
            // for good; it counts as the largest float instead, which the mean forgets like any peak.
            meanSquare += (std::min(r * r, kLargestSquare) - meanSquare) * meanSquareCoef;
            ref[k] = rlo + rhi;
            const float level = std::fabs(rhi);
            peak += (level - peak) * (level > peak ? attackCoef : releaseCoef);

            out.allpassed[k] = lo + hi;
            out.band[k] = rhi;
            out.meanSquare[k] = meanSquare;
            out.peak[k] = peak;
        }
        crossovers_[c] = x;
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
//
// Within one sample the steps form a long chain of dependent operations (a root, a power, a tanh and
// four divisions), while the samples of one step are independent. So each step runs over the whole
// stretch before the next begins, and the processor overlaps many samples instead of waiting on one
// chain; every sample's own arithmetic is unchanged.
void VostralSatUnit::shape(const Stretch& s, float* signal, int n) const {
    using simd::Float4;
    constexpr int kGroups = kMaxSamples / 4;
    const int groups = (n + 3) / 4;
    const float headroom = headroom_;
    const Float4 refGain = simd::splat(refGain_), floor = simd::splat(kLevelFloor);
    const Float4 ceiling = simd::splat(ceiling_ * headroom);

    Float4 knee[kGroups], x[kGroups];
    for (int g = 0; g < groups; ++g) {
        knee[g] = simd::max(floor, simd::sqrt(simd::load(s.meanSquare + 4 * g)) * refGain);
        x[g] = simd::log(simd::load(s.peak + 4 * g) / knee[g]) * kEnvelopeExponent;
    }
    for (int g = 0; g < groups; ++g) {
        const Float4 envelope = simd::exp(x[g]);  // (peak / knee)^kEnvelopeExponent
        x[g] = simd::load(s.band + 4 * g) * headroom / (1.0f + envelope);
    }
    for (int g = 0; g < groups; ++g) {
        const Float4 limit = ceiling * knee[g] + 1e-9f;
        const Float4 shaped = simd::load(s.allpassed + 4 * g) + limit * simd::tanh(x[g] / limit);
        const int k = 4 * g;
        if (k + 4 <= n) {
            simd::store(signal + k, shaped);
        } else {
            for (int i = 0; k + i < n; ++i) signal[k + i] = shaped[i];
        }
    }
}

}  // namespace zur
