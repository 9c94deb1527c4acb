#include "dsp/modules/VostralSatUnit.h"

#include <algorithm>
#include <cassert>
#include <cstring>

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

void VostralSatUnit::design(double splitHz, double rate, int index, kernel::Path path) {
    split_ = LinkwitzRileySplit::design(splitHz, rate);
    pairSplit_ = LinkwitzRileySplit::pairDesign(split_);
    path_ = path;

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
    for (Envelopes& e : envelopes_) e = Envelopes{kInitialMeanSquare, 0.0f};
}

void VostralSatUnit::process(float* const* signal, float* const* reference, int channels, int n, float amount,
                             float meanSquareCoef, float attackCoef, float releaseCoef) {
    assert(n <= kMaxSamples);
    const Coefficients coef{meanSquareCoef, attackCoef, releaseCoef};
    kernel::runAtLaneWidth(
        path_, [&](auto lanes) { render<decltype(lanes)>(signal, reference, channels, n, amount, coef); });
}

template <class V>
inline void VostralSatUnit::render(float* const* signal, float* const* reference, int channels, int n,
                                   float amount, const Coefficients& coef) {
    const bool active = amount > kSilentAmount;
    if (amount != boostAmount_) {
        // Amounts move once per block at most; the boost curve is kept until they do.
        boostAmount_ = amount;
        headroom_ = active ? std::pow(10.0f, boostDb_ * std::pow(amount, kAmountCurve) / 20.0f) - 1.0f : 0.0f;
    }

    if constexpr (simd::kLanes<V> == 8) {
        PairStretch stretch;
        if (signalIsReference_)
            runFiltersPaired<true>(signal, reference, channels, n, coef, stretch);
        else
            runFiltersPaired<false>(signal, reference, channels, n, coef, stretch);
        if (active) {
            shapePaired<V>(stretch, signal, channels, n);
        } else {
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < n; ++k) signal[c][k] = stretch.allpassed[kChannels * k + c];
        }
    } else {
        Stretch stretches[kChannels];
        if (signalIsReference_)
            runFilters<true>(signal, reference, channels, n, coef, stretches);
        else
            runFilters<false>(signal, reference, channels, n, coef, stretches);
        for (int c = 0; c < channels; ++c) {
            if (active) {
                padForShaper<V>(stretches[c], n);
                shape<V>(stretches[c], signal[c], n);
            } else {
                std::copy(stretches[c].allpassed, stretches[c].allpassed + n, signal[c]);
            }
        }
    }
}

// The programme's mean square and the band's peak envelope, from the reference sample r and its high
// side rhi.
inline void VostralSatUnit::Envelopes::advance(float r, float rhi, const Coefficients& coef) {
    // A square past the float range (a sample beyond about 1e19) would make the mean infinite for good;
    // it counts as the largest float instead, which the mean forgets like any peak.
    meanSquare += (std::min(r * r, kLargestSquare) - meanSquare) * coef.meanSquare;
    const float level = std::fabs(rhi);
    peak += (level - peak) * (level > peak ? coef.attack : coef.release);
}

inline void VostralSatUnit::store(Stretch& out, int k, float allpassed, float rhi, const Envelopes& e) {
    out.allpassed[k] = allpassed;
    out.band[k] = rhi;
    out.meanSquare[k] = e.meanSquare;
    out.peak[k] = e.peak;
}

// The recursive part, one channel after the other: crossovers and envelopes.
template <bool kSignalIsReference>
inline void VostralSatUnit::runFilters(float* const* signal, float* const* reference, int channels, int n,
                                       const Coefficients& coef, Stretch* stretches) {
    for (int c = 0; c < channels; ++c) {
        // Locals, so the design and the states stay in registers across the stretch.
        const LinkwitzRileySplit::Design split = split_;
        Crossovers x = crossovers_[c];
        Envelopes e = envelopes_[c];
        float* sig = signal[c];
        float* ref = reference[c];
        for (int k = 0; k < n; ++k) {
            const float r = ref[k];
            const simd::Float2 rs = LinkwitzRileySplit::split(split, x.reference, r);
            simd::Float2 ss = rs;
            if constexpr (!kSignalIsReference) ss = LinkwitzRileySplit::split(split, x.signal, sig[k]);
            ref[k] = rs[0] + rs[1];
            e.advance(r, rs[1], coef);
            store(stretches[c], k, ss[0] + ss[1], rs[1], e);
        }
        crossovers_[c] = x;
        envelopes_[c] = e;
    }
}

