#pragma once

#include "dsp/chain/Ramp.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/StepCoefficients.h"
#include "dsp/filters/Biquad.h"
#include "dsp/filters/BiquadLanes.h"
#include "dsp/filters/DcBlocker.h"
#include "dsp/modules/VostralSatUnit.h"
#include "dsp/resampling/StereoHalfband.h"

namespace zur {

// The per-call parameter block of the tube saturation, filled by the chain before every sub-block.
struct VostralSatParams {
    float low = 0.0f;       // LOW band amount, 0..10
    float mid = 0.0f;       // MID band amount, 0..10
    float high = 0.0f;      // HIGH band amount, 0..10
    float driveDb = 12.0f;  // gain into the bands, -12..12 dB
    float trimDb = 0.0f;    // output trim while autoGain is off, -12..12 dB
    float mix = 60.0f;      // share of the generated harmonics, 0..100 %
    float autoGain = 1.0f;  // 0.5 or more: hold the output at the clean input's loudness
};

// Three-band tube saturation at twice the sample rate. Each band adds a boosted, self-compressed,
// tanh-limited copy of its upper part to the signal (VostralSatUnit). With autoGain on, the output
// and the clean reference are both measured with the K-weighting of ITU-R BS.1770 and the difference
// is compensated, so turning a band up changes colour, not loudness.
class VostralSat {
  public:
    using Unit = VostralSatUnit;
    static constexpr int kMaxChannels = 2;

    VostralSat();

    // Designs the rate-dependent filters and coefficients, marks the bands for design and clears the
    // state. Main thread, not while processing.
    void prepare(float sampleRate, kernel::Path path = kernel::select());

    // Clears signal and loudness state; coefficients and band designs stay. Never allocates.
    void reset();

    // Up to two channels (more are ignored); `outputs` may alias `inputs`. Audio thread.
    void process(const float* const* inputs, float* const* outputs, int channels, int frames,
                 const VostralSatParams& params);

  private:
    static constexpr int kBands = Unit::kSeries;
    static constexpr int kBlock = 32;

    // The loudness follower's state, copied into locals for each block.
    struct Loudness {
        float refLevel = 0.0f;      // peak-hold follower of the weighted reference, linear
        double accOut = 0.0;        // mean weighted energy of the processed signal
        double accRef = 0.0;        // mean weighted energy of the clean reference
        float loudnessDiff = 0.0f;  // dB, processed over reference
        float compDb = 0.0f;        // smoothed compensation
    };

    // Targets read from the parameter block, clamped.
    struct Targets {
        float amount[kBands];
        float driveDb, trimDb, mix;
        bool autoGain;
    };

    // The K-weighting's high shelf, then its highpass, on the lanes {output L, output R, reference L,
    // reference R}.
    struct Weighting {
        BiquadLanes shelf, highpass;
    };

    void render(const float* const* inputs, float* const* outputs, int channels, int frames,
                const VostralSatParams& params);
    void setCoefficients(float sampleRate);
    void designWeightings();
    void designPendingUnits();
    Targets targetsOf(const VostralSatParams& params) const;
    void processBlock(const float* const* inputs, float* const* outputs, int channels, int offset, int n,
                      bool autoGain);
    void weigh(float* const* signals, const float* const* references, int channels, int m, float mix,
               Loudness& s, float* ratio);
    float measureLoudness(Loudness& s, double powerOut, double powerRef) const;
    float compensationDb(Loudness& s, bool autoGain, float drive, float trim) const;

    float sampleRate_ = 48000.0f;
    double internalRate_ = 96000.0;

    StereoHalfbandInterpolator interpolator_;
    StereoHalfbandDecimator decimator_;
    DcBlocker dcBlocker_[kMaxChannels];
    Weighting weighting_;

    Unit units_[kBands];
    int unitDesign_[kBands] = {-1, -1, -1};  // negative: design before the next use

    Ramp amount_[kBands];
    Ramp driveDb_, trimDb_, mix_;
    float inputGainDb_ = 0.0f, inputGain_ = 1.0f;  // the drive's gain, for the drive it was computed at

    Loudness loudness_;

    float meanSquareCoef_ = 0.0f;
    float attackCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
    double averagingCoef_ = 0.0;
    float refReleaseCoef_ = 0.0f;
    float compSmoothing_ = 0.0f;
    StepCoefficients blockCoef_;  // control smoothing per block length
    bool primed_ = false;
    kernel::Path path_ = kernel::Path::baseline;  // chosen in prepare
};

}  // namespace zur
