#pragma once

#include "dsp/Block.h"
#include "dsp/DelayLine.h"
#include "dsp/Ramp.h"
#include "dsp/VostralParams.h"

namespace zur {

// Seventh stage: raises the level by up to 30 dB, holds the raised peaks at full scale with a linked
// look-ahead gain reduction, and rounds off the rest with oversampled soft clipping. It runs on every
// sub-block whatever its switch, and delays its signal by lookahead() + 4 frames, on or off.
class Density {
public:
    void prepare(float sampleRate);
    void reset();
    void prime(const VostralParams& params);
    void process(Block& work, int channels, int n, const VostralParams& params);

    int lookahead() const { return lookahead_; }
    int latency() const { return lookahead_ + 4; }

private:
    float blockCoef_ = blockCoefficient(48000.0f);
    int lookahead_ = 1;
    Ramp switch_, drive_, blend_;
    DelayLine dryDelay_[kMaxChannels];
};

}  // namespace zur
