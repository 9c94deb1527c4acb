#pragma once

#include "dsp/Block.h"
#include "dsp/Ramp.h"
#include "dsp/VostralParams.h"

namespace zur {

// Second and third stages: the gate and the de-esser. Neither delays the signal. The de-esser's
// detection band is kept in `band()` for the listen mode, which the chain's final mix plays.
class GateDeEsser {
public:
    void prepare(float sampleRate);
    void reset();
    void prime(const VostralParams& params);

    void processGate(Block& work, Block& pre, int channels, int n, const VostralParams& params);
    void processDeEsser(Block& work, Block& pre, int channels, int n, const VostralParams& params);

    const Block& band() const { return band_; }
    const Ramp& listenMix() const { return listenMix_; }

private:
    float blockCoef_ = blockCoefficient(48000.0f);
    Ramp gateMix_, deEssMix_, listenMix_;
    Block band_{};
};

}  // namespace zur
