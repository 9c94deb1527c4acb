// The saved state a component hands out as its class info, in the one form every reader and writer of it
// shares: a dictionary of "version" (0), "type", "subtype", "manufacturer" (the registration codes),
// "name" (the present preset's) and "data", the parameter block: "ZURp", then (ID, value) pairs of
// big-endian 32-bit words.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/au/ComponentRecords.h"
#include "platform/cf/CFPropertyList.h"

namespace zur {

class ClassInfo {
  public:
    using Entry = std::pair<UInt32, float>;

    // A new dictionary with the identity of `component`, `name` (null: none) and a block of `entries`.
    // Throws std::bad_alloc when memory runs out.
    static CFMutableDictionaryRef create(const AudioComponentDescription& component, CFStringRef name,
                                         const std::vector<Entry>& entries);

    // False, with nothing called, unless `state` is a dictionary of version 0 with the identity of
    // `component`. Then calls `entry` for each entry of its block with a finite value, in stored order
    // (a block it does not recognise holds none), and hands back the stored name (not retained; null
    // when there is none).
    static bool read(CFPropertyListRef state, const AudioComponentDescription& component,
                     const std::function<void(UInt32 id, float value)>& entry, CFStringRef* name = nullptr);

    // The bytes of a block this form writes: the magic and at least one whole entry.
    static bool isParameterBlock(const UInt8* bytes, size_t length);
};

}  // namespace zur
