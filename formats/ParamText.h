// A parameter's value as text, both ways, the same in every plug-in format and in the editor's readout
// and edit field: the word of an indexed parameter from the plug-in's value-string table, else the number
// and its unit ("1.34 kHz", "-2.5 dB"). Main thread (it allocates).
#pragma once

#include <cstddef>

#include "framework/ParamDef.h"

namespace zur::formats {

// Indexed and on/off parameters take whole steps only.
bool isStepped(const ParamDef& def);

// The unit's symbol ("dB", "Hz", "%", "ms", "s"), empty for a plain number or an index.
const char* unitSymbol(AudioUnitParameterUnit unit);

// False when an indexed value has no word or the buffer is empty.
bool valueToText(const ParamDef& def, double value, char* text, size_t size);

// What a person types in the editor's edit field ("limit", "1.2k", "-3dB", "250 ms"), clamped to the
// range; false for anything else.
bool textToValue(const ParamDef& def, const char* text, double& value);

}  // namespace zur::formats
