#pragma once

#include <memory>

#include "platform/au/AudioComponent.h"
#include "ui/PanelController.h"

namespace zur::ui {

// Main thread. Builds this plug-in's editor for one instance: theme, size, painters, knobs, state
// controls, faceplate regions and the watched meters.
std::unique_ptr<PanelController> buildVostralPanel(AudioComponentInstance au);

}  // namespace zur::ui
