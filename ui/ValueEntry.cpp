/*
 * Turns typed text into a parameter value, or into a sentence that explains the refusal. The text
 * is folded, compared with the parameter's value names, and only then read as a number followed by
 * a unit. The number is clamped to the range and, where there are value names, rounded to a whole
 * step. No state is kept, and the sentence is written only on refusal.
 */
#include "ui/ValueEntry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace zur::ui {

namespace {

// Lower case, without spaces: "1/8 D" and "1/8d" read alike, as do "kHz" and " khz".
std::string folded(const std::string& text) {
    std::string out;
    for (char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// What a unit written after the number multiplies it by; none when the text is no unit of this parameter.
std::optional<double> unitFactor(const std::string& unit, AudioUnitParameterUnit kind) {
    // A bare number counts as being in the parameter's own unit, whatever the kind.
    if (unit.empty()) return 1.0;
    switch (kind) {
        case kAudioUnitParameterUnit_Hertz:
            if (unit == "hz") return 1.0;
            if (unit == "k" || unit == "khz") return 1000.0;
            return std::nullopt;
        case kAudioUnitParameterUnit_Decibels:
            if (unit == "db") return 1.0;
            return std::nullopt;
        case kAudioUnitParameterUnit_Milliseconds:
            if (unit == "ms") return 1.0;
            if (unit == "s") return 1000.0;
            return std::nullopt;
        case kAudioUnitParameterUnit_Seconds:
            if (unit == "s") return 1.0;
            if (unit == "ms") return 0.001;
            return std::nullopt;
        case kAudioUnitParameterUnit_Percent:
            if (unit == "%") return 1.0;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<float> ValueEntry::parse(const std::string& text, const ParameterWords& words,
                                       std::string& why) {
    const std::string wanted = folded(text);
    // Sorted because clamp needs the lower bound first.
    const float lo = std::min(words.minValue, words.maxValue), hi = std::max(words.minValue, words.maxValue);
    const std::string range = words.valueText(lo) + " to " + words.valueText(hi);
    if (wanted.empty()) {
        why = "Type a value for " + words.name + ": " + range + ".";
        return std::nullopt;
    }
    // Names go before numbers: strtod would read "1/8d" as 1 with the unknown unit "/8d". A match
    // at index i means i steps above the minimum.
    for (size_t i = 0; i < words.valueStrings.size(); ++i)
        if (folded(words.valueStrings[i]) == wanted) return words.minValue + float(i);

    const char* begin = wanted.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    // For a parameter in hertz, "1.2khz" stops at "khz" and gives 1.2 * 1000 = 1200. If no number
    // was read, end equals begin and there is no factor.
    const std::optional<double> factor =
        end == begin ? std::nullopt : unitFactor(std::string(end), words.unit);
    const double value = factor ? number * *factor : 0;
    // strtod also accepts "inf" and "nan" and overflows to infinity; none of these may reach the
    // clamp.
    if (!factor || !std::isfinite(value)) {
        why = words.name + " takes " + range + ", not \"" + text + "\".";
        return std::nullopt;
    }
    double v = std::clamp(value, double(lo), double(hi));
    if (!words.valueStrings.empty()) v = words.minValue + std::round(v - words.minValue);
    return float(v);
}

}  // namespace zur::ui
