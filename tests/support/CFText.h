#pragma once

#include <string>

#include "platform/cf/CoreFoundation.h"

namespace testing_support {

// A string's text, or "" for none (or for one too long to matter to a test).
inline std::string cfString(CFStringRef s) {
    char text[256] = {};
    return s && CFStringGetCString(s, text, sizeof text, kCFStringEncodingUTF8) ? text : "";
}

}  // namespace testing_support
