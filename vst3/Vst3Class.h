// What the module's factory says of its one class, and what moduleinfo.json repeats of it.
#pragma once

#include <travesty/base.h>

#include "VostralVersion.h"

namespace zur::vst3 {

// The component, its processor and its controller are one object under this class ID.
inline constexpr v3_tuid kClassId = V3_ID(0x5A75724E, 0x566F7374, 0x7261C0DE, 0x53747270);
inline constexpr const char* kClassName = "Vostral";
inline constexpr const char* kVendor = "Zurano";
inline constexpr const char* kVersion = VOSTRAL_VERSION_STRING;
inline constexpr const char* kCategory = "Audio Module Class";
inline constexpr const char* kSubCategories = "Fx|Dynamics|EQ";
inline constexpr const char* kSdkVersion = "VST 3.7.7";
inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
// PFactoryInfo's kUnicode: the class names come as UTF-16 as well.
inline constexpr int32_t kFactoryUnicode = 1 << 4;

}  // namespace zur::vst3
