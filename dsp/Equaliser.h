#pragma once

#include "dsp/Block.h"
#include "dsp/Ramp.h"
#include "dsp/VostralParams.h"

namespace zur {

// Fifth stage: low shelf, mid bell and high shelf with gains and frequencies that glide per
// sub-block. Adds no latency; with every gain at 0 dB it does not touch the signal at all.
class Equaliser {
public:
    void prepare(float sampleRate);
    void reset();
    void prime(const VostralParams& params);

    // Steps the smoothed values (every sub-block, on or off) and redesigns what moved.
    void update(const VostralParams& params);
    void process(Block& work, Block& pre, int channels, int n, const VostralParams& params);

private:
    float blockCoef_ = blockCoefficient(48000.0f);
    Ramp mix_;
    int bands_ = 0;
};

}  // namespace zur
