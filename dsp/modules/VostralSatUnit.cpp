#include "dsp/modules/VostralSatUnit.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dsp/core/Staggered.h"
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

void VostralSatUnit::processSeries(VostralSatUnit (&units)[kSeries], float* const* signal,
                                   float* const* reference, int channels, int n,
                                   const float (&amounts)[kSeries], float meanSquareCoef, float attackCoef,
                                   float releaseCoef) {
    assert(n <= kMaxSamples);
    assert(units[0].signalIsReference_);
    const Coefficients coef{meanSquareCoef, attackCoef, releaseCoef};
    for (int b = 0; b < kSeries; ++b) units[b].updateHeadroom(amounts[b]);
    kernel::runAtLaneWidth(units[0].path_, [&](auto lanes) {
        renderSeries<decltype(lanes)>(units, signal, reference, channels, n, coef);
    });
}

// Amounts move once per block at most; the boost curve is kept until they do.
inline void VostralSatUnit::updateHeadroom(float amount) {
    if (amount == boostAmount_) return;
    boostAmount_ = amount;
    active_ = amount > kSilentAmount;
    headroom_ = active_ ? std::pow(10.0f, boostDb_ * std::pow(amount, kAmountCurve) / 20.0f) - 1.0f : 0.0f;
}

template <class V>
inline VostralSatUnit::Voicing<V> VostralSatUnit::voicing() const {
    return Voicing<V>{simd::splatAs<V>(refGain_), simd::splatAs<V>(headroom_),
                      simd::splatAs<V>(ceiling_ * headroom_)};
}

template <class V>
inline void VostralSatUnit::renderSeries(VostralSatUnit (&units)[kSeries], float* const* signal,
                                         float* const* reference, int channels, int n,
                                         const Coefficients& coef) {
    if constexpr (simd::kLanes<V> == 8) {
        SeriesStretch s;
        runReferences(units, reference, channels, n, coef, s);
        const int count = kLaneValues * n;
        padForShaper(s.band, s.meanSquare, s.peak, count, (count + 7) / 8 * 8);
        // Vectors of eight take the six values of a sample and two of the next, so the lanes' bands
        // repeat every three vectors. A silent band's headroom of 0 makes its harmonics exactly 0, so
        // it only allpasses, as on its own.
        Voicing<V> voicing[3];
        for (int phase = 0; phase < 3; ++phase) {
            for (int i = 0; i < 8; ++i) {
                const VostralSatUnit& u = units[(8 * phase + i) % kLaneValues / kChannels];
                voicing[phase].refGain[i] = u.refGain_;
                voicing[phase].headroom[i] = 2.0f * u.headroom_;  // the tanh's argument doubled
                voicing[phase].ceiling[i] = u.ceiling_ * u.headroom_;
            }
        }
        harmonics<V, SeriesStretch::kLength>(s.band, s.meanSquare, s.peak, voicing, s.harmonics, count);
        runSignals(units, signal, channels, n, s);
    } else {
        for (VostralSatUnit& unit : units) unit.renderBand<V>(signal, reference, channels, n, coef);
    }
}

