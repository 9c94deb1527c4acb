#pragma once

#include <string>

namespace zur::lv2 {

// The LV2 symbol of a parameter name: lower case, every run of other characters one underscore, an
// underscore in front when the name starts with a digit ("DE-ESS AMOUNT" -> "de_ess_amount",
// "3-TUBE SAT" -> "_3_tube_sat"). Saved sessions and presets refer to ports by these symbols, so the
// rule must never change.
std::string portSymbol(const char* name);

}  // namespace zur::lv2
