// The Pango side of text, shared by measureText and the Cairo canvas so that a measured box and a drawn
// line always agree. Not part of the drawing interface: painters go through Text.h and Canvas.h.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

#include "platform/draw/Text.h"

namespace zur::draw {

// A laid-out line and its box (width with the trailing tracking, line height).
struct Line {
    PangoLayout* layout = nullptr;
    Size size;
};

}  // namespace zur::draw

namespace zur::draw::pango {

// A layout of one line of `text` in `font` with `tracking` after every character, for `cr` (its
// transformation included). The caller unrefs it.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font, double tracking);

// The line laid out once and kept (with its measured box) until the font set changes; main thread. The
// layout stays owned by the cache.
const Line& line(const std::string& text, const Font& font, double tracking);

// How far the first glyph sits right of the layout's origin beyond where the layout places it: none, as
// Pango puts letter spacing only between letters and the first glyph at the origin.
double leadingSpacing(double tracking);

}  // namespace zur::draw::pango
