#pragma once

#include "platform/au/AUComponent.h"

namespace zur {

// The component's second own property, global and read-only: one Float32 per parameter, in ID order,
// holding the value the present preset gave it. A factory preset's come from its table, so they hold
// however the preset became present (chosen, or a restored state under its name); a user's preset or a
// restored state under another name holds the values it came with. Parameters the preset leaves alone
// hold their values from when it became present. An editor compares them with the live values to mark
// the preset as changed; the figures live in the unit, so they outlast any one editor.
constexpr AudioUnitPropertyID kPresetBaselineProperty = 64002;

}  // namespace zur
