// The state every format adapter saves and restores: the component's class info as an XML property
// list, the bytes of a preset file, so a state moves between the component, CLAP and VST3 hosts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/MacTypes.h"

class Vostral;

namespace zur::formats {

// A state larger than this is not one this plug-in wrote; readers stop short of it.
inline constexpr size_t kMaxStateBytes = 4u << 20;

// Main thread. The unit's state in `bytes`; false when it could not be written.
bool writeState(const Vostral& unit, std::string& bytes);

// Main thread. The bytes a save wrote, or a preset file's: the component's rules decide what it accepts,
// and bytes it refuses change nothing.
OSStatus readState(Vostral& unit, std::string_view bytes);

}  // namespace zur::formats