// One band, one channel after the other.
template <class V>
inline void VostralSatUnit::renderBand(float* const* signal, float* const* reference, int channels, int n,
                                       const Coefficients& coef) {
    Stretch stretches[kChannels];
    if (signalIsReference_)
        runFilters<true>(signal, reference, channels, n, coef, stretches);
    else
        runFilters<false>(signal, reference, channels, n, coef, stretches);
    const Voicing<V> voicings[1] = {voicing<V>()};
    for (int c = 0; c < channels; ++c) {
        Stretch& s = stretches[c];
        if (active_) {
            alignas(32) float shaped[kMaxSamples];
            padForShaper(s.band, s.meanSquare, s.peak, n,
                         (n + simd::kLanes<V> - 1) / simd::kLanes<V> * simd::kLanes<V>);
            harmonics<V, kMaxSamples>(s.band, s.meanSquare, s.peak, voicings, shaped, n);
            for (int k = 0; k < n; ++k) signal[c][k] = s.allpassed[k] + shaped[k];
        } else {
            std::copy(s.allpassed, s.allpassed + n, signal[c]);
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

namespace {

using simd::Double4;
using simd::Float4;
using simd::Float8;

// {low + high, high + low} of both splits in a pair's result: each channel's allpassed sample on both
// of its lanes, as the next split takes its input.
template <class V>
inline V allpassedPairs(V split) {
    return split + __builtin_shufflevector(split, split, 1, 0, 3, 2);
}

// Lanes 0 and 2 of a, b and c, then two zeros.
inline Float8 channelsOf(Float4 a, Float4 b, Float4 c) {
    const Float4 ab = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    const Float4 c0 = __builtin_shufflevector(c, Float4{}, 0, 2, 4, 4);
    return __builtin_shufflevector(ab, c0, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Correctly rounded roots in one instruction. Eight lanes exist only on x86-64-v3, whose kernels take
// this one inlined. Clang refuses an AVX function with a vector argument among callers built without
// AVX (the fuzzing builds), so there eight lanes take the lane-by-lane root: same bits, slower.
inline Float4 rootOf(Float4 v) {
    return simd::sqrt(v);
}
#if defined(__x86_64__) && !defined(__clang__)
[[gnu::target("avx")]] inline Float8 rootOf(Float8 v) {
    return __builtin_ia32_sqrtps256(v);
}
#else
inline Float8 rootOf(Float8 v) {
    return simd::sqrt(v);
}
#endif

}  // namespace

// The reference through the three bands' crossovers, then every band's envelopes, for both channels at
// once. Both channels' splits of a band share a register and each crossover section is a stage of its
// own; the envelopes of all six {band, channel} share a register too, in a last stage with
// Envelopes::advance's arithmetic. The reference leaves allpassed by all three bands. With one channel
// the second lanes run on a copy of the first and are thrown away.
inline void VostralSatUnit::runReferences(VostralSatUnit (&units)[kSeries], float* const* reference,
                                          int channels, int n, const Coefficients& coef, SeriesStretch& s) {
    using LR = LinkwitzRileySplit;
    const LR::PairDesign design[kSeries] = {units[0].pairSplit_, units[1].pairSplit_, units[2].pairSplit_};
    LR::PairState state[kSeries];
    for (int b = 0; b < kSeries; ++b)
        state[b] = LR::pairOf(units[b].crossovers_[0].reference, units[b].crossovers_[1].reference);
    const int right = channels > 1 ? 1 : 0;

    Float8 meanSquare{}, peak{};
    for (int b = 0; b < kSeries; ++b) {
        for (int c = 0; c < kChannels; ++c) {
            meanSquare[kChannels * b + c] = units[b].envelopes_[c].meanSquare;
            peak[kChannels * b + c] = units[b].envelopes_[c].peak;
        }
    }
    const Float8 meanSquareCoef = simd::splatAs<Float8>(coef.meanSquare);
    const Float8 largest = simd::splatAs<Float8>(kLargestSquare);
    const Float8 attack = simd::splatAs<Float8>(coef.attack), release = simd::splatAs<Float8>(coef.release);

    constexpr int kSections = 2 * kSeries;
    Double4 handed[kSections] = {};
    Float4 allpassed{};
    kernel::staggered<kSections + 1>(n, [&](auto stage, int k) {
        constexpr int kStage = decltype(stage)::value, kBand = kStage / 2, kSection = kStage % 2;
        if constexpr (kStage < kSections) {
            Double4 x;
            if constexpr (kStage == 0) {
                x = simd::toDouble(
                    Float4{reference[0][k], reference[0][k], reference[right][k], reference[right][k]});
            } else if constexpr (kSection == 1) {
                x = handed[kStage - 1];
            } else {
                x = allpassedPairs(handed[kStage - 1]);
                if constexpr (kBand == 1) s.firstAllpassed[k] = x;
            }
            handed[kStage] = LR::section(design[kBand], state[kBand], kSection, x);
            if constexpr (kSection == 1)
                simd::store(s.split[kBand] + 2 * kChannels * k, simd::toFloat(handed[kStage]));
            if constexpr (kStage == kSections - 1) allpassed = simd::toFloat(allpassedPairs(handed[kStage]));
        } else {
            const int i = 2 * kChannels * k;
            const Float4 s0 = simd::load(s.split[0] + i), s1 = simd::load(s.split[1] + i);
            const Float4 s2 = simd::load(s.split[2] + i);
            const Float4 x{reference[0][k], reference[0][k], reference[right][k], reference[right][k]};
            const Float8 in = channelsOf(x, allpassedPairs(s0), allpassedPairs(s1));
            const Float8 rhi = channelsOf(__builtin_shufflevector(s0, s0, 1, 1, 3, 3),
                                          __builtin_shufflevector(s1, s1, 1, 1, 3, 3),
                                          __builtin_shufflevector(s2, s2, 1, 1, 3, 3));
            meanSquare += (simd::min(in * in, largest) - meanSquare) * meanSquareCoef;
            const Float8 level = simd::abs(rhi);
            peak += (level - peak) * (level > peak ? attack : release);

            // Each store writes two lanes past the sample's six, which the next sample's store replaces.
            const int j = kLaneValues * k;
            simd::store(s.band + j, rhi);
            simd::store(s.meanSquare + j, meanSquare);
            simd::store(s.peak + j, peak);
            reference[0][k] = allpassed[0];
            if (right) reference[1][k] = allpassed[2];
        }
    });

    for (int b = 0; b < kSeries; ++b) {
        for (int c = 0; c < channels; ++c) {
            units[b].crossovers_[c].reference = LR::stateOf(state[b], c);
            units[b].envelopes_[c] = Envelopes{meanSquare[kChannels * b + c], peak[kChannels * b + c]};
        }
    }
}

// The signal through the second and third bands' crossovers, each band's harmonics added after it,
// staged like the reference. The first band's signal split is its reference split.
inline void VostralSatUnit::runSignals(VostralSatUnit (&units)[kSeries], float* const* signal, int channels,
                                       int n, const SeriesStretch& s) {
    using LR = LinkwitzRileySplit;
    const LR::PairDesign design[2] = {units[1].pairSplit_, units[2].pairSplit_};
    LR::PairState state[2];
    for (int b = 0; b < 2; ++b)
        state[b] = LR::pairOf(units[b + 1].crossovers_[0].signal, units[b + 1].crossovers_[1].signal);
    const int right = channels > 1 ? 1 : 0;

    // Band b's harmonics of sample k on the lanes of both channels' {low, high}.
    auto harmonicsOf = [&](int b, int k) {
        simd::Float2 h;
        std::memcpy(&h, s.harmonics + kLaneValues * k + kChannels * b, sizeof h);
        const simd::Double2 d = simd::toDouble(h);
        return __builtin_shufflevector(d, d, 0, 0, 1, 1);
    };
    Double4 handed[4] = {};
    kernel::staggered<4>(n, [&](auto stage, int k) {
        constexpr int kStage = decltype(stage)::value, kBand = kStage / 2, kSection = kStage % 2;
        Double4 x;
        if constexpr (kStage == 0)
            x = s.firstAllpassed[k] + harmonicsOf(0, k);
        else if constexpr (kSection == 1)
            x = handed[kStage - 1];
        else
            x = allpassedPairs(handed[kStage - 1]) + harmonicsOf(1, k);
        handed[kStage] = LR::section(design[kBand], state[kBand], kSection, x);
        if constexpr (kStage == 3) {
            const Float4 y = simd::toFloat(allpassedPairs(handed[kStage]) + harmonicsOf(2, k));
            signal[0][k] = y[0];
            if (right) signal[1][k] = y[2];
        }
    });

    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < channels; ++c) units[b + 1].crossovers_[c].signal = LR::stateOf(state[b], c);
}

// The shaper reads whole vectors: the lanes past the end hold silence.
inline void VostralSatUnit::padForShaper(float* band, float* meanSquare, float* peak, int from, int to) {
    for (int k = from; k < to; ++k) {
        band[k] = peak[k] = 0.0f;
        meanSquare[k] = 1.0f;
    }
}

// The generated harmonics: the band, compressed by its envelope against a knee that follows the
// programme's RMS (so loud and quiet passages colour alike) and soft-limited. Vector g takes the
// voicing of phase g mod kPhases.
//
// Within one sample the steps form a long chain of dependent operations (a root, a power, a tanh and
// four divisions), while the samples of one step are independent. So each step runs over the whole
// stretch before the next begins, and the processor overlaps many samples instead of waiting on one
// chain. On four lanes every sample's own arithmetic is the law's, step for step. On eight, where the
// paths need only agree closely, the two divisions before the tanh become one, and the tanh's doubled
// argument comes with the headroom: limit·tanh(v) = limit − 2·limit / (e^2v + 1).
template <class V, int kLength, int kPhases>
inline void VostralSatUnit::harmonics(const float* band, const float* meanSquare, const float* peak,
                                      const Voicing<V> (&voicing)[kPhases], float* out, int count) {
    constexpr int kWidth = simd::kLanes<V>;
    constexpr int kGroups = kLength / kWidth;
    constexpr bool kFused = kWidth == 8;
    const int groups = (count + kWidth - 1) / kWidth;
    const V floor = simd::splatAs<V>(kLevelFloor);

    V knee[kGroups], x[kGroups];
    for (int g = 0, phase = 0; g < groups; ++g, phase = phase + 1 == kPhases ? 0 : phase + 1) {
        const int k = kWidth * g;
        knee[g] = simd::max(floor, rootOf(simd::load<V>(meanSquare + k)) * voicing[phase].refGain);
        x[g] = simd::log(simd::load<V>(peak + k) / knee[g]) * kEnvelopeExponent;
    }
    for (int g = 0, phase = 0; g < groups; ++g, phase = phase + 1 == kPhases ? 0 : phase + 1) {
        // (peak / knee)^kEnvelopeExponent: a logarithm of a float times the exponent stays within ±62.
        const V envelope = kFused ? simd::expRoundedUnclamped(x[g]) : simd::exp(x[g]);
        const V drive = simd::load<V>(band + kWidth * g) * voicing[phase].headroom;
        if constexpr (kFused) {
            knee[g] = voicing[phase].ceiling * knee[g] + 1e-9f;  // the limit from here on
            x[g] = drive / ((1.0f + envelope) * knee[g]);
        } else {
            x[g] = drive / (1.0f + envelope);
        }
    }
    for (int g = 0, phase = 0; g < groups; ++g, phase = phase + 1 == kPhases ? 0 : phase + 1) {
        if constexpr (kFused) {
            const V limit = knee[g];
            simd::store(out + kWidth * g, limit - (limit + limit) / (simd::expRounded(x[g]) + 1.0f));
        } else {
            const V limit = voicing[phase].ceiling * knee[g] + 1e-9f;
            simd::store(out + kWidth * g, limit * simd::tanh(x[g] / limit));
        }
    }
}

}  // namespace zur
