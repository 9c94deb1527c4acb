// Reads the fuzz bytes as a state file (XML or binary property list), restores what it holds as class
// info, and writes the restored state back out in both formats.
#include "fuzz/FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef file = CFDataCreate(nullptr, data, static_cast<CFIndex>(size));
    CFPropertyListFormat format = 0;
    CFPropertyListRef state =
        CFPropertyListCreateWithData(nullptr, file, kCFPropertyListImmutable, &format, nullptr);
    CFRelease(file);
    if (!state) return 0;

    fuzzing::FuzzUnit unit;
    const OSStatus status = AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                                 0, &state, sizeof state);
    CFRelease(state);
    fuzzing::requireParametersInRange(unit);
    if (status != noErr) return 0;

    CFPropertyListRef saved = nullptr;
    UInt32 bytes = sizeof saved;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &bytes) !=
        noErr)
        std::abort();
    for (CFPropertyListFormat out : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
        CFDataRef written = CFPropertyListCreateData(nullptr, saved, out, 0, nullptr);
        if (!written) std::abort();  // our own state always writes
        CFRelease(written);
    }
    CFRelease(saved);
    return 0;
}
