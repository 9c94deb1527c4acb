#pragma once

#include "dsp/core/Simd.h"
#include "dsp/filters/OnePoleLowpass.h"

// Like Simd.h's, these vectors never cross a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur {

// OnePoleLowpass's trapezoidal one-pole on every lane of V (a vector, or a plain float), with its
// step, so each lane yields exactly the bits a OnePoleLowpass with the lane's coefficient would.
// The state is open to a caller that advances the filter by an algebraically folded form of the step.
template <class V>
struct OnePoleLowpassLanes {
    V g{}, s{};

    V tick(V x) { return onePoleLowpassStep(x, g, s); }

    void reset() { s = V{}; }
};

}  // namespace zur

#pragma GCC diagnostic pop
