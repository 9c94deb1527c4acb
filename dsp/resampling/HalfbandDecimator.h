#pragma once

#include "dsp/resampling/HalfbandBranch.h"

namespace zur {

// Turns each pair of twice-rate samples back into one sample. Branch A takes the pair's first sample
// and branch B the previous pair's second one, which lines the two polyphase components up again; the
// average of the branches is the halfband lowpass. Behind a HalfbandInterpolator the whole pair has a
// group delay of about 3.97 samples at low frequencies (4.2 at 0.1·fs, 4.9 at 0.2·fs, 12.3 at
// 0.4·fs), counted as 4 frames of latency.
class HalfbandDecimator {
  public:
    float process(float first, float second) {
        const float y = 0.5f * (a_.tick(first) + b_.tick(held_));
        held_ = second;
        return y;
    }

    void reset() {
        a_.reset();
        b_.reset();
        held_ = 0.0f;
    }

  private:
    HalfbandBranch<0> a_;
    HalfbandBranch<1> b_;
    float held_ = 0.0f;  // second sample of the previous pair
};

}  // namespace zur
