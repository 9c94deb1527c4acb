/*
 * Converts between a control's value and its knob position, and places the caption. Two or more
 * scale points select a piecewise-linear taper, otherwise a logarithmic one applies if requested
 * with a positive minimum, otherwise a linear one. positionOf and valueAt choose by the same tests
 * and must change together to stay inverse.
 */
#include "ui/Control.h"

#include <algorithm>
#include <cmath>

#include "ui/Knob.h"

namespace zur::ui {

namespace {

// Keeps a zero-width range or a flat scale segment from dividing by zero.
constexpr float kMinSpan = 0.000001f;

// Caption clearance beyond the tick ring, along the ring's 45-degree diagonal.
constexpr double kCaptionClearanceLarge = 15.2;
constexpr double kCaptionClearance = 12.0;
constexpr double kCaptionMinGap = 6.0;
constexpr double kCaptionBaseline = 0.9;

}  // namespace

float Control::positionOf(float v) const {
    const size_t n = scalePoints.size();
    if (n >= 2) {
        const std::vector<float>& s = scalePoints;
        if (v <= s[0]) return 0.0f;
        // Each segment takes an equal share of the travel. With points 0, 10 and 30, a value of 20
        // lies halfway along segment 1, so (1 + 0.5) / 2 = 0.75. The points must ascend, and
        // values beyond the ends stop at 0 and 1.
        for (size_t i = 0; i + 1 < n; ++i) {
            if (v <= s[i + 1])
                return (static_cast<float>(i) + (v - s[i]) / std::max(s[i + 1] - s[i], kMinSpan)) /
                       static_cast<float>(n - 1);
        }
        return 1.0f;
    }
    if (logarithmic && minValue > 0.0f) return std::log(v / minValue) / std::log(maxValue / minValue);
    return (v - minValue) / std::max(maxValue - minValue, kMinSpan);
}

float Control::valueAt(float position) const {
    const size_t n = scalePoints.size();
    if (n >= 2) {
        const std::vector<float>& s = scalePoints;
        const float f = static_cast<float>(n - 1) * position;
        // Positions below the travel extrapolate the first segment rather than index before it.
        const size_t i = f >= 1.0f ? std::min(static_cast<size_t>(f), n - 2) : 0;
        return s[i] + (f - static_cast<float>(i)) * (s[i + 1] - s[i]);
    }
    if (logarithmic && minValue > 0.0f) return minValue * std::pow(maxValue / minValue, position);
    return minValue + (maxValue - minValue) * position;
}

float Control::constrained(float v) const {
    const float clamped = std::min(std::max(v, minValue), maxValue);
    return kind == kState ? std::round(clamped) : clamped;
}

double Control::captionOffset(double radius, double labelSize) {
    const KnobGeometry g(radius);
    const double clearance = g.large ? kCaptionClearanceLarge : kCaptionClearance;
    const double diagonal = std::cos(M_PI / 4) * (g.tickOuter + clearance);
    // The larger clearance wins: radius 30 gives 37.5 on the diagonal against 36, radius 40 gives
    // 45.7 against 46.
    return std::max(diagonal, radius + kCaptionMinGap) + kCaptionBaseline * labelSize;
}

}  // namespace zur::ui
