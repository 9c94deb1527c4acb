#pragma once

#include "dsp/core/Simd.h"
#include "dsp/filters/DcBlocker.h"

// Like Simd.h's, these vectors never cross a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur {

// DcBlocker's filter on every lane of V, with its arithmetic, so each lane yields exactly the bits a
// DcBlocker with the lane's pole would: independent blockers that advance together cost one pass.
template <class V>
struct DcBlockerLanes {
    V r{}, x1{}, y1{};

    V tick(V x) { return dcBlockerStep(x, r, x1, y1); }

    void reset() { x1 = y1 = V{}; }
};

}  // namespace zur

#pragma GCC diagnostic pop
