/*
 * Reads and writes saved states as property lists and picks out their fields. read() returns a
 * dictionary or throws. The accessors then check each value's type before casting it, since a file
 * can hold anything under a key, and report a missing or mistyped entry as empty or false.
 */
#include "commands/StateFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "UserError.h"
#include "audio/AtomicOutput.h"

namespace vostral {

namespace {

// The parameter block: "ZURp", then (ID, value) pairs of big-endian 32-bit words.
constexpr UInt8 kMagic[4] = {'Z', 'U', 'R', 'p'};
constexpr CFIndex kEntrySize = 8;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 00 00 01 02
// gives 258.
UInt32 bigEndian(const UInt8* p) {
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

// The result is borrowed from the dictionary: callers must not release it or use it after the
// dictionary is gone.
const void* lookUp(CFDictionaryRef state, const char* key) {
    CFRef<CFStringRef> k(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
    return CFDictionaryGetValue(state, k.get());
}

}  // namespace

CFRef<CFDictionaryRef> StateFile::read(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw UserError("Cannot read the state file " + path + ": " + std::strerror(errno) + ".");
    std::ifstream in(path, std::ios::binary);
    // A directory may open as a stream without an error, so its mode is checked too.
    if (!in || S_ISDIR(st.st_mode)) throw UserError("Cannot read the state file " + path + ".");
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                       static_cast<CFIndex>(bytes.size())));
    CFRef<CFPropertyListRef> plist(
        CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID())
        throw UserError("The state file " + path + " is not a property list holding a saved state.");
    // Both CFRefs release the same object when they end, so the second needs a reference of its
    // own.
    CFRetain(plist.get());
    return CFRef<CFDictionaryRef>(static_cast<CFDictionaryRef>(plist.get()));
}

void StateFile::write(const std::string& path, CFPropertyListRef state) {
    AtomicOutput output(path);
    CFRef<CFDataRef> xml(CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!xml) throw UserError("The strip's state cannot be written as a property list.");
    output.write(CFDataGetBytePtr(xml.get()), static_cast<size_t>(CFDataGetLength(xml.get())));
    // Reached only once the list has been converted and written; an exception before this leaves
    // the output uncommitted.
    output.commit();
}

std::string StateFile::name(CFDictionaryRef state) {
    const void* v = lookUp(state, "name");
    if (v == nullptr || CFGetTypeID(v) != CFStringGetTypeID()) return {};
    return toStdString(static_cast<CFStringRef>(v));
}

bool StateFile::integer(CFDictionaryRef state, const char* key, SInt32& value) {
    const void* v = lookUp(state, key);
    // CFNumberGetValue also returns false when the number does not fit 32 bits without loss.
    return v != nullptr && CFGetTypeID(v) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &value);
}

std::string StateFile::code(CFDictionaryRef state, const char* key) {
    SInt32 v = 0;
    if (!integer(state, key, v)) return {};
    const auto u = static_cast<UInt32>(v);
    std::string text;
    // Most significant byte first: 0x61756678 reads "aufx". Unprintable bytes become '?', so the
    // text has four characters and no control codes.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = static_cast<char>((u >> shift) & 0xFF);
        text += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    }
    return text;
}

std::vector<StateFile::Entry> StateFile::entries(CFDictionaryRef state) {
    const void* v = lookUp(state, "data");
    if (v == nullptr || CFGetTypeID(v) != CFDataGetTypeID()) return {};
    const auto data = static_cast<CFDataRef>(v);
    const CFIndex length = CFDataGetLength(data);
    const UInt8* bytes = CFDataGetBytePtr(data);
    // The length test comes first, so memcmp stays within the block.
    if (length < 4 + kEntrySize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return {};
    std::vector<Entry> result;
    // A remainder too short for an entry is ignored: 22 bytes give entries at 4 and 12, and the
    // last two bytes are dropped.
    for (CFIndex at = 4; at + kEntrySize <= length; at += kEntrySize) {
        Entry e;
        e.id = bigEndian(bytes + at);
        const UInt32 bits = bigEndian(bytes + at + 4);
        // Copies the bit pattern instead of converting the integer: 0x3F800000 becomes 1.0.
        std::memcpy(&e.value, &bits, sizeof bits);
        result.push_back(e);
    }
    return result;
}

}  // namespace vostral
