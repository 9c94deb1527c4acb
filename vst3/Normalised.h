// VST3 hosts speak of parameter values normalised to [0, 1]: linear over the range, and for a stepped
// parameter one of step_count + 1 equal slices, so every whole value has a normalised value that reads
// back as itself. Any thread.
#pragma once

#include <cstdint>

#include "framework/ParamDef.h"

namespace zur::vst3 {

// The number of steps of a stepped parameter (max - min), 0 for a continuous one.
int32_t stepCount(const ParamDef& def);
double toNormalised(const ParamDef& def, double plain);
double toPlain(const ParamDef& def, double normalised);

}  // namespace zur::vst3
