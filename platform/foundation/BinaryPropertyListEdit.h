#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/PropertyValue.h"

namespace zur::foundation {

// Changes keys of a binary property list's root dictionary and writes every other object exactly as it
// was stored: integers of any width (16-byte ones included), reals at their own width, dates, data and
// UIDs, and objects shared between several places stay shared. Only the root and the new values are
// encoded afresh. The input is assumed to have passed PropertyListDepth's bounds.
class BinaryPropertyListEdit {
  public:
    // Each key maps to its new value, or to nothing to remove it.
    using Changes = std::map<std::string, std::optional<PropertyValue>>;

    // The bytes of `original` ("bplist00" with a dictionary at the root; empty for a new file) with the
    // changes made; nothing when `original` cannot be followed.
    static std::optional<std::string> apply(const std::string& original, const Changes& changes);
};

}  // namespace zur::foundation
