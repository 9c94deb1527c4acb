// Restores class info from dictionaries built out of the fuzz bytes: the right keys and the right
// identity often enough to get past the checks, values of every property-list type, and "data" blocks
// that mostly carry the magic and whole or partial entries.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fuzz/FuzzHost.h"

namespace {

using fuzzing::kDescription;

// The first four stand in the order of classInfo's identity array, which pairs with them by index,
// and dictionary draws an index from 0 to 5, so reordering or extending the list means changing
// those places as well.
constexpr const char* kKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name"};
// Bounds the recursion between value and the containers: at depth 3 value draws from 0 to 7, which
// leaves out the array and the dictionary, so containers nest at most three deep.
constexpr int kMaxDepth = 3;
constexpr UInt8 kMagic[] = {0x5A, 0x55, 0x52, 0x70};

CFNumberRef number(SInt64 v) {
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
}

// A block is an optional magic, whole entries of eight bytes and a short tail: with the magic, two
// entries and three trailing bytes it is 4 + 16 + 3 = 23 bytes long.
CFDataRef parameterBlock(FuzzedDataProvider& in) {
    std::vector<UInt8> bytes;
    if (in.ConsumeBool()) bytes.assign(kMagic, kMagic + 4);
    const int entries = in.ConsumeIntegralInRange(0, 60);
    for (int k = 0; k < entries && in.remaining_bytes() > 0; ++k) {
        const UInt32 id =
            in.ConsumeBool() ? in.ConsumeIntegralInRange<UInt32>(0, 55) : in.ConsumeIntegral<UInt32>();
        const UInt32 bits = in.ConsumeIntegral<UInt32>();
        // Most significant byte first, whatever the machine's own order: id 258 goes in as 0, 0,
        // 1, 2.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<UInt8>(id >> shift));
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<UInt8>(bits >> shift));
    }
    // Seven at most, one short of an entry, so the tail can end the block inside an entry but does
    // not add a whole one.
    const size_t trailing = in.ConsumeIntegralInRange<size_t>(0, 7);
    for (size_t k = 0; k < trailing; ++k) bytes.push_back(in.ConsumeIntegral<UInt8>());
    return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
}

CFTypeRef value(FuzzedDataProvider& in, int depth);

CFTypeRef dictionary(FuzzedDataProvider& in, int depth) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    const int count = in.ConsumeIntegralInRange(0, 8);
    for (int k = 0; k < count && in.remaining_bytes() > 0; ++k) {
        // A random name can be invalid UTF-8, in which case the key comes back null and the pair
        // is dropped below; a repeated key replaces the earlier value.
        const std::string name =
            in.ConsumeBool() ? kKeys[in.ConsumeIntegralInRange(0, 5)] : in.ConsumeRandomLengthString(16);
        CFStringRef key = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
        CFTypeRef v = value(in, depth + 1);
        if (key && v) CFDictionarySetValue(dict, key, v);
        if (key) CFRelease(key);
        if (v) CFRelease(v);
    }
    return dict;
}

CFTypeRef value(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange(0, depth < kMaxDepth ? 9 : 7)) {
        case 0: {
            const SInt32 v = in.ConsumeIntegral<SInt32>();
            return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
        }
        case 1:
            return number(in.ConsumeIntegral<SInt64>());
        case 2: {
            const double v = in.ConsumeFloatingPoint<double>();
            return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
        }
        case 3: {
            const float v = in.ConsumeFloatingPoint<float>();
            return CFNumberCreate(nullptr, kCFNumberFloat32Type, &v);
        }
        case 4:
            return CFStringCreateWithCString(nullptr, in.ConsumeRandomLengthString(64).c_str(),
                                             kCFStringEncodingUTF8);
        case 5:
            return parameterBlock(in);
        case 6: {
            const std::vector<UInt8> bytes = in.ConsumeBytes<UInt8>(in.ConsumeIntegralInRange(0, 64));
            return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
        }
        case 7:
            // The two booleans are shared constants; the retain gives the caller a reference to
            // release, as it has for a created value.
            return CFRetain(in.ConsumeBool() ? kCFBooleanTrue : kCFBooleanFalse);
        case 8: {
            CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
            const int count = in.ConsumeIntegralInRange(0, 4);
            for (int k = 0; k < count; ++k)
                if (CFTypeRef item = value(in, depth + 1)) {
                    CFArrayAppendValue(array, item);
                    CFRelease(item);
                }
            return array;
        }
        default:
            // The depth goes on unchanged since dictionary adds the one for its own values,
            // whereas the array case adds it here.
            return dictionary(in, depth);
    }
}

// A dictionary that mostly passes the identity checks, so the block and the name are reached.
CFTypeRef classInfo(FuzzedDataProvider& in) {
    auto dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dictionary(in, 0)));
    const SInt64 identity[] = {0, kDescription.componentType, kDescription.componentSubType,
                               kDescription.componentManufacturer};
    // Each entry is set or left by its own draw; a set one overwrites what the random dictionary
    // held under that key, a skipped one leaves that value or the gap.
    for (int k = 0; k < 4; ++k) {
        if (!in.ConsumeBool()) continue;
        CFStringRef key = CFStringCreateWithCString(nullptr, kKeys[k], kCFStringEncodingUTF8);
        CFNumberRef v = number(identity[k]);
        CFDictionarySetValue(dict, key, v);
        CFRelease(key);
        CFRelease(v);
    }
    if (in.ConsumeBool()) {
        CFStringRef key = CFStringCreateWithCString(nullptr, "data", kCFStringEncodingUTF8);
        CFDataRef block = parameterBlock(in);
        CFDictionarySetValue(dict, key, block);
        CFRelease(key);
        CFRelease(block);
    }
    return dict;
}

OSStatus restore(AudioUnit unit, CFTypeRef state) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                sizeof state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzzing::FuzzUnit unit;
    const int shape = in.ConsumeIntegralInRange(0, 15);
    // Of sixteen shapes one is a null state, one any value at all, perhaps not even a dictionary,
    // and fourteen come from classInfo.
    CFTypeRef state = shape == 0 ? nullptr : shape == 1 ? value(in, 0) : classInfo(in);
    const OSStatus status = restore(unit, state);
    // Checked before the status is looked at, because a refused state must leave the parameters in
    // range as well.
    fuzzing::requireParametersInRange(unit);

    // What was restored saves and restores to itself.
    if (status == noErr) {
        CFPropertyListRef saved = nullptr;
        UInt32 bytes = sizeof saved;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved,
                                 &bytes) != noErr)
            std::abort();
        // A fresh unit, so that agreement below comes from the saved state and not from leftovers
        // of the first restore.
        fuzzing::FuzzUnit other;
        if (restore(other, saved) != noErr) std::abort();
        for (AudioUnitParameterID id = 0; id < Vostral::kProcessedParams; ++id) {
            float a = 0.0f, b = 0.0f;
            AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &a);
            AudioUnitGetParameter(other, id, kAudioUnitScope_Global, 0, &b);
            // Exact equality is meant: the saved state has to carry each value unrounded, and a
            // NaN, unequal to itself, aborts too.
            if (a != b) std::abort();
        }
        CFRelease(saved);
    }
    if (state) CFRelease(state);
    return 0;
}
