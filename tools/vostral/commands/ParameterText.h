#pragma once

#include <string>

#include "platform/au/AudioToolbox.h"

namespace vostral {

// How parameter values read on a terminal.
class ParameterText {
  public:
    // "dB", "Hz", "%", "s", "ms"; "" for generic and indexed values.
    static std::string unitSymbol(AudioUnitParameterUnit unit);
    // "generic", "indexed", "dB", ...: what `vostral params` prints in its unit column.
    static std::string unitName(AudioUnitParameterUnit unit);
    // Shortest form that reads back as the same float: 0.3, 1.83, 12000.
    static std::string number(float value);
    // A value with its unit: "-12 dB", "100 %", "3".
    static std::string withUnit(float value, AudioUnitParameterUnit unit);
};

}  // namespace vostral
