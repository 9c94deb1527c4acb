#pragma once

#include "dsp/chain/Block.h"
#include "dsp/chain/Ramp.h"
#include "dsp/chain/VostralParams.h"
#include "dsp/core/KernelPath.h"
#include "dsp/filters/Biquad.h"
#include "dsp/filters/BiquadPair.h"

namespace zur {

// Fifth stage: low shelf, mid bell and high shelf with gains and frequencies that glide per
// sub-block. Adds no latency; with every gain at 0 dB it does not touch the signal at all.
class Equaliser {
  public:
    // Bits of bands(): which sections are in use.
    static constexpr int kLowBand = 1;
    static constexpr int kMidBand = 2;
    static constexpr int kHighBand = 4;

    void prepare(float sampleRate, kernel::Path path = kernel::select());
    // Clears the sections' states; their coefficients stay.
    void reset();
    // Snaps the switch and marks the next update as the first, which snaps every smoothed value.
    void prime(const VostralParams& params);

    // Steps the smoothed values (every sub-block, on or off) and redesigns what moved.
    void update(const VostralParams& params, int n);
    void process(Block& work, Block& pre, int channels, int n, const VostralParams& params);

    int bands() const { return bands_; }

  private:
    static constexpr float kUnprimed = -999.0f;
    static constexpr float kGlide = 0.25f;  // share of the remaining distance moved per sub-block

    bool glideAll(const VostralParams& params, float step);
    void design();

    void render(Block& work, Block& pre, int channels, int n);
    void filterStereo(Block& work, int n);

    kernel::Path path_ = kernel::Path::baseline;
    float sampleRate_ = 48000.0f;
    StepCoefficients blockCoef_ = blockCoefficients(48000.0f);
    StepCoefficients glide_ = StepCoefficients::share(kGlide);
    Ramp mix_;
    float lowGain_ = kUnprimed, midGain_ = 0.0f, highGain_ = 0.0f;  // dB
    float lowHz_ = 0.0f, midHz_ = 0.0f, highHz_ = 0.0f;
    int bands_ = 0;
    Biquad low_[kMaxChannels], mid_[kMaxChannels], high_[kMaxChannels];
};

}  // namespace zur
