#pragma once

#include "dsp/chain/Block.h"
#include "dsp/chain/Ramp.h"
#include "dsp/chain/VostralParams.h"
#include "dsp/core/DelayLine.h"
#include "dsp/core/KernelPath.h"
#include "dsp/filters/Biquad.h"
#include "dsp/filters/BiquadPair.h"
#include "dsp/filters/DcBlocker.h"
#include "dsp/resampling/StereoHalfband.h"

namespace zur {

// First stage of the strip: polarity, low cut, oversampled drive with loudness make-up, LEVEL trim.
// The stage delays its signal by exactly kLatency frames whether it is on or off, and reports the
// sub-block's input peak (after polarity and low cut, before drive) for the INPUT meter.
class Preamp {
  public:
    static constexpr int kLatency = 4;
    static constexpr float kLowCutGlide = 0.2f;  // share of the remaining distance moved per sub-block

    void prepare(float sampleRate, kernel::Path path = kernel::select());
    // Clears every signal state; coefficients and the make-up gain stay.
    void reset();
    // Snaps the ramps to their targets and forces the low cut and the drive to be designed afresh.
    void prime(const VostralParams& params);

    // Runs one sub-block of `work` in place; `pre` is scratch for the crossfade. Returns the input peak.
    // `phase` is the frame of the stream's 32-frame sub-block at which these n frames begin: the low
    // cut glides once per such sub-block, on its first frame.
    float process(Block& work, Block& pre, int channels, int n, const VostralParams& params, int phase = 0);

    // Drive-dependent offset (dB) that the INPUT meter adds to the measured peak.
    float inputMeterOffsetDb() const { return meterOffsetDb_; }

  private:
    struct Channel {
        Biquad lowCut1;  // first order (b2 = a2 = 0)
        Biquad lowCut2;
        Biquad preEmphasis;  // at twice the rate
        Biquad deEmphasis;
        DcBlocker dc;  // on the oversampled pair
        DelayLine zeroDriveDelay;
        DelayLine dryDelay;  // the stage's aligned dry copy for the crossfade
    };

    // Shaper constants for one normalised drive.
    struct Drive {
        float gain, gainInv, wetMix, evenAmount, oddAmount, oddK, oddKInv;

        static Drive at(float d);
    };

    // Running loudness comparison of the shaper's output against its input, and the make-up it asks for.
    struct Analysis {
        float env = 0.0f;
        double meanSquareOut = 0.0;
        double meanSquareIn = 0.0;
        float gainChangeDb = 0.0f;
        float compDb = 0.0f;
        float makeup = 1.0f;
    };

    // Largest squared values of one frame, across both oversampled samples and all channels.
    struct FrameLevels {
        float inSq = 0.0f;
        float outSq = 0.0f;
    };

    // What the oversampled path leaves per channel and frame: the decimated output before make-up,
    // and the largest squared input and output of the frame's two oversampled samples.
    struct Oversampled {
        float out[kMaxChannels][kSubBlock];
        float inSq[kMaxChannels][kSubBlock];
        float outSq[kMaxChannels][kSubBlock];
    };

    void updateLowCut(const VostralParams& params);
    void designLowCut();
    void clearLowCut();
    void updateDrive();
    void followDrive(int n);
    void designEmphasis(float depthDb);
    float runCore(Block& work, int channels, int n);
    float cutLows(Block& work, Block& delayed, int channels, int n);
    void driveOversampled(const Drive& drive, const Block& x, int channels, int n, Oversampled& y);
    void emphasise(const Drive& drive, const Block& x, int channels, int n, float* in, float* shaped);
    void idle(const Block& x, int channels, int n);
    void measureMakeup(const Oversampled& y, int channels, int n, bool driven, float* makeup);
    bool measure(Analysis& a, const FrameLevels& levels, float& ratio) const;
    void steer(Analysis& a) const;

    float render(Block& work, Block& pre, int channels, int n, const VostralParams& params);

    kernel::Path path_ = kernel::Path::baseline;
    float sampleRate_ = 48000.0f;
    StepCoefficients blockCoef_ = blockCoefficients(48000.0f);
    Ramp mix_, polarity_, levelDb_, driveNorm_;
    Channel ch_[kMaxChannels];
    StereoHalfbandInterpolator up_;  // the shaper's oversampling pair, both channels
    StereoHalfbandDecimator down_;

    StepCoefficients lowCutGlide_ = StepCoefficients::share(kLowCutGlide);
    float lowCutOct_ = 0.0f;
    float lowCutHz_ = -1.0f;
    Ramp lowCutMix_;  // the cut signal's share against the uncut one
    int phase_ = 0;   // where in the stream's sub-block the frames being processed begin

    float shaperMix_ = 0.0f;  // share of the oversampled path against the ring's copy
    float lastDrive_ = -1.0f;
    Drive drive_ = Drive::at(0.0f);
    Analysis analysis_;
    StepCoefficients driveMemory_ = StepCoefficients::timeConstant(1.0);
    float heardDrive_ = 0.0f;  // the drive the loudness analysis has been measuring, smoothed alike
    Ramp makeupShare_;         // how much of the measured make-up the present drive takes
    float meterOffsetDb_ = 0.0f;

    float meanSquareCoef_ = 0.0f;
    float analysisRelease_ = 0.0f;
    float compCoef_ = 0.0f;
};

}  // namespace zur
