// Knobs, and the text and shape helpers shared with the meters.
#pragma once

#include <string>
#include <vector>

#include "platform/draw/Canvas.h"

namespace zur::ui {

// The knob's geometry for radius r (large knobs: r >= 30).
struct KnobGeometry {
    explicit KnobGeometry(double r);
    double r;
    bool large;
    double tickInner;  // R1
    double tickLength;
    double tickOuter;  // R2
    double minorTickOuter;
    double tickWidth;
    double labelSize;
    double labelRadius;
    int knurlLines;
    double capRadius;
    double captionTracking;
};

// Scale ring, knob art and pointer. `position` 0..1 maps onto -halfTravel..+halfTravel degrees from
// straight up (clamped for the pointer only).
void drawKnob(draw::Point centre, double r, float position, const std::vector<std::string>& labels,
              double halfTravel);
// drawKnob's two halves: everything but the pointer, which does not move, and the pointer.
void drawKnobArt(draw::Point centre, double r, const std::vector<std::string>& labels, double halfTravel);
void drawKnobPointer(draw::Point centre, double r, float position, double halfTravel);
// The square the pointer of a knob of radius r sweeps, its round caps included.
draw::Rect knobPointerBounds(draw::Point centre, double r);
// One line of text centred on `centre` in the theme's regular or bold face.
void text(const std::string& s, draw::Point centre, double size, draw::Color color, bool bold,
          double tracking);
draw::Font font(double size, bool bold);
// A circle filled with a linear gradient at `angle` degrees.
void fillOval(draw::Point centre, double radius, draw::Color from, draw::Color to, double angle);

}  // namespace zur::ui
