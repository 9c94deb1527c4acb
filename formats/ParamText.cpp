#include "formats/ParamText.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zur::formats {

bool isStepped(const ParamDef& def) {
    return def.unit == kAudioUnitParameterUnit_Indexed || def.unit == kAudioUnitParameterUnit_Boolean;
}

const char* unitSymbol(AudioUnitParameterUnit unit) {
    switch (unit) {
        case kAudioUnitParameterUnit_Decibels:
            return "dB";
        case kAudioUnitParameterUnit_Hertz:
            return "Hz";
        case kAudioUnitParameterUnit_Percent:
            return "%";
        case kAudioUnitParameterUnit_Milliseconds:
            return "ms";
        case kAudioUnitParameterUnit_Seconds:
            return "s";
        default:
            return "";
    }
}

bool valueToText(const ParamDef& def, double value, char* text, size_t size) {
    if (text == nullptr || size == 0) return false;
    if (!def.valueStrings.empty()) {
        const long index = std::lround(value - def.minValue);
        if (index < 0 || index >= static_cast<long>(def.valueStrings.size())) return false;
        std::snprintf(text, size, "%s", def.valueStrings[static_cast<size_t>(index)]);
        return true;
    }
    const char* symbol = unitSymbol(def.unit);
    std::snprintf(text, size, "%.4g%s%s", value, *symbol ? " " : "", symbol);
    return true;
}

bool textToValue(const ParamDef& def, const char* text, double& value) {
    if (text == nullptr) return false;
    for (size_t i = 0; i < def.valueStrings.size(); ++i) {
        if (strcasecmp(text, def.valueStrings[i]) == 0) {
            value = def.minValue + static_cast<double>(i);
            return true;
        }
    }
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    value = std::clamp(v, static_cast<double>(def.minValue), static_cast<double>(def.maxValue));
    return true;
}

}  // namespace zur::formats
