#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "framework/ParamDef.h"
#include "lv2/VostralPorts.h"

namespace zur::lv2 {

// Recognises a factory preset in the control ports' values. LV2 hosts load presets as plain port values,
// so this is how the plug-in can tell its editor which preset is present. Built on the main thread;
// find() runs on the audio thread and allocates nothing.
class FactoryPresetMatch {
  public:
    FactoryPresetMatch(const std::vector<ParamDef>& params, const std::vector<PresetDef>& presets);

    // The number of the first preset whose every stored value equals its port's, or -1. A disconnected
    // port matches nothing.
    int32_t find(const float* const* controls) const;

  private:
    struct Entry {
        std::array<float, VostralPorts::kParameters> values{};
        std::array<bool, VostralPorts::kParameters> stored{};
    };
    std::vector<Entry> entries_;
};

}  // namespace zur::lv2
