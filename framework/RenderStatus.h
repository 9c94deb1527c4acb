#pragma once

#include "platform/au/AUComponent.h"

namespace zur {

// The component's own property, the first number past the platform's range: the render counter, then 1
// while the host bypasses the unit (two UInt32 words), global and read-only. An editor polls it to tell
// whether audio is flowing. A plug-in's own properties take the numbers after it that the framework
// does not keep for itself (see PresetBaseline.h).
constexpr AudioUnitPropertyID kRenderStatusProperty = 64000;

}  // namespace zur
