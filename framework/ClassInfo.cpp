/*
 * Turns parameter values into a property-list dictionary and back. Writing stores the component's
 * identity as numbers, then packs the values into one byte block whose words are big-endian
 * whatever the processor. Reading goes the other way in a fixed order: identity first, then the
 * block, then the name, so a dictionary from another component is refused before the callback
 * runs. Core Foundation objects made on the way are held in CFOwned, so a failed creation throws
 * and releases the earlier ones. Ranges and unknown IDs are not checked here; that is left to the
 * callback.
 */
#include "framework/ClassInfo.h"

#include <cstring>

#include "framework/CFOwned.h"

namespace zur {

namespace {

constexpr UInt32 kBlockMagic = 0x5A555270;  // "ZURp"
constexpr CFIndex kEntrySize = 8;
// The magic and one entry, 12 bytes. A block written from an empty entry list is 4 bytes long, so
// the readers treat it as holding nothing.
constexpr CFIndex kMinimumBlock = 4 + kEntrySize;

// Shifting gives the same bytes on any processor: 0x5A555270 is written as 5A 55 52 70.
void putBigEndian(UInt8* out, UInt32 v) {
    out[0] = static_cast<UInt8>(v >> 24);
    out[1] = static_cast<UInt8>(v >> 16);
    out[2] = static_cast<UInt8>(v >> 8);
    out[3] = static_cast<UInt8>(v);
}

UInt32 getBigEndian(const UInt8* in) {
    // Each byte is widened to UInt32 before the shift; as a promoted signed int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return (UInt32{in[0]} << 24) | (UInt32{in[1]} << 16) | (UInt32{in[2]} << 8) | UInt32{in[3]};
}

UInt32 floatBits(float v) {
    UInt32 bits;
    // Copying the bytes keeps the exact bit pattern without breaking aliasing rules: 1.0f gives
    // 0x3F800000.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float bitsFloat(UInt32 bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool isFiniteBits(UInt32 bits) {
    // The mask drops the sign; what remains is infinity or NaN from 0x7F800000 up, where the
    // exponent bits are all ones. Negative infinity, 0xFF800000, masks to exactly that and fails,
    // while the largest finite value, 0x7F7FFFFF, passes.
    return (bits & 0x7FFFFFFFu) < 0x7F800000u;
}

CFOwned<CFStringRef> makeKey(const char* key) {
    return CFOwned<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8));
}

void setValue(CFMutableDictionaryRef dict, const char* key, CFTypeRef value) {
    // The temporary key lives until the call returns. The dictionary retains both key and value,
    // so the caller still owns, and must release, its own reference to the value.
    CFDictionarySetValue(dict, makeKey(key).get(), value);
}

void setInt(CFMutableDictionaryRef dict, const char* key, SInt32 value) {
    const CFOwned<CFNumberRef> n(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
    setValue(dict, key, n.get());
}

const void* lookUp(CFDictionaryRef dict, const char* key) {
    // The result is borrowed from the dictionary, null when the key is absent, and of unchecked
    // type: callers test its type ID before casting.
    return CFDictionaryGetValue(dict, makeKey(key).get());
}

// True when `key` holds a number that converts exactly to a 32-bit signed integer.
bool readInt(CFDictionaryRef dict, const char* key, SInt32& out) {
    const void* value = lookUp(dict, key);
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return false;
    return CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &out);
}

bool hasIdentity(CFDictionaryRef dict, const AudioComponentDescription& component) {
    SInt32 version, type, subtype, manufacturer;
    // A missing version is refused just like a non-zero one.
    if (!readInt(dict, "version", version) || version != 0) return false;
    if (!readInt(dict, "type", type) || !readInt(dict, "subtype", subtype) ||
        !readInt(dict, "manufacturer", manufacturer))
        return false;
    // The codes are stored as signed numbers, so one with its top bit set is negative in the
    // dictionary; casting back to unsigned restores the original bits for the comparison.
    return static_cast<UInt32>(type) == component.componentType &&
           static_cast<UInt32>(subtype) == component.componentSubType &&
           static_cast<UInt32>(manufacturer) == component.componentManufacturer;
}

}  // namespace

CFMutableDictionaryRef ClassInfo::create(const AudioComponentDescription& component, CFStringRef name,
                                         const std::vector<Entry>& entries) {
    CFOwned<CFMutableDictionaryRef> owned(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFMutableDictionaryRef dict = owned.get();
    setInt(dict, "version", 0);
    setInt(dict, "type", static_cast<SInt32>(component.componentType));
    setInt(dict, "subtype", static_cast<SInt32>(component.componentSubType));
    setInt(dict, "manufacturer", static_cast<SInt32>(component.componentManufacturer));

    const CFOwned<CFMutableDataRef> ownedBlock(CFDataCreateMutable(kCFAllocatorDefault, 0));
    CFMutableDataRef block = ownedBlock.get();
    UInt8 word[4];
    putBigEndian(word, kBlockMagic);
    CFDataAppendBytes(block, word, 4);
    for (const auto& [id, value] : entries) {
        UInt8 entry[kEntrySize];
        putBigEndian(entry, id);
        putBigEndian(entry + 4, floatBits(value));
        CFDataAppendBytes(block, entry, kEntrySize);
    }
    setValue(dict, "data", block);
    // A null name leaves the key out altogether, which read() reports as a null name.
    if (name) setValue(dict, "name", name);
    return owned.release();
}

bool ClassInfo::read(CFPropertyListRef state, const AudioComponentDescription& component,
                     const std::function<void(UInt32, float)>& entry, CFStringRef* name) {
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID()) return false;
    const auto dict = static_cast<CFDictionaryRef>(state);
    if (!hasIdentity(dict, component)) return false;

    const void* data = lookUp(dict, "data");
    // A missing or mistyped block does not fail the read: the identity has been accepted, so the
    // result is still true, with no entries reported.
    if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
        const auto block = static_cast<CFDataRef>(data);
        const CFIndex length = CFDataGetLength(block);
        const UInt8* bytes = CFDataGetBytePtr(block);
        if (length >= kMinimumBlock && getBigEndian(bytes) == kBlockMagic) {
            // Runs over whole entries only. With 23 bytes, entries start at 4 and 12; one at 20
            // would need 28 bytes, so the last 3 are ignored. An ID that appears twice is reported
            // twice, in order.
            for (CFIndex at = 4; at + kEntrySize <= length; at += kEntrySize) {
                const UInt32 bits = getBigEndian(bytes + at + 4);
                if (isFiniteBits(bits)) entry(getBigEndian(bytes + at), bitsFloat(bits));
            }
        }
    }
    if (name) {
        // The name handed back belongs to the dictionary, so a caller that keeps it beyond the
        // dictionary's life must retain it.
        const void* stored = lookUp(dict, "name");
        *name =
            stored && CFGetTypeID(stored) == CFStringGetTypeID() ? static_cast<CFStringRef>(stored) : nullptr;
    }
    return true;
}

bool ClassInfo::isParameterBlock(const UInt8* bytes, size_t length) {
    const auto size = static_cast<CFIndex>(length);
    // Stricter than read(), which tolerates trailing bytes: a length of 20 passes as two entries,
    // but 23 leaves a remainder of 3 and is refused. The null and size tests come first because
    // getBigEndian() reads four bytes unconditionally.
    return bytes != nullptr && size >= kMinimumBlock && (size - 4) % kEntrySize == 0 &&
           getBigEndian(bytes) == kBlockMagic;
}

}  // namespace zur
