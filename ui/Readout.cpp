/*
 * Turns a parameter's value into text and shows it on a small chip beside its control.
 * ParameterWords::read asks the audio unit for the name, unit, range and value strings, and
 * valueText formats a value from them. readoutRect measures both texts to size and place the chip,
 * and drawReadout paints it there. Measuring and painting share the font constants, so a change to
 * one of these keeps the chip fitting its text.
 */
#include "ui/Readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/au/AudioToolbox.h"
#include "platform/cf/CFRef.h"
#include "platform/cf/CoreFoundation.h"
#include "ui/Artwork.h"

namespace zur::ui {

namespace {

constexpr const char* kFont = "HelveticaNeue-Medium";
constexpr double kNameSize = 8.5;
constexpr double kNameTracking = 1.0;
constexpr double kValueSize = 12;
constexpr double kValueTracking = 0.6;
constexpr double kPadX = 9;
constexpr double kHeight = 36;
constexpr double kGap = 6;     // between the control and the readout
constexpr double kMargin = 4;  // kept from the faceplate's edges
constexpr double kCorner = 4;
constexpr double kShadowDy = 2, kShadowBlur = 6, kShadowAlpha = 0.6;
constexpr int32_t kBody = 0x0D0E10;
constexpr int32_t kRim = 0x4A4640;
constexpr int32_t kNameInk = 0xB8AC94;
constexpr int32_t kValueInk = 0xF0B24A;  // the preset display's amber

// An empty result means the parameter has no named values, and valueText then formats a number.
// The strings are copied before the array, which the caller owns, is released.
std::vector<std::string> readValueStrings(AudioComponentInstance au, uint32_t paramID) {
    CFArrayRef array = nullptr;
    UInt32 size = sizeof array;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, paramID,
                             &array, &size) != noErr ||
        array == nullptr)
        return {};
    std::vector<std::string> strings;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
        strings.push_back(toStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
    CFRelease(array);
    return strings;
}

// `format` must take exactly one double.
std::string formatted(const char* format, double value) {
    char text[48];
    // No "-0.0": a value that rounds to zero reads as zero.
    std::snprintf(text, sizeof text, format, value);
    std::string s = text;
    // -0.04 dB prints as "-0.0 dB"; strtod stops at the unit and reads zero, so the minus goes.
    // "-0.5 dB" also starts with "-0" but isn't zero, and keeps it.
    if (s.rfind("-0", 0) == 0 && std::strtod(s.c_str(), nullptr) == 0) s.erase(0, 1);
    return s;
}

}  // namespace

ParameterWords ParameterWords::read(AudioComponentInstance au, uint32_t paramID) {
    ParameterWords words;
    // Without a unit, or when it doesn't know the parameter, the words keep their default values.
    if (au == nullptr) return words;
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, paramID, &info,
                             &size) != noErr)
        return words;
    const bool cfName = (info.flags & kAudioUnitParameterFlag_HasCFNameString) && info.cfNameString;
    words.name = cfName ? toStdString(info.cfNameString) : std::string(info.name);
    // The unit sets this flag when the caller has to release the name; without it, the name isn't
    // ours to release. The text has been copied by now.
    if (cfName && (info.flags & kAudioUnitParameterFlag_CFNameRelease)) CFRelease(info.cfNameString);
    words.unit = info.unit;
    words.minValue = info.minValue;
    words.maxValue = info.maxValue;
    words.valueStrings = readValueStrings(au, paramID);
    return words;
}

std::string ParameterWords::valueText(float value) const {
    if (!valueStrings.empty()) {
        // Value strings count from the parameter's minimum: with a minimum of 1, the value 3 picks
        // string 2. Clamping keeps a value outside the range on the first or last string.
        const long index = std::lround(double(value) - double(minValue));
        return valueStrings[size_t(std::clamp(index, 0L, long(valueStrings.size()) - 1))];
    }
    const double v = value;
    switch (unit) {
        case kAudioUnitParameterUnit_Hertz:
            // 440 reads "440 Hz", 2500 reads "2.50 kHz" and 12000 reads "12.0 kHz": fewer decimals
            // as the number grows.
            if (std::fabs(v) >= 1000)
                return formatted(std::fabs(v) < 10000 ? "%.2f kHz" : "%.1f kHz", v / 1000);
            return formatted("%.0f Hz", v);
        case kAudioUnitParameterUnit_Decibels:
            return formatted("%.1f dB", v);
        case kAudioUnitParameterUnit_Milliseconds:
            return formatted(std::fabs(v) < 100 ? "%.1f ms" : "%.0f ms", v);
        case kAudioUnitParameterUnit_Seconds:
            return formatted("%.2f s", v);
        case kAudioUnitParameterUnit_Percent:
            return formatted("%.0f %%", v);
        default:
            return formatted("%.1f", v);
    }
}

draw::Rect readoutRect(draw::Rect anchor, draw::Size faceplate, const std::string& name,
                       const std::string& value) {
    // The wider of the two lines sets the width, with padding on both sides.
    const double w = std::max(textW(name, kFont, kNameSize, kNameTracking),
                              textW(value, kFont, kValueSize, kValueTracking)) +
                     2 * kPadX;
    double x = anchor.x + anchor.width / 2 - w / 2;
    double y = anchor.y - kGap - kHeight;
    // Above the control by default, below it when there's no room: an anchor at y = 40 gives 40 -
    // 6 - 36 = -2, less than the margin of 4.
    if (y < kMargin) y = anchor.maxY() + kGap;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow, when the chip is wider than the faceplate.
    x = std::clamp(x, kMargin, std::max(kMargin, faceplate.width - kMargin - w));
    y = std::clamp(y, kMargin, std::max(kMargin, faceplate.height - kMargin - kHeight));
    // The width is rounded up, never down, so the text keeps its padding.
    return {std::round(x), std::round(y), std::ceil(w), kHeight};
}

void drawReadout(draw::Rect rect, const std::string& name, const std::string& value) {
    const draw::Path chip = draw::Path::roundedRect(rect, kCorner);
    shadowed(kShadowDy, kShadowBlur, kShadowAlpha, [&] { cg().fill(chip, rgb(kBody, 0.94)); });
    // A 1-unit line is centred on its path, so insetting the path by half a unit keeps the rim
    // within the chip.
    cg().stroke(
        draw::Path::roundedRect({rect.x + 0.5, rect.y + 0.5, rect.width - 1, rect.height - 1}, kCorner), 1,
        rgb(kRim));
    const double cx = rect.x + rect.width / 2;
    textFont(name, kFont, {cx, rect.y + 11}, kNameSize, rgb(kNameInk), kNameTracking);
    textFont(value, kFont, {cx, rect.y + 24.5}, kValueSize, rgb(kValueInk), kValueTracking);
}

}  // namespace zur::ui
