#pragma once

#include <string>

#include "ui/Layers.h"

namespace zur::ui {

class PanelController;

// The face painter: module LEDs, bar meters, VU and glare, tube light, POWER jewel, buttons and the
// preset name, from the controller's cached values, its `live` flag and the unit's present preset.
void drawFace(PanelController& controller);
// drawFace's steps in its order, for a frame that keeps what does not move. The steps refer to the
// controller and the faceplate tables; they live no longer than either.
void faceLayers(PanelController& controller, Layers& out);

// The preset display's text: upper case with " - " widened to "  -  ", or an em dash without a name.
std::string presetDisplayText(const std::string* name);

}  // namespace zur::ui