// The same with both channels' crossovers on the lanes of one register, so that their chains of
// dependent steps overlap. With one channel the second lanes run on a copy of the first and are
// thrown away.
template <bool kSignalIsReference>
inline void VostralSatUnit::runFiltersPaired(float* const* signal, float* const* reference, int channels,
                                             int n, const Coefficients& coef, PairStretch& stretch) {
    using LR = LinkwitzRileySplit;
    const LR::PairDesign split = pairSplit_;
    LR::PairState sig = LR::pairOf(crossovers_[0].signal, crossovers_[1].signal);
    LR::PairState ref = LR::pairOf(crossovers_[0].reference, crossovers_[1].reference);
    const int right = channels > 1 ? 1 : 0;

    // Both channels' envelopes on lanes 0 and 1, with Envelopes::advance's arithmetic.
    using simd::Float4;
    Float4 meanSquare{envelopes_[0].meanSquare, envelopes_[1].meanSquare, 0.0f, 0.0f};
    Float4 peak{envelopes_[0].peak, envelopes_[1].peak, 0.0f, 0.0f};
    const Float4 meanSquareCoef = simd::splat(coef.meanSquare), largest = simd::splat(kLargestSquare);
    const Float4 attack = simd::splat(coef.attack), release = simd::splat(coef.release);

    for (int k = 0; k < n; ++k) {
        const Float4 r{reference[0][k], reference[right][k], 0.0f, 0.0f};
        const Float4 rs = LR::split(split, ref, r[0], r[1]);
        Float4 ss = rs;
        if constexpr (!kSignalIsReference) ss = LR::split(split, sig, signal[0][k], signal[right][k]);

        meanSquare += (simd::min(r * r, largest) - meanSquare) * meanSquareCoef;
        const Float4 rhi = __builtin_shufflevector(rs, rs, 1, 3, 1, 3);
        const Float4 level = simd::abs(rhi);
        peak += (level - peak) * (level > peak ? attack : release);
        const Float4 allpassed =
            __builtin_shufflevector(ss, ss, 0, 2, 0, 2) + __builtin_shufflevector(ss, ss, 1, 3, 1, 3);
        const Float4 refAllpassed = __builtin_shufflevector(rs, rs, 0, 2, 0, 2) + rhi;
        // Lanes 0 and 1 hold the two channels' values: one eight-byte store each.
        const int i = kChannels * k;
        std::memcpy(stretch.allpassed + i, &allpassed, sizeof(simd::Float2));
        std::memcpy(stretch.band + i, &rhi, sizeof(simd::Float2));
        std::memcpy(stretch.meanSquare + i, &meanSquare, sizeof(simd::Float2));
        std::memcpy(stretch.peak + i, &peak, sizeof(simd::Float2));
        reference[0][k] = refAllpassed[0];
        if (right) reference[1][k] = refAllpassed[1];
    }

    for (int c = 0; c < channels; ++c) {
        crossovers_[c] = Crossovers{LR::stateOf(sig, c), LR::stateOf(ref, c)};
        envelopes_[c] = Envelopes{meanSquare[c], peak[c]};
    }
}

// Both channels' samples shaped in one run over the interleaved stretch, then handed back per channel.
// With one channel the second lanes are shaped too and thrown away.
template <class V>
inline void VostralSatUnit::shapePaired(PairStretch& s, float* const* signal, int channels, int n) const {
    alignas(32) float shaped[kChannels * kMaxSamples];
    padForShaper<V>(s, kChannels * n);
    shape<V>(s, shaped, kChannels * n);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < n; ++k) signal[c][k] = shaped[kChannels * k + c];
}

// The shaper reads whole vectors: the lanes past the end hold silence.
template <class V, int kLength>
inline void VostralSatUnit::padForShaper(StretchOf<kLength>& s, int count) {
    constexpr int kWidth = sizeof(V) / sizeof(float);
    for (int k = count; k % kWidth != 0; ++k) {
        s.allpassed[k] = s.band[k] = s.peak[k] = 0.0f;
        s.meanSquare[k] = 1.0f;
    }
}

// The band, compressed by its envelope against a knee that follows the programme's RMS (so loud and
// quiet passages colour alike), soft-limited and added to the rest of the signal.
//
// Within one sample the steps form a long chain of dependent operations (a root, a power, a tanh and
// four divisions), while the samples of one step are independent. So each step runs over the whole
// stretch before the next begins, and the processor overlaps many samples instead of waiting on one
// chain; every sample's own arithmetic is unchanged, whatever the width of V.
template <class V, int kLength>
inline void VostralSatUnit::shape(const StretchOf<kLength>& s, float* out, int count) const {
    constexpr int kWidth = sizeof(V) / sizeof(float);
    constexpr int kGroups = kLength / kWidth;
    const int groups = (count + kWidth - 1) / kWidth;
    const float headroom = headroom_;
    const V refGain = simd::splatAs<V>(refGain_), floor = simd::splatAs<V>(kLevelFloor);
    const V ceiling = simd::splatAs<V>(ceiling_ * headroom);

    V knee[kGroups], x[kGroups];
    for (int g = 0; g < groups; ++g) {
        const int k = kWidth * g;
        knee[g] = simd::max(floor, simd::sqrt(simd::load<V>(s.meanSquare + k)) * refGain);
        x[g] = simd::log(simd::load<V>(s.peak + k) / knee[g]) * kEnvelopeExponent;
    }
    for (int g = 0; g < groups; ++g) {
        const V envelope = simd::exp(x[g]);  // (peak / knee)^kEnvelopeExponent
        x[g] = simd::load<V>(s.band + kWidth * g) * headroom / (1.0f + envelope);
    }
    for (int g = 0; g < groups; ++g) {
        const int k = kWidth * g;
        const V limit = ceiling * knee[g] + 1e-9f;
        const V shaped = simd::load<V>(s.allpassed + k) + limit * simd::tanh(x[g] / limit);
        if (k + kWidth <= count) {
            simd::store(out + k, shaped);
        } else {
            for (int i = 0; k + i < count; ++i) out[k + i] = shaped[i];
        }
    }
}

}  // namespace zur
