#pragma once

#include <cmath>

#include "dsp/core/KernelPath.h"
#include "dsp/filters/LinkwitzRileySplit.h"

namespace zur {

// One band of the tube saturation: it splits the signal at its own frequency with a fourth-order
// Linkwitz-Riley crossover, boosts the band above the split, compresses it by its own envelope relative
// to the programme level and soft-limits it with tanh, then adds that on top of the allpassed signal.
//
// Two paths run through identical crossovers: the signal (which collects what earlier bands added) and
// a clean reference. The reference drives every detector, so a band never reacts to the harmonics of
// the band before it, and the reference leaves allpassed exactly like the signal, which lets the caller
// take the generated harmonics as the plain difference of the two.
class VostralSatUnit {
  public:
    static constexpr int kChannels = 2;
    static constexpr int kMaxSamples = 64;  // the longest stretch one process call takes

    // Designs both crossovers at `splitHz` for `rate` and picks the band's boost and reference level;
    // `path` is the instruction set process runs on.
    void design(double splitHz, double rate, int index, kernel::Path path = kernel::Path::baseline);

    // Clears filter states and envelopes; the design stays.
    void reset();

    // Advances `n` ≤ kMaxSamples samples per channel: signal[c] and reference[c] hold them and are
    // updated in place. `amount` is 0..1.
    void process(float* const* signal, float* const* reference, int channels, int n, float amount,
                 float meanSquareCoef, float attackCoef, float releaseCoef);

  private:
    // What the filters and envelopes leave for the shaper, per sample: one channel's, or on the wide
    // path both channels' interleaved, so that each sample's pair leaves its register in one store. The
    // shaper needs nothing from the sample before, so it runs afterwards over the whole stretch, a
    // vector at a time.
    template <int kLength>
    struct StretchOf {
        alignas(32) float allpassed[kLength];  // signal's low + high: the band left out
        alignas(32) float band[kLength];       // reference's high side, the band to shape
        alignas(32) float meanSquare[kLength];
        alignas(32) float peak[kLength];
    };
    using Stretch = StretchOf<kMaxSamples>;
    using PairStretch = StretchOf<kChannels * kMaxSamples>;

    // Two paths run through identical crossovers per channel: the signal and the clean reference.
    struct Crossovers {
        LinkwitzRileySplit::State signal, reference;
    };

    // The per-sample smoothing coefficients of the envelopes.
    struct Coefficients {
        float meanSquare, attack, release;
    };

    // The two envelopes of one channel.
    struct Envelopes {
        float meanSquare, peak;
        void advance(float r, float rhi, const Coefficients& coef);
    };

    // On eight-lane vectors both channels' crossovers share the four-lane registers and the shaper takes
    // eight samples at a time. That needs the sixteen wide registers of x86-64-v3; the baseline's narrower
    // registers would spill the crossover states, so it keeps one channel at a time and four-sample vectors.
    template <class V>
    void render(float* const* signal, float* const* reference, int channels, int n, float amount,
                const Coefficients& coef);
    template <bool kSignalIsReference>
    void runFilters(float* const* signal, float* const* reference, int channels, int n,
                    const Coefficients& coef, Stretch* stretches);
    template <bool kSignalIsReference>
    void runFiltersPaired(float* const* signal, float* const* reference, int channels, int n,
                          const Coefficients& coef, PairStretch& stretch);
    static void store(Stretch& out, int k, float allpassed, float rhi, const Envelopes& e);
    template <class V>
    void shapePaired(PairStretch& s, float* const* signal, int channels, int n) const;
    template <class V, int kLength>
    static void padForShaper(StretchOf<kLength>& s, int count);
    template <class V, int kLength>
    void shape(const StretchOf<kLength>& s, float* out, int count) const;

    static constexpr float kCeiling = 1.4f;          // tanh limit, relative to the band's boost headroom
    static constexpr float kLevelFloor = 3e-5f;      // keeps the knee finite on silence
    static constexpr float kSilentAmount = 0.0001f;  // below this the band only allpasses
    static constexpr float kEnvelopeExponent = 0.7f;
    static constexpr float kAmountCurve = 0.6f;
    static constexpr float kInitialMeanSquare = 1e-6f;

    LinkwitzRileySplit::Design split_;
    LinkwitzRileySplit::PairDesign pairSplit_;  // the same on both channels' lanes
    Crossovers crossovers_[kChannels];
    kernel::Path path_ = kernel::Path::baseline;
    Envelopes envelopes_[kChannels] = {{kInitialMeanSquare, 0.0f}, {kInitialMeanSquare, 0.0f}};
    int index_ = 0;
    // The first band gets the same samples on both paths, and both crossovers start and stay in the
    // same state: its signal split is the reference split and is not computed twice.
    bool signalIsReference_ = false;
    float boostDb_ = 0.0f;
    float refDb_ = 0.0f;
    float refGain_ = 1.0f;       // 10^(refDb/20)
    float boostAmount_ = -1.0f;  // amount that headroom_ was computed for
    float headroom_ = 0.0f;      // boost − 1
    float ceiling_ = kCeiling;
};

}  // namespace zur
