// Text by face name: fonts resolve through fontconfig (the bundle's faces and aliases included) and are
// measured and drawn with Pango.
#pragma once

#include <string>

#include "platform/draw/Geometry.h"

namespace zur::draw {

struct Font {
    std::string name;           // a face name such as "HelveticaNeue-Bold"
    double size = 12;           // in drawing units
    bool fallbackBold = false;  // weight of the system font used when no face of that name exists
};

// Main thread. True when `name` resolves to an installed or registered face (directly or through an
// alias), false when text in it would be drawn in the system font.
bool hasFace(const std::string& name);

// Main thread. The family of the face text in `name` is drawn with (the system font's when the name is
// missing), to say which face stands for which name.
std::string faceFamily(const std::string& name);

// Main thread. Makes the faces (.otf, .ttf) of `folder` and its alias file fonts.conf, when there is one,
// available to this process. For hosts whose code does not live in the bundle that carries the fonts;
// false when the folder cannot be read.
bool addFontFolder(const std::string& folder);

// Main thread. Extent of one line of `text` as laid out in `font` with `tracking` units added after every
// character: width and line height, the box that drawText's top-left corner places.
Size measureText(const std::string& text, const Font& font, double tracking);

}  // namespace zur::draw
