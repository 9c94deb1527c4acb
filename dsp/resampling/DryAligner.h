#pragma once

#include "dsp/filters/DcBlocker.h"
#include "dsp/filters/OnePoleLowpass.h"
#include "dsp/resampling/HalfbandDecimator.h"
#include "dsp/resampling/HalfbandInterpolator.h"

namespace zur {

// The dry-path twin of a twice-oversampled wet path: the same linear filters (input section,
// halfband pair with nothing between, middle DC blocker, output section) without the nonlinearity,
// so that a dry signal blended with the wet one shares its phase response and partial mixes do not
// comb. The owner configures the poles, coefficients and flags in its prepare; tick never allocates.
struct DryAligner {
    // Input section, used when inOn: DC blocker, then the lowpass when inLpOn.
    DcBlocker inDc;
    OnePoleLowpass inLp;
    bool inLpOn = false;
    bool inOn = false;

    HalfbandInterpolator up;
    HalfbandDecimator down;
    DcBlocker midDc;  // always active

    // Output section, used when outOn: DC blocker, then the lowpass when outLpOn.
    DcBlocker outDc;
    OnePoleLowpass outLp;
    bool outLpOn = false;
    bool outOn = false;

    float tick(float x) {
        const HalfbandInterpolator::Pair pair = up.process(enter(x));
        return leave(down.process(pair.first, pair.second));
    }

    // The sections before and after the pair, for an owner that runs the pair of several channels on
    // shared lanes: leave(decimated(interpolated(enter(x)))) is tick(x).
    float enter(float x) {
        if (inOn) {
            x = inDc.tick(x);
            if (inLpOn) x = inLp.tick(x);
        }
        return x;
    }
    float leave(float x) {
        x = midDc.tick(x);
        if (outOn) {
            x = outDc.tick(x);
            if (outLpOn) x = outLp.tick(x);
        }
        return x;
    }

    // Clears every state; configuration stays.
    void reset() {
        inDc.reset();
        inLp.reset();
        up.reset();
        down.reset();
        midDc.reset();
        outDc.reset();
        outLp.reset();
    }
};

}  // namespace zur
