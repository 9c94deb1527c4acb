/*
 * Converts parameter values to text and back by handing the ui code a ParameterWords built from
 * the definition, so both directions work from the same name, unit, range and value strings.
 */
#include "formats/ParamText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ui/ValueEntry.h"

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

namespace {

// The parameter as the editor's readout and edit field know it.
ui::ParameterWords wordsOf(const ParamDef& def) {
    ui::ParameterWords words;
    words.name = def.name;
    words.unit = def.unit;
    words.minValue = def.minValue;
    words.maxValue = def.maxValue;
    words.valueStrings.assign(def.valueStrings.begin(), def.valueStrings.end());
    return words;
}

}  // namespace

bool valueToText(const ParamDef& def, double value, char* text, size_t size) {
    if (text == nullptr || size == 0) return false;
    if (!def.valueStrings.empty()) {
        // The table starts at minValue: with a minimum of 1, a value of 2.6 gives lround(1.6) = 2,
        // the third word. An index outside the table fails before the buffer is touched.
        const long index = std::lround(value - def.minValue);
        if (index < 0 || index >= static_cast<long>(def.valueStrings.size())) return false;
    }
    // A text longer than the buffer is cut and still terminated, and the result is true all the
    // same.
    std::snprintf(text, size, "%s", wordsOf(def).valueText(static_cast<float>(value)).c_str());
    return true;
}

bool textToValue(const ParamDef& def, const char* text, double& value) {
    if (text == nullptr) return false;
    std::string why;
    const std::optional<float> typed = ui::ValueEntry::parse(text, wordsOf(def), why);
    // On a refused text `value` keeps what the caller had, and the reason in `why` is dropped.
    if (!typed) return false;
    value = *typed;
    return true;
}

}  // namespace zur::formats
