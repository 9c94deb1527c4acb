#pragma once

#include <optional>
#include <string>

#include "ui/Readout.h"

namespace zur::ui {

// Reads what a person types for a parameter: one of its value names ("1/8D", "limit"), or a number with
// or without its unit and with the prefixes people use ("1.2k" and "1.2 kHz" for 1200 Hz, "-3dB",
// "250 ms", "0.25 s" for a time in milliseconds). A number outside the range is taken as the nearest end;
// a parameter with value names takes whole steps.
class ValueEntry {
  public:
    // The value `text` asks for; none, with the sentence that says why in `why`, when it names no value.
    static std::optional<float> parse(const std::string& text, const ParameterWords& words, std::string& why);
};

}  // namespace zur::ui
