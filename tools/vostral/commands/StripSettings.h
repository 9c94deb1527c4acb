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

// A preset the user named: a factory preset, or one of the user's own (see `vostral presets`).
struct PresetChoice {
    SInt32 factory = -1;   // the factory preset's number; -1 for a user preset
    std::string userName;  // the user preset's name as it is stored; empty for a factory preset
};

// What the user asked the strip to be set to, applied in the order preset, state file, --set values.
struct StripSettings {
    std::string preset;     // a factory preset's name or number, or a user preset's name; empty for none
    std::string stateFile;  // empty for none
    std::vector<std::string> sets;  // "NAME=VALUE", in command-line order

    // Checks every name and value first, so a mistake anywhere changes nothing; throws UserError.
    void applyTo(HostSession& session) const;

    // The preset a name (any case) or a number names: a factory preset first, else one of `userNames`.
    // Throws UserError listing close names.
    static PresetChoice resolvePreset(const std::string& text, const std::vector<PresetInfo>& presets,
                                      const std::vector<std::string>& userNames = {});
    // The user's own presets, by name.
    static std::vector<std::string> userPresetNames();
    // "NAME=VALUE" with NAME as the unit lists it (any case) and VALUE a number within the range or one
    // of the value strings (any case). Throws UserError: unknown name or value string (with close
    // matches), a value out of range (with the range; nothing is clamped), a meter.
    static ParameterSetting parseSetting(const std::string& text,
                                         const std::vector<ParameterInfo>& parameters);
};

}  // namespace vostral
