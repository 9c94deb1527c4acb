/*
 * Carries the unit's class info to and from XML property-list bytes through CoreFoundation. Each
 * object created or copied here is released on every path, failures included, once its contents
 * have been used.
 */
#include "formats/StateBytes.h"

#include "platform/cf/CFPropertyList.h"
#include "plugin/Vostral.h"

namespace zur::formats {

bool writeState(const Vostral& unit, std::string& bytes) {
    CFMutableDictionaryRef info = unit.copyClassInfo();
    if (info == nullptr) return false;
    CFDataRef xml = CFPropertyListCreateData(nullptr, info, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(info);
    if (xml == nullptr) return false;
    // The string takes its own copy before the release below, because the byte pointer is valid
    // only while the CFData lives.
    bytes.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)),
                 static_cast<size_t>(CFDataGetLength(xml)));
    CFRelease(xml);
    return true;
}

OSStatus readState(Vostral& unit, std::string_view bytes) {
    // The size check comes first, so oversized input is refused before it is copied or parsed.
    if (bytes.size() > kMaxStateBytes) return kAudioUnitErr_InvalidPropertyValue;
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    if (data == nullptr) return kAudioUnitErr_InvalidPropertyValue;
    CFPropertyListRef state =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (state == nullptr) return kAudioUnitErr_InvalidPropertyValue;
    const OSStatus status = unit.restoreClassInfo(state);
    CFRelease(state);
    return status;
}

}  // namespace zur::formats
