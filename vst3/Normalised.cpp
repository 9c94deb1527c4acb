/*
 * Converts parameter values between their plain range and [0, 1], both directions taking the step
 * count from one function so that they agree.
 */
#include "vst3/Normalised.h"

#include <algorithm>
#include <cmath>

#include "formats/ParamText.h"

namespace zur::vst3 {

int32_t stepCount(const ParamDef& def) {
    if (!formats::isStepped(def)) return 0;
    return static_cast<int32_t>(std::lround(def.maxValue - def.minValue));
}

double toNormalised(const ParamDef& def, double plain) {
    const double span = double(def.maxValue) - def.minValue;
    if (!(span > 0)) return 0;
    const int32_t steps = stepCount(def);
    if (steps > 0) plain = def.minValue + std::round(plain - def.minValue);
    return std::clamp((plain - def.minValue) / span, 0.0, 1.0);
}

double toPlain(const ParamDef& def, double normalised) {
    normalised = std::clamp(std::isfinite(normalised) ? normalised : 0.0, 0.0, 1.0);
    const int32_t steps = stepCount(def);
    // With 3 steps there are four slices: 1/3 * 4 floors to 1, and 1.0 * 4 gives 4, which min
    // brings back to 3.
    if (steps > 0) return def.minValue + std::min<double>(steps, std::floor(normalised * (steps + 1)));
    return def.minValue + normalised * (double(def.maxValue) - def.minValue);
}

}  // namespace zur::vst3
