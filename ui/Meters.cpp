// The LED bars, the VU meter and the jewel lamp.
#include "ui/Meters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "ui/Artwork.h"
#include "ui/Knob.h"
#include "ui/Theme.h"

namespace zur::ui {

namespace {

using draw::Color;
using draw::Path;
using draw::Point;
using draw::Rect;

// Both mark lists must rise, because alongMarks searches them from the front. They hold the same
// values as the printed scales, though the input scale is printed from its highest mark down.
constexpr std::array<double, 7> inMarks{-40, -24, -18, -12, -6, 0, 6};
constexpr std::array<double, 7> grMarks{0, 2, 4, 6, 10, 15, 20};
constexpr std::array<int, 11> kVuMarks{-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3};

constexpr int kLeds = 24;
constexpr double kLedPitch = 6.25;
// The first cell starts at 163 and the last at 163 + 23 * 6.25 = 306.75, ending at 311.35, which
// stays inside the well from 156 to 320.
constexpr double kLedTop = 163;
constexpr double kCellWidth = 11;
constexpr double kCellHeight = 4.6;
constexpr int32_t kRedLed = 0xF0382A;
constexpr int32_t kAmberLed = 0xF2B13C;
constexpr int32_t kGreenLed = 0x46DA66;

// The VU is drawn at its design height and scaled to its rectangle.
constexpr double kVuDesignHeight = 156;
// 10^(dB/20) runs from 0.1 at -20 dB to 1.41254 at +3 dB; the span maps it onto 0..1.
constexpr double kVuSpan = 1.31253755;
constexpr double kVuHalfSwing = 39;
// The needle may pass either end of the scale a little before it stops.
constexpr double kVuLowestPosition = -0.03;
constexpr double kVuHighestPosition = 1.04;

// Where a value sits on a scale whose marks are spread evenly along the bar.
float alongMarks(double v, const std::array<double, 7>& marks) {
    // Values at or beyond the ends are settled first, so the search below deals with values
    // between two marks.
    if (v <= marks.front()) return 0;
    if (v > marks.back()) return 1;
    // The first mark not below the value ends its interval. On the input scale -9 lies halfway
    // between marks 3 and 4, which gives (0.5 + 3) / 6 = 0.583.
    for (size_t i = 0; i + 1 < marks.size(); ++i)
        if (v <= marks[i + 1])
            return float(((v - marks[i]) / (marks[i + 1] - marks[i]) + double(i)) / double(marks.size() - 1));
    return 1;
}

// The value at which LED i (0 at the top) lights.
float threshold(bool fromTop, int i) {
    // From the top, LED 0 lights at 1/24 and LED 23 at 1; from the bottom it is the reverse. No
    // threshold is 0, so an idle bar stays dark.
    return fromTop ? float(i + 1) / kLeds : 1 - float(i) / kLeds;
}

int32_t inputLedColour(int i) {
    // The colours change at marks of the scale: LED 4 lights at 20/24, the 0 dB mark, so the red
    // cells above it mean more than 0 dB. LED 8 lights at 16/24, the -6 dB mark, where amber
    // begins.
    return i < 4 ? kRedLed : i < 9 ? kAmberLed : kGreenLed;
}

void ledCell(double x, double y, int32_t colour, bool lit) {
    if (!lit) {
        // An unlit cell keeps a faint tint of its colour, so the zones can be seen on a dark bar.
        cg().fill(Path::rect({x, y, kCellWidth, kCellHeight}), rgb(colour, 0.13));
        return;
    }
    cg().fill(Path::rect({x, y, kCellWidth, kCellHeight}), rgb(colour, 1.0));
    cg().fill(Path::rect({x, y, kCellWidth, 0.8}), rgb(0xFFFFFF, 0.28));
}

struct VuFace {
    Rect face;
    double s, cx, py, R;
    // Polar coordinates around the pivot (cx, py), with angle 0 pointing straight up. y grows
    // downwards, hence the minus before the cosine.
    Point at(double position, double radius) const {
        const double theta = vuAngle(position) * std::numbers::pi / 180;
        return {cx + radius * std::sin(theta), py - radius * std::cos(theta)};
    }
};

VuFace vuGeometry(Rect rect) {
    const double s = rect.height / kVuDesignHeight;
    const Rect f = rect.insetBy(8 * s);
    // The pivot lies below the face. At the design height s is 1 and the face is 140 high, so the
    // pivot is 44.8 below its lower edge and R is 142.8; the arc then peaks 98 units above that
    // edge.
    return {f, s, f.midX(), f.maxY() + 0.32 * f.height, 1.02 * f.height};
}

const Color kVuInk = Color::fromBytes(242, 235, 220);
const Color kVuRed = Color::fromBytes(255, 90, 72);

void vuArcs(const VuFace& v) {
    Path scale;
    // Sixty steps of a third of a decibel, from -20 to 0 dB. Each point goes through vuPosition,
    // so the arc ends exactly where the needle points at those levels.
    for (int k = 0; k <= 60; ++k) {
        const Point p = v.at(vuPosition(-20 + k / 3.0), v.R);
        k == 0 ? scale.moveTo(p) : scale.lineTo(p);
    }
    cg().stroke(scale, 1.3 * v.s, kVuInk, draw::LineCap::Butt);
    Path red;
    // Twenty steps of 0.15 dB cover 0 to +3 dB. The band's centre lies slightly outside the arc
    // because its stroke is wider.
    for (int k = 0; k <= 20; ++k) {
        const Point p = v.at(vuPosition(0.15 * k), v.R + 2 * v.s);
        k == 0 ? red.moveTo(p) : red.lineTo(p);
    }
    cg().stroke(red, 5 * v.s, kVuRed, draw::LineCap::Butt);
}

void vuTicks(const VuFace& v) {
    for (int mark : kVuMarks) {
        const double p = vuPosition(mark);
        const double length = (mark == -20 || mark == 0 || mark == 3) ? 11 : 8;
        const Color c = mark > 0 ? kVuRed : kVuInk;
        line(v.at(p, v.R), v.at(p, v.R + length * v.s), 1.3 * v.s, c);
        char label[8];
        // Negative marks are printed without their sign, so -20 reads "20", while marks above zero
        // get a plus.
        std::snprintf(label, sizeof label, mark > 0 ? "+%d" : "%d", std::abs(mark));
        text(label, v.at(p, v.R + 19 * v.s), 10 * v.s, c, mark == 0, 0.2 * v.s);
    }
}

}  // namespace

float inputFraction(bool preampOn, float inputDb) {
    return preampOn ? alongMarks(inputDb, inMarks) : 0;
}

float grFraction(bool optoOn, float grDb) {
    // Gain reduction arrives as a negative level and is turned positive for the marks: -3 dB
    // becomes 3, halfway between 2 and 4, which gives (0.5 + 1) / 6 = 0.25.
    if (!optoOn || grDb >= 0) return 0;
    return alongMarks(-double(grDb), grMarks);
}

double vuPosition(double dB) {
    // The scale is linear in amplitude, not in decibels: 0 dB gives 0.9 / 1.3125 = 0.686, so the
    // upper 3 dB take almost a third of the swing.
    const double p = (std::pow(10.0, dB / 20) - 0.1) / kVuSpan;
    return std::clamp(p, kVuLowestPosition, kVuHighestPosition);
}

double vuAngle(double position) {
    // Positions 0, 0.5 and 1 give -39, 0 and 39 degrees; the upper stop at 1.04 gives about 42.
    return 2 * kVuHalfSwing * position - kVuHalfSwing;
}

void ledBar(double x, const std::string& label, const std::vector<std::string>& scaleLabels, bool fromTop,
            float value, float peak, int32_t labelColor) {
    ledBarWell(x);
    ledBarCells(x, fromTop, value, peak);
    ledBarLegends(x, label, scaleLabels, labelColor);
}

void ledBarWell(double x) {
    const Rect bar{x, 156, 52, 164};
    cg().fillLinearGradient(Path::roundedRect(bar.grownBy(2), 4),
                            {{0, rgb(0x000000, 0.75)}, {1, rgb(0xFFFFFF, 0.28)}}, 45);
    cg().fillLinearGradient(Path::roundedRect(bar, 3),
                            {{0, Color::fromBytes(2, 2, 3)}, {1, Color::fromBytes(16, 17, 20)}}, 90);
}

void ledBarCells(double x, bool fromTop, float value, float peak) {
    for (int i = 0; i < kLeds; ++i) {
        const double y = kLedTop + kLedPitch * i;
        const float t = threshold(fromTop, i);
        const int32_t colour = fromTop ? kAmberLed : inputLedColour(i);
        // The left column shows the value and the right one the peak. They start 13 units apart
        // with cells 11 wide, leaving a gap of 2.
        ledCell(x + 5, y, colour, value >= t);
        ledCell(x + 18, y, colour, peak >= t);
    }
}

Rect ledBarCellBounds(double x) {
    // The columns span x + 5 to x + 29, so one unit is added on each side, as it is above and
    // below. Moving the cells in ledBarCells means changing this too.
    return {x + 4, kLedTop - 1, 2 * kCellWidth + 4, kLedPitch * (kLeds - 1) + kCellHeight + 2};
}

int litLeds(bool fromTop, float value) {
    int lit = 0;
    // Uses the same comparison as ledBarCells. The cells light in a fixed order, so equal counts
    // mean equal pictures.
    for (int i = 0; i < kLeds; ++i) lit += value >= threshold(fromTop, i);
    return lit;
}

void ledBarLegends(double x, const std::string& label, const std::vector<std::string>& scaleLabels,
                   int32_t labelColor) {
    const size_t n = scaleLabels.size();
    for (size_t k = 0; k < n; ++k) {
        // Seven labels over 150 units stand 25 apart. A single label takes the first place, which
        // avoids dividing by zero.
        const double y = n > 1 ? 163 + 150.0 * double(k) / double(n - 1) : 163;
        // The clamp moves the outer labels inwards, from 163 to 164 and from 313 to 312.
        textFont(scaleLabels[k], "HelveticaNeue-Medium", {x + 42, std::clamp(y, 164.0, 312.0)}, 7.5,
                 Color::fromBytes(201, 204, 209), 0);
    }
    engravedText(label, "HelveticaNeue-Bold", {x + 26, 331}, 9, 1, labelColor);
}

void drawVU(Rect rect, float valueDb, const VUStyle& style) {
    vuFace(rect, style);
    vuNeedle(rect, valueDb);
    vuGlass(rect);
}

void vuFace(Rect rect, const VUStyle& style) {
    const double s = rect.height / kVuDesignHeight;
    const Path frame = Path::roundedRect(rect, 3 * s);
    shadowed(3 * s, 7 * s, 0.6, [&] {
        cg().fillLinearGradient(frame, {{0, Color::fromBytes(42, 43, 46)}, {1, Color::fromBytes(11, 11, 13)}},
                                -90);
    });
    cg().stroke(frame, 1 * s, rgb(0xFFFFFF, 0.08), draw::LineCap::Butt);

    const Rect f = rect.insetBy(8 * s);
    const Path face = Path::roundedRect(f, 4 * s);
    cg().fillRadialGradient(face,
                            {{0, Color::fromBytes(46, 44, 42)},
                             {0.6, Color::fromBytes(24, 23, 22)},
                             {1, Color::fromBytes(7, 7, 7)}},
                            {0, 0.35});
    cg().save();
    // Holds for the arcs, ticks and lettering up to the restore below, so they cannot spill onto
    // the frame.
    cg().clip(face);
    const VuFace v = vuGeometry(rect);
    vuArcs(v);
    vuTicks(v);
    text("\u2212", {f.x + 14 * s, f.maxY() - 15 * s}, 13 * s, kVuInk, false, 0.6 * s);
    text("+", {f.maxX() - 14 * s, f.maxY() - 15 * s}, 13 * s, kVuRed, false, 0.6 * s);
    textFont(style.title, style.fontName, {v.cx, f.maxY() - 0.3 * f.height}, style.fontSize * s, kVuInk,
             style.tracking * s);
    cg().restore();
}

void vuNeedle(Rect rect, float valueDb) {
    const VuFace v = vuGeometry(rect);
    const double s = v.s;
    // Not clipped to the face: the root of the needle shows where it reaches below it.
    cg().save();
    // The shadow is part of the canvas state, so save and restore keep it from whatever is drawn
    // next.
    cg().setShadow({2 * s, 3 * s}, 2.5 * s, rgb(0x000000, 0.35));
    const double p = vuPosition(valueDb);
    // The root keeps a fixed distance from the pivot. At the design height that is 50 units:
    // upright it ends about 5 units above the face's lower edge, but at 39 degrees about 6 units
    // below it.
    line(v.at(p, 0.35 * v.R), v.at(p, v.R + 14 * s), 1.5 * s, Color::fromBytes(244, 238, 226));
    cg().restore();
}

void vuGlass(Rect rect) {
    const VuFace v = vuGeometry(rect);
    const double s = v.s;
    const Rect f = v.face;
    const Path face = Path::roundedRect(f, 4 * s);
    cg().save();
    cg().clip(face);
    // The ellipse starts far above the face and ends 0.45 of the face's height below its top; the
    // clip keeps the part over the face.
    cg().fillLinearGradient(
        Path::ellipse({f.x - 30 * s, f.y - 0.9 * f.height, f.width + 60 * s, 1.35 * f.height}),
        {{0, rgb(0xFFFFFF, 0.22)}, {1, rgb(0xFFFFFF, 0)}}, 90);
    cg().restore();
    // Drawn after the clip is lifted, so the outer half of the line shows as well.
    cg().stroke(face, 1.2 * s, rgb(0x000000, 0.5), draw::LineCap::Butt);
}

void drawJewel(Point c, double level, int32_t base, const std::optional<std::string>& label, double radius) {
    // Keeps the blends below between their two end colours: 0 gives `off` and `dark`, 1 gives
    // `hot` and the plain base colour.
    const double l = std::clamp(level, 0.0, 1.0);
    fillOval(c, radius, Color::fromBytes(208, 208, 212), Color::fromBytes(80, 80, 86), -90);
    const Color b = rgb(base);
    const Color off = b.blended(rgb(0x000000), 0.75);
    const Color hot = b.blended(rgb(0xFFFFFF), 0.35);
    const Color inner = off.blended(hot, l);
    const Color dark = b.blended(rgb(0x000000), 0.88);
    const Color outer = dark.blended(b, l);
    cg().fillRadialGradient(Path::disk(c, 0.72 * radius), {{0, inner}, {1, outer}}, {-0.3, 0.35});
    cg().fillLinearGradient(
        Path::ellipse({c.x - 0.42 * radius, c.y - 0.55 * radius, 0.55 * radius, 0.38 * radius}),
        {{0, rgb(0xFFFFFF, 0.55)}, {1, rgb(0xFFFFFF, 0)}}, -90);
    if (label) text(*label, {c.x, c.y + radius + 8}, 7, rgb(theme().silk, 0.5), false, 1.2);
}

}  // namespace zur::ui
