#pragma once

#include "dsp/resampling/HalfbandBranch.h"

namespace zur {

// Turns each sample into the two samples of a twice-rate signal: branch A gives the first (earlier)
// one, branch B the second. Twelve multiply-adds per input sample; never allocates.
class HalfbandInterpolator {
  public:
    struct Pair {
        float first;
        float second;
    };

    Pair process(float x) { return {a_.tick(x), b_.tick(x)}; }

    void reset() {
        a_.reset();
        b_.reset();
    }

  private:
    HalfbandBranch<0> a_;
    HalfbandBranch<1> b_;
};

}  // namespace zur
