#pragma once

#include <cmath>

#include "dsp/Biquad.h"
#include "dsp/FastTanh.h"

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

    // Designs both crossovers at `splitHz` for `rate` and picks the band's boost and reference level.
    void design(double splitHz, double rate, int index);

    // Clears filter states and envelopes; the design stays.
    void reset();

    // Advances `n` samples per channel: signal[c] and reference[c] hold them and are updated in place.
    // Channels and bands share no state within a sample, so each channel runs its whole stretch with
    // its filters and envelopes in locals. `amount` is 0..1.
    void process(float* const* signal, float* const* reference, int channels, int n, float amount,
                 float meanSquareCoef, float attackCoef, float releaseCoef);

  private:
    // Two cascaded second-order Butterworth sections per side: squared, they sum to an allpass.
    struct Crossover {
        Biquad low[2];
        Biquad high[2];

        void split(float x, float& lo, float& hi);
    };

    static constexpr float kCeiling = 1.4f;          // tanh limit, relative to the band's boost headroom
    static constexpr float kLevelFloor = 3e-5f;      // keeps the knee finite on silence
    static constexpr float kSilentAmount = 0.0001f;  // below this the band only allpasses
    static constexpr float kEnvelopeExponent = 0.7f;
    static constexpr float kAmountCurve = 0.6f;
    static constexpr float kInitialMeanSquare = 1e-6f;

    Crossover signalPath_[kChannels];
    Crossover referencePath_[kChannels];
    float peak_[kChannels] = {0.0f, 0.0f};
    float meanSquare_[kChannels] = {kInitialMeanSquare, kInitialMeanSquare};
    int index_ = 0;
    float boostDb_ = 0.0f;
    float refDb_ = 0.0f;
    float refGain_ = 1.0f;       // 10^(refDb/20)
    float boostAmount_ = -1.0f;  // amount that headroom_ was computed for
    float headroom_ = 0.0f;      // boost − 1
    float ceiling_ = kCeiling;
};

inline void VostralSatUnit::Crossover::split(float x, float& lo, float& hi) {
    // Each section runs in double and hands a float to the next, as the chain's filters do.
    lo = low[1].process(low[0].process(x));
    hi = high[1].process(high[0].process(x));
}

inline void VostralSatUnit::process(float* const* signal, float* const* reference, int channels, int n,
                                    float amount, float meanSquareCoef, float attackCoef, float releaseCoef) {
    const bool active = amount > kSilentAmount;
    if (amount != boostAmount_) {
        // Amounts move once per block at most; the boost curve is kept until they do.
        boostAmount_ = amount;
        headroom_ = active ? std::pow(10.0f, boostDb_ * std::pow(amount, kAmountCurve) / 20.0f) - 1.0f : 0.0f;
    }
    const float headroom = headroom_, refGain = refGain_, ceiling = ceiling_;

    for (int c = 0; c < channels; ++c) {
        Crossover signalPath = signalPath_[c], referencePath = referencePath_[c];
        float meanSquare = meanSquare_[c], peak = peak_[c];
        float* sig = signal[c];
        float* refs = reference[c];
        for (int k = 0; k < n; ++k) {
            float lo, hi;
            signalPath.split(sig[k], lo, hi);

            const float ref = refs[k];
            meanSquare += (ref * ref - meanSquare) * meanSquareCoef;

            float rlo, rhi;
            referencePath.split(ref, rlo, rhi);
            refs[k] = rlo + rhi;

            const float level = std::fabs(rhi);
            peak += (level - peak) * (level > peak ? attackCoef : releaseCoef);

            if (!active) {
                sig[k] = lo + hi;
                continue;
            }
            // The knee follows the reference's RMS, so the band colours loud and quiet passages alike.
            const float knee = std::fmax(kLevelFloor, std::sqrt(meanSquare) * refGain);
            const float v = rhi * headroom / (1.0f + std::pow(peak / knee, kEnvelopeExponent));
            const float limit = ceiling * headroom * knee + 1e-9f;
            sig[k] = lo + hi + limit * fastTanh(v / limit);
        }
        signalPath_[c] = signalPath;
        referencePath_[c] = referencePath;
        meanSquare_[c] = meanSquare;
        peak_[c] = peak;
    }
}

}  // namespace zur
