#pragma once

#include <string>

#include "dsp/chain/VostralParams.h"
#include "plugin/Vostral.h"

// The whole strip with every module engaged: the "Lead Vocal - Warm" preset with REVERB and DELAY on and
// MONITOR on, a 375 ms delay. The strip benchmarks render it live.
inline zur::VostralParams everyModuleEngaged() {
    zur::VostralParams p;
    for (const auto& preset : Vostral::factoryPresets()) {
        if (std::string(preset.name) != "Lead Vocal - Warm") continue;
        for (int id = 0; id < zur::VostralParams::kCount; ++id)
            p[id] = preset.values[static_cast<size_t>(id)];
    }
    p.delayTimeMs = 375.0f;
    p.reverbOn = p.delayOn = 1.0f;
    p.monitor = 1.0f;
    return p;
}
