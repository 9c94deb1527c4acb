// The two LED bars, the VU meter and the jewel lamp. They draw values; they keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw/Canvas.h"

namespace zur::ui {

struct VUStyle {
    int32_t kind = 2;
    int32_t face = 5;
    bool linearDb = false;
    std::string title = "OUTPUT";
    std::string fontName = "HelveticaNeue-Medium";
    double fontSize = 11;
    double tracking = 1.0;
    std::optional<std::string> caption;
    bool captionLarge = false;
    int32_t needleColor = -1;
    int32_t needleTailColor = -1;
};

// Bar fractions 0..1 from the meter parameters (dB) and their module switches.
float inputFraction(bool preampOn, float inputDb);
float grFraction(bool optoOn, float grDb);
// The VU needle position for a level: 0 at -20 dB, 1 at +3 dB, held within [-0.03, 1.04].
double vuPosition(double dB);
// The needle's angle in degrees from straight up for a position.
double vuAngle(double position);

void ledBar(double x, const std::string& label, const std::vector<std::string>& scaleLabels, bool fromTop,
            float value, float peak, int32_t labelColor);
void drawVU(draw::Rect rect, float valueDb, const VUStyle& style);

// The steps of ledBar: the bezel and well, the LED cells, the scale and title.
void ledBarWell(double x);
void ledBarCells(double x, bool fromTop, float value, float peak);
void ledBarLegends(double x, const std::string& label, const std::vector<std::string>& scaleLabels,
                   int32_t labelColor);
// The rectangle the cells of the bar at x cover, antialiasing included.
draw::Rect ledBarCellBounds(double x);
// How many cells of a column are lit for a value.
int litLeds(bool fromTop, float value);

// The steps of drawVU: frame, face and scale; the needle; the glass and the face's edge.
void vuFace(draw::Rect rect, const VUStyle& style);
void vuNeedle(draw::Rect rect, float valueDb);
void vuGlass(draw::Rect rect);
void drawJewel(draw::Point centre, double level, int32_t rgb, const std::optional<std::string>& label,
               double radius);

}  // namespace zur::ui
