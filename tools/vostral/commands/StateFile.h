#pragma once

#include <string>
#include <vector>

#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFRef.h"

namespace vostral {

using zur::CFRef;
using zur::toStdString;

// A saved state on disk: the unit's class-info dictionary as an XML property list, the form the
// platform's preset files take.
class StateFile {
  public:
    // One value of the parameter block: parameter ID and value.
    struct Entry {
        UInt32 id = 0;
        float value = 0.0f;
    };

    // Throws UserError when the file cannot be read or holds no dictionary.
    static CFRef<CFDictionaryRef> read(const std::string& path);
    static void write(const std::string& path, CFPropertyListRef state);

    // The readable parts of a state dictionary; missing entries come back empty.
    static std::string name(CFDictionaryRef state);
    // "type", "subtype", "manufacturer" as four-character codes ("" when missing).
    static std::string code(CFDictionaryRef state, const char* key);
    static bool integer(CFDictionaryRef state, const char* key, SInt32& value);
    // The entries of the "data" block, in stored order; empty when there is no block it recognises.
    static std::vector<Entry> entries(CFDictionaryRef state);
};

}  // namespace vostral
