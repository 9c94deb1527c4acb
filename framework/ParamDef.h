#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/au/AudioToolbox.h"

namespace zur {

// One parameter's definition. The ID is its position in the plug-in's list; the text is static.
struct ParamDef {
    const char* name = "";
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
    std::vector<const char*> valueStrings;  // one per integer step of an indexed parameter
    bool readOnly = false;                  // a meter: written only by the plug-in's own processing
    const char* unitName = nullptr;
    bool omitFromPresets = false;
    bool hidden = false;
};

// One factory preset: a value per parameter from ID 0 on (it may be shorter than the parameter list).
struct PresetDef {
    const char* name = "";
    std::vector<float> values;
};

// The value `preset` sets parameter `id` of `params` to, within its range; none where the preset leaves
// the parameter as it is (a meter, a parameter presets omit, one past the preset's list).
inline std::optional<float> presetValue(const PresetDef& preset, const std::vector<ParamDef>& params,
                                        size_t id) {
    if (id >= preset.values.size() || id >= params.size()) return std::nullopt;
    const ParamDef& def = params[id];
    if (def.readOnly || def.omitFromPresets) return std::nullopt;
    return std::clamp(preset.values[id], def.minValue, def.maxValue);
}

// A MIDI event queued for the next render call.
struct MIDIEvent {
    UInt32 offsetSampleFrame;
    UInt8 status;
    UInt8 data1;
    UInt8 data2;
};

}  // namespace zur
