// Knobs: the scale ring, the layered knob art and the pointer; and the text and oval helpers the meters
// share.
#include "ui/Knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/Artwork.h"
#include "ui/Theme.h"

namespace zur::ui {

namespace {

using draw::Color;
using draw::Path;
using draw::Point;

constexpr double kPi = std::numbers::pi;
constexpr double kLargeRadius = 30;
constexpr double kLabelTracking = 0.2;
constexpr int kSunburstWedges = 144;
constexpr double kRingStart = 2;
constexpr double kRingPitch = 1.6;

double radians(double degrees) {
    return degrees * kPi / 180;
}

// Angles on a knob run clockwise from straight up.
Point polar(Point c, double d, double theta) {
    // y grows downwards, hence the minus. At theta pi / 2 the point lies d to the right of c.
    return {c.x + d * std::sin(theta), c.y - d * std::cos(theta)};
}

void radial(Point c, double from, double to, double theta, double width, Color color) {
    line(polar(c, from, theta), polar(c, to, theta), width, color);
}

void scaleRing(Point c, const KnobGeometry& g, const std::vector<std::string>& labels, double s) {
    const size_t n = labels.size();
    // A scale needs two ends; with a single label the step below would divide by zero.
    if (n < 2) return;
    const int m = theme().minorTicks;
    // s is half the travel in degrees. Eleven labels with s = 150 lie 30 degrees apart, from -150
    // to 150. An empty label still gets its tick.
    const double step = 2 * s / double(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const double theta = step * double(i) - s;
        radial(c, g.tickInner, g.tickOuter, radians(theta), g.tickWidth, tickColor());
        if (!labels[i].empty())
            text(labels[i], polar(c, g.labelRadius, radians(theta)), g.labelSize, tickColor(), false,
                 kLabelTracking);
        if (g.large && i < n - 1 && m > 0)
            for (int j = 1; j <= m; ++j) {
                // Splits the gap after label i into m + 1 parts: with m = 4 and a step of 30, the
                // minor ticks stand 6, 12, 18 and 24 degrees on. The last label has no gap after
                // it and is left out.
                const double minor = (double(i) + double(j) / (m + 1)) * step - s;
                radial(c, g.tickInner, g.minorTickOuter, radians(minor), 0.8, tickColor().withAlpha(0.7));
            }
    }
}

void knurl(Point c, const KnobGeometry& g) {
    const double width = std::max(0.016 * g.r, 0.6);
    for (int k = 0; k < g.knurlLines; ++k) {
        const double theta = 2 * kPi * k / g.knurlLines;
        // Odd lines stay faint. Even ones are lit from the upper left, where theta + pi / 4 is a
        // full turn: opacity peaks at 0.21 there and drops to 0.05 at the lower right.
        const double alpha = k % 2 ? 0.03 : (0.5 * std::cos(theta + kPi / 4) + 0.5) * 0.16 + 0.05;
        radial(c, 0.8 * g.r, 0.995 * g.r, theta, width, rgb(0xFFFFFF, alpha));
    }
}

// Bright along the diagonal from upper left to lower right, fading fast to the sides.
void sunburst(Point c, double capRadius) {
    for (int k = 1; k <= kSunburstWedges; ++k) {
        const double a0 = 2 * kPi * (k - 1) / kSunburstWedges, a1 = 2 * kPi * k / kSunburstWedges;
        // The sixth power narrows the highlight: 0.22 on the diagonal, down to 0.02 a quarter turn
        // away. The wedges reach 1 beyond the cap, so the caller has to clip them.
        const double alpha = std::pow(std::abs(std::cos(a0 + kPi / 4)), 6) * 0.2 + 0.02;
        cg().fill(
            Path().moveTo(c).lineTo(polar(c, capRadius + 1, a0)).lineTo(polar(c, capRadius + 1, a1)).close(),
            rgb(0xFFFFFF, alpha));
    }
}

// Shared by drawKnobPointer and knobPointerBounds so that the drawn width and the bounds agree.
// The minimum of 1.8 holds for radii below 36.
double pointerWidth(double r) {
    return std::max(0.05 * r, 1.8);
}

void machiningRings(Point c, double capRadius) {
    if (capRadius <= 2) return;
    for (double rho = kRingStart; rho < capRadius; rho += kRingPitch) {
        const bool odd = int(10 * rho) % 2 != 0;
        cg().stroke(Path::disk(c, rho), 0.5, rgb(odd ? 0xFFFFFF : 0x000000, 0.035), draw::LineCap::Butt);
    }
}

}  // namespace

// Members are initialised in the order the struct declares them, and later ones use earlier ones,
// so that order matters. Radius 30 counts as large: its ticks run from 33 to 37.8, its labels sit
// at about 46.8 and its cap has radius 22.2.
KnobGeometry::KnobGeometry(double radius)
    : r(radius),
      large(radius >= kLargeRadius),
      tickInner(radius + 3),
      tickLength(std::max(0.16 * radius, 3.0)),
      tickOuter(tickInner + tickLength),
      minorTickOuter(tickInner + tickLength / 2),
      tickWidth(large ? 1.4 : 1.0),
      labelSize(large ? 9.5 : 7.5),
      labelRadius(tickOuter + 0.95 * labelSize),
      knurlLines(large ? 110 : 60),
      capRadius(0.74 * radius),
      captionTracking(large ? 1.6 : 0.8) {}

// The art must come first, since the pointer lies on the cap and would be painted over.
void drawKnob(Point c, double r, float position, const std::vector<std::string>& labels, double halfTravel) {
    drawKnobArt(c, r, labels, halfTravel);
    drawKnobPointer(c, r, position, halfTravel);
}

void drawKnobArt(Point c, double r, const std::vector<std::string>& labels, double halfTravel) {
    const KnobGeometry g(r);
    // Drawn before the body, so that the knob's shadow falls across the scale.
    scaleRing(c, g, labels, halfTravel);

    // This disk is there for its shadow; the gradient on the next step covers it completely.
    shadowed(0.18 * r, 0.5 * r, 0.9, [&] { cg().fill(Path::disk(c, r), rgb(0x050505)); });
    cg().fillRadialGradient(Path::disk(c, r), {{0, rgb(0x2C2D31)}, {0.6, rgb(0x121214)}, {1, rgb(0x060607)}},
                            {-0.25, 0.4});
    knurl(c, g);
    fillOval(c, 0.8 * r, rgb(0x55565C), rgb(0x0A0A0B), -90);

    const Path cap = Path::disk(c, g.capRadius);
    cg().fill(cap, rgb(0x26272B));
    cg().save();
    // Trims the wedges of the sunburst to the cap. The clip is lifted before the rim is stroked,
    // or the outer half of that line would be cut off.
    cg().clip(cap);
    sunburst(c, g.capRadius);
    machiningRings(c, g.capRadius);
    cg().restore();
    cg().stroke(cap, 1, rgb(0xFFFFFF, 0.16), draw::LineCap::Butt);
    cg().stroke(Path::disk(c, r - 0.4), 1, rgb(0x000000, 0.9), draw::LineCap::Butt);
}

void drawKnobPointer(Point c, double r, float position, double halfTravel) {
    const KnobGeometry g(r);
    // Maps 0..1 onto the travel: with halfTravel 150, position 0.25 points at -75 degrees.
    // Positions outside the range rest at the end stops.
    const double phi = radians(std::clamp(double(position), 0.0, 1.0) * 2 * halfTravel - halfTravel);
    radial(c, 0.5 * g.capRadius, 0.93 * g.capRadius, phi, pointerWidth(r), rgb(theme().pointer));
}

draw::Rect knobPointerBounds(Point c, double r) {
    // The tip's distance, half the line width for its round cap, and 1 to spare: about 22.5 for
    // radius 30. The factor 0.93 must match drawKnobPointer, or a redraw limited to this square
    // could leave traces of the pointer.
    const double reach = 0.93 * KnobGeometry(r).capRadius + pointerWidth(r) / 2 + 1;
    return {c.x - reach, c.y - reach, 2 * reach, 2 * reach};
}

draw::Font font(double size, bool bold) {
    return draw::Font{bold ? theme().boldFontName : theme().fontName, size, bold};
}

void text(const std::string& s, Point centre, double size, Color color, bool bold, double tracking) {
    if (s.empty()) return;
    const draw::Font f = font(size, bold);
    // Measures with the same font and tracking that drawText gets, otherwise the text would sit
    // off centre.
    const draw::Size box = draw::measureText(s, f, tracking);
    cg().drawText(s, f, {centre.x - box.width / 2 + tracking / 2, centre.y - box.height / 2}, color,
                  tracking);
}

void fillOval(Point centre, double radius, Color from, Color to, double angle) {
    cg().fillLinearGradient(Path::disk(centre, radius), {{0, from}, {1, to}}, angle);
}

}  // namespace zur::ui
