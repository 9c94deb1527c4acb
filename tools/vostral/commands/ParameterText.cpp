/*
 * Turns parameter values and their units into terminal text. A unit without a symbol yields an
 * empty string, and the callers here take that as the sign to fall back: to a numbered label for
 * the unit's name, to the bare number for a value.
 */
#include "commands/ParameterText.h"

#include <cstdio>
#include <cstdlib>

namespace vostral {

std::string ParameterText::unitSymbol(AudioUnitParameterUnit unit) {
    switch (unit) {
        case kAudioUnitParameterUnit_Percent:
            return "%";
        case kAudioUnitParameterUnit_Seconds:
            return "s";
        case kAudioUnitParameterUnit_Hertz:
            return "Hz";
        case kAudioUnitParameterUnit_Decibels:
            return "dB";
        case kAudioUnitParameterUnit_Milliseconds:
            return "ms";
        case kAudioUnitParameterUnit_BPM:
            return "BPM";
        case kAudioUnitParameterUnit_Cents:
            return "cents";
        default:
            return "";
    }
}

std::string ParameterText::unitName(AudioUnitParameterUnit unit) {
    switch (unit) {
        case kAudioUnitParameterUnit_Generic:
            return "generic";
        case kAudioUnitParameterUnit_Indexed:
            return "indexed";
        case kAudioUnitParameterUnit_Boolean:
            return "on/off";
        default: {
            const std::string symbol = unitSymbol(unit);
            return symbol.empty() ? "unit " + std::to_string(unit) : symbol;
        }
    }
}

// Nine significant digits bring any finite 32-bit float back exactly, so the loop ends on a
// faithful text. 0.3f passes at six digits, while 16777216 reads back wrong until eight. NaN
// equals nothing, so it runs through all the tries and still prints.
std::string ParameterText::number(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

std::string ParameterText::withUnit(float value, AudioUnitParameterUnit unit) {
    const std::string symbol = unitSymbol(unit);
    return symbol.empty() ? number(value) : number(value) + " " + symbol;
}

}  // namespace vostral
