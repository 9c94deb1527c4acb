#pragma once

#include <cstdint>
#include <string>

#include "platform/draw/Color.h"

namespace zur::ui {

// The colours and typefaces the knob drawing reads. One process-wide record; the panel build sets it and
// the controller swaps `silk` and `tick` to a knob's ink while that knob is drawn.
struct Theme {
    int32_t silk = 0xE9D7A6;     // captions, the resize grip, jewel labels
    int32_t pointer = 0xEBC868;  // knob pointer line
    std::string fontName = "HelveticaNeue-Medium";
    std::string boldFontName = "HelveticaNeue-Bold";
    int32_t tick = 0xE9D7A6;  // scale ticks and labels
    int32_t minorTicks = 3;   // between neighbouring scale positions on large knobs
};

// Main thread. The process-wide theme, created on first use.
Theme& theme();

// The `tick` colour, opaque.
draw::Color tickColor();

}  // namespace zur::ui
