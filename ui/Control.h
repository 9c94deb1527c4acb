#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/draw/Geometry.h"

namespace zur::ui {

class PanelController;

// One on-panel control: a knob, or an invisible holder of a switch parameter that the faceplate shows
// through click regions. The controller owns its controls by value.
struct Control {
    static constexpr int32_t kKnob = 0;
    static constexpr int32_t kState = 3;

    int32_t kind = kKnob;
    uint32_t paramID = 0;
    draw::Point center;  // faceplate coordinates
    double size = 0;     // knob radius
    std::string label;   // caption under the knob
    std::vector<std::string> scaleLabels;
    float minValue = 0;
    float maxValue = 1;
    float defaultValue = 0;
    float value = 0;                 // cached parameter value
    std::vector<float> scalePoints;  // piecewise-linear taper when it holds at least two entries
    bool logarithmic = false;        // used without scale points and with minValue > 0
    double labelSize = 0;
    int32_t ink = -1;  // 0xRRGGBB replacing the theme's print colours while drawn, -1 for none
    std::function<bool(const PanelController&)> enabled;  // empty: always
    int32_t lockParam = -1;                               // locked while that parameter is at least 0.5

    // The knob position (0 to 1, unclamped) of a value under this control's taper, and back. Both in
    // 32-bit floats, as the knob moves.
    float positionOf(float v) const;
    float valueAt(float position) const;
    // Clamped to the range; a state control's value rounded to an integer, halves away from zero.
    float constrained(float v) const;

    // How far below a knob's centre its caption is centred, for a knob of `radius` with a caption of
    // `labelSize`: clear of the tick ring's lower diagonal and of the knob itself.
    static double captionOffset(double radius, double labelSize);
};

}  // namespace zur::ui
