#pragma once

#include <string>
#include <vector>

#include "commands/HostSession.h"

namespace vostral {

// One parsed --set: which parameter and the value in its own unit.
struct ParameterSetting {
    AudioUnitParameterID id = 0;
    float value = 0.0f;
};

// What the user asked the strip to be set to, applied in the order preset, state file, --set values.
struct StripSettings {
    std::string preset;             // a factory preset's name or number; empty for none
    std::string stateFile;          // empty for none
    std::vector<std::string> sets;  // "NAME=VALUE", in command-line order

    // Checks every name and value first, so a mistake anywhere changes nothing; throws UserError.
    void applyTo(HostSession& session) const;

    // The preset's number for a name (any case) or a number. Throws UserError listing close names.
    static SInt32 resolvePreset(const std::string& text, const std::vector<PresetInfo>& presets);
    // "NAME=VALUE" with NAME as the unit lists it (any case) and VALUE a number within the range or one
    // of the value strings (any case). Throws UserError: unknown name or value string (with close
    // matches), a value out of range (with the range; nothing is clamped), a meter.
    static ParameterSetting parseSetting(const std::string& text,
                                         const std::vector<ParameterInfo>& parameters);
};

}  // namespace vostral
