#pragma once

#include "dsp/Block.h"
#include "dsp/DelayLine.h"
#include "dsp/Ramp.h"
#include "dsp/VostralParams.h"

namespace zur {

// First stage of the strip: polarity, low cut, oversampled drive with loudness make-up, LEVEL trim.
// The stage delays its signal by exactly kLatency frames whether it is on or off, and reports the
// sub-block's input peak (after polarity and low cut, before drive) for the INPUT meter.
class Preamp {
public:
    static constexpr int kLatency = 4;

    void prepare(float sampleRate);
    void reset();
    void prime(const VostralParams& params);

    // Runs one sub-block of `work` in place; `pre` is scratch for the crossfade. Returns the input peak.
    float process(Block& work, Block& pre, int channels, int n, const VostralParams& params);

    // Drive-dependent offset (dB) that the INPUT meter adds to the measured peak.
    float inputMeterOffsetDb() const { return meterOffsetDb_; }

private:
    float runCore(Block& work, int channels, int n);

    float blockCoef_ = blockCoefficient(48000.0f);
    Ramp mix_, polarity_, levelDb_, driveNorm_;
    DelayLine dryDelay_[kMaxChannels];
    DelayLine zeroDriveDelay_[kMaxChannels];
    float meterOffsetDb_ = 0.0f;
};

}  // namespace zur
