// The small value readout the panel shows beside a control while it is turned or pointed at: the
// parameter's name and its value in the plug-in's own words and units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/au/AudioComponent.h"
#include "platform/au/AudioUnitProperties.h"
#include "platform/draw/Geometry.h"

namespace zur::ui {

// How the plug-in names a parameter and words its values, read once through the host calls.
struct ParameterWords {
    std::string name;
    AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
    std::vector<std::string> valueStrings;  // one per whole value from the minimum, for indexed parameters
    float minValue = 0;
    float maxValue = 0;

    // Main thread. Empty words (no name) when the unit cannot describe the parameter.
    static ParameterWords read(AudioComponentInstance au, uint32_t paramID);
    // "1.34 kHz", "-2.5 dB", "1/8D", "Limit".
    std::string valueText(float value) const;
};

// Where the readout for a control at `anchor` (faceplate units) goes on a faceplate of `faceplate`: above
// it, or below when there is no room above, kept inside the faceplate.
draw::Rect readoutRect(draw::Rect anchor, draw::Size faceplate, const std::string& name,
                       const std::string& value);
// Draws the readout into the current canvas, in faceplate units.
void drawReadout(draw::Rect rect, const std::string& name, const std::string& value);

}  // namespace zur::ui
