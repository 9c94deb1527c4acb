/*
 * Keeps one shared theme, which callers change through the returned reference.
 */
#include "ui/Theme.h"

namespace zur::ui {

Theme& theme() {
    static Theme record;
    return record;
}

draw::Color tickColor() {
    return draw::Color::fromRGB(theme().tick, 1.0);
}

}  // namespace zur::ui
