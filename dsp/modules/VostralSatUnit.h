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
    // `path` is the instruction set processSeries runs on.
    void design(double splitHz, double rate, int index, kernel::Path path = kernel::Path::baseline);

    // Clears filter states and envelopes; the design stays.
    void reset();

    // Advances `n` ≤ kMaxSamples samples per channel through `units`, kSeries bands in series whose
    // first band gets the clean input on both paths: reference[c] holds the input and leaves allpassed
    // in place, signal[c] receives the output. `amounts` are 0..1, one per band. The bands share one design
    // of the envelopes' smoothing and one kernel path, the first band's.
    static constexpr int kSeries = 3;
    static void processSeries(VostralSatUnit (&units)[kSeries], float* const* signal, float* const* reference,
                              int channels, int n, const float (&amounts)[kSeries], float meanSquareCoef,
                              float attackCoef, float releaseCoef);

  private:
    // What the filters and envelopes of one channel leave for the shaper, per sample. The shaper needs
    // nothing from the sample before, so it runs afterwards over the whole stretch, a vector at a time.
    struct Stretch {
        alignas(32) float allpassed[kMaxSamples];  // signal's low + high: the band left out
        alignas(32) float band[kMaxSamples];       // reference's high side, the band to shape
        alignas(32) float meanSquare[kMaxSamples];
        alignas(32) float peak[kMaxSamples];
    };

    // On eight-lane vectors the three bands run as one: both channels' splits of a band share a
    // register, every crossover section is a stage of one staggered loop, all six envelopes {band,
    // channel} advance in one register and the shaper takes the six values of each sample eight at a
    // time. That needs the sixteen wide registers of x86-64-v3; the baseline's narrower registers would
    // spill the crossover states, so it keeps one band and one channel at a time and four-sample vectors.
    static constexpr int kLaneValues = kSeries * kChannels;  // per sample, band-major
    struct SeriesStretch {
        // One sample's six values at 6k, and a vector's room past the last.
        static constexpr int kLength = kLaneValues * kMaxSamples + 8;
        alignas(32) float split[kSeries][2 * kChannels * kMaxSamples];  // reference's {low, high} per channel
        simd::Double4 firstAllpassed[kMaxSamples];  // after the first band, as the second takes it
        alignas(32) float band[kLength];
        alignas(32) float meanSquare[kLength];
        alignas(32) float peak[kLength];
        alignas(32) float harmonics[kLength];
    };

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

    // The shaper's constants per lane: a band's reference gain, headroom and ceiling × headroom.
    template <class V>
    struct Voicing {
        V refGain, headroom, ceiling;
    };

    void updateHeadroom(float amount);
    template <class V>
    Voicing<V> voicing() const;

    template <class V>
    void renderBand(float* const* signal, float* const* reference, int channels, int n,
                    const Coefficients& coef);
    template <bool kSignalIsReference>
    void runFilters(float* const* signal, float* const* reference, int channels, int n,
                    const Coefficients& coef, Stretch* stretches);
    static void store(Stretch& out, int k, float allpassed, float rhi, const Envelopes& e);
    static void padForShaper(float* band, float* meanSquare, float* peak, int from, int to);

    template <class V>
    static void renderSeries(VostralSatUnit (&units)[kSeries], float* const* signal, float* const* reference,
                             int channels, int n, const Coefficients& coef);
    static void runReferences(VostralSatUnit (&units)[kSeries], float* const* reference, int channels, int n,
                              const Coefficients& coef, SeriesStretch& s);
    static void runSignals(VostralSatUnit (&units)[kSeries], float* const* signal, int channels, int n,
                           const SeriesStretch& s);
    template <class V, int kLength, int kPhases>
    static void harmonics(const float* band, const float* meanSquare, const float* peak,
                          const Voicing<V> (&voicing)[kPhases], float* out, int count);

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
    bool active_ = false;        // above the silent amount: the band is shaped
    float ceiling_ = kCeiling;
};

}  // namespace zur
