#include "lv2/FactoryPresetMatch.h"

#include <algorithm>

namespace zur::lv2 {

// A preset stores what a host's load of it sets: every non-meter value it lists, clamped as the
// parameter store clamps it.
FactoryPresetMatch::FactoryPresetMatch(const std::vector<ParamDef>& params,
                                       const std::vector<PresetDef>& presets) {
    entries_.reserve(presets.size());
    for (const PresetDef& preset : presets) {
        Entry entry;
        for (size_t id = 0; id < preset.values.size() && id < VostralPorts::kParameters && id < params.size();
             ++id) {
            const ParamDef& def = params[id];
            if (def.readOnly || def.omitFromPresets) continue;
            entry.values[id] = std::clamp(preset.values[id], def.minValue, def.maxValue);
            entry.stored[id] = true;
        }
        entries_.push_back(entry);
    }
}

int32_t FactoryPresetMatch::find(const float* const* controls) const {
    for (size_t n = 0; n < entries_.size(); ++n) {
        const Entry& entry = entries_[n];
        bool same = true;
        for (uint32_t id = 0; same && id < VostralPorts::kParameters; ++id)
            if (entry.stored[id]) same = controls[id] != nullptr && *controls[id] == entry.values[id];
        if (same) return static_cast<int32_t>(n);
    }
    return -1;
}

}  // namespace zur::lv2
