// Text by face name: fonts resolve through fontconfig (the bundle's faces and aliases included) and are
// measured and drawn with Pango.
#pragma once

#include <string>

#include "platform/draw/Geometry.h"

namespace zur::draw {

struct Font {
    std::string name;          // a face name such as "HelveticaNeue-Bold"
    double size = 12;          // in drawing units
    bool fallbackBold = false; // weight of the system font used when no face of that name exists
};

// Main thread. True when `name` resolves to an installed or registered face (directly or through an
// alias), false when text in it would be drawn in the system font.
bool hasFace(const std::string& name);

// Main thread. Extent of one line of `text` as laid out in `font` with `tracking` units added after every
// character: width and line height, the box that drawText's top-left corner places.
Size measureText(const std::string& text, const Font& font, double tracking);

}  // namespace zur::draw
