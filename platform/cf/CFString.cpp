/*
 * Implements immutable strings that hold their text as UTF-8, whatever encoding it came in.
 * Creation converts and validates the bytes first and allocates an object only on success; reading
 * converts back, or lends the stored bytes when they already fit the requested encoding. Constant
 * strings take another path: they are interned in a process-wide table behind a mutex and are
 * immortal.
 */
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/cf/CFRuntime.h"

namespace zur::cf {
namespace {

class String final : public Object {
  public:
    String(std::string text, bool isImmortal) : Object(kStringTypeID, isImmortal), utf8(std::move(text)) {}
    bool equals(const Object& other) const override { return utf8 == static_cast<const String&>(other).utf8; }
    CFHashCode hash() const override { return hashBytes(utf8.data(), utf8.size()); }

    // Const, so pointers lent by CFStringGetCStringPtr stay valid until the string is destroyed.
    const std::string utf8;
};

String& string(CFTypeRef ref, const char* caller) {
    return checked<String>(ref, kStringTypeID, caller);
}

// Length of the UTF-8 sequence led by byte b, or 0 when b cannot lead one.
int sequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms, so
    // they fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Decodes the code point at p (the sequence is known to be valid).
char32_t decode(const unsigned char* p, int n) {
    if (n == 1) return p[0];
    // The mask strips the length bits from the lead byte, and each later byte adds six bits. For
    // C3 A9, n is 2 and the mask is 0x1F: 3 shifted left by six, combined with 0x29, gives 0xE9.
    char32_t c = p[0] & (0x7F >> n);
    for (int i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char* p, size_t size) {
    for (size_t i = 0; i < size;) {
        const int n = sequenceLength(p[i]);
        // This runs before the continuation bytes are read, so a sequence cut off at the end is
        // refused without reading past it.
        if (n == 0 || i + size_t(n) > size) return false;
        for (int k = 1; k < n; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        const char32_t c = decode(p + i, n);
        // Indexed by sequence length. E0 80 80 decodes to 0, below the 0x800 that three bytes
        // require, so it is refused as overlong.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += size_t(n);
    }
    return true;
}

// Writes at most two bytes, which covers code points up to 0x7FF; the caller passes single Latin-1
// bytes, at most 0xFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
}

// Turns bytes in the given encoding into UTF-8; false when they are not valid in it.
bool toUtf8(const unsigned char* p, size_t size, CFStringEncoding encoding, std::string& out) {
    switch (encoding) {
        case kCFStringEncodingUTF8:
            if (!validUtf8(p, size)) return false;
            out.assign(reinterpret_cast<const char*>(p), size);
            return true;
        case kCFStringEncodingASCII:
            for (size_t i = 0; i < size; ++i)
                if (p[i] >= 0x80) return false;
            out.assign(reinterpret_cast<const char*>(p), size);
            return true;
        case kCFStringEncodingISOLatin1:
            // Each Latin-1 byte equals its code point, so no input is refused. This appends, so
            // out must start empty.
            for (size_t i = 0; i < size; ++i) appendUtf8(out, p[i]);
            return true;
        default:
            return false;
    }
}

// Converts our UTF-8 into the encoding; false when a character has no place in it.
bool fromUtf8(const std::string& utf8, CFStringEncoding encoding, std::string& out) {
    if (encoding == kCFStringEncodingUTF8) {
        out = utf8;
        return true;
    }
    if (encoding != kCFStringEncodingASCII && encoding != kCFStringEncodingISOLatin1) return false;
    // Both encodings use the code point as the byte value, so a range check decides: U+00E9
    // becomes the byte E9 in Latin-1 and fails in ASCII.
    const char32_t highest = encoding == kCFStringEncodingASCII ? 0x7F : 0xFF;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        const int n = sequenceLength(p[i]);
        const char32_t c = decode(p + i, n);
        if (c > highest) return false;
        out += char(c);
        i += size_t(n);
    }
    return true;
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

CFStringRef create(const unsigned char* bytes, size_t size, CFStringEncoding encoding) {
    std::string utf8;
    if (!toUtf8(bytes, size, encoding, utf8)) return nullptr;
    return handOut<CFStringRef>(new String(std::move(utf8), false));
}

}  // namespace
}  // namespace zur::cf

using namespace zur::cf;

CFTypeID CFStringGetTypeID(void) {
    return kStringTypeID;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (cStr == nullptr) fail("CFStringCreateWithCString", "NULL C string");
    return create(reinterpret_cast<const unsigned char*>(cStr), std::strlen(cStr), encoding);
}

// A null pointer is accepted only with a zero count. The last argument is ignored, so a leading
// UTF-8 byte order mark stays in the text.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0)) fail("CFStringCreateWithBytes", "bad byte range");
    return create(bytes, size_t(numBytes), encoding);
}

// Makes a separate, counted object even from an immortal constant, and the caller must release it.
CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
    const String& s = string(str, "CFStringCreateCopy");
    return handOut<CFStringRef>(new String(s.utf8, false));
}

CFIndex CFStringGetLength(CFStringRef str) {
    const std::string& utf8 = string(str, "CFStringGetLength").utf8;
    CFIndex units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++units;  // one per code point ...
        if (c >= 0xF0) ++units;           // ... and a second for those outside the basic plane
    }
    return units;
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    const String& s = string(str, "CFStringGetCString");
    std::string out;
    // The size test uses >= because the terminating zero needs room too: two bytes of text need a
    // buffer of three. On failure the buffer is left untouched.
    if (buffer == nullptr || !fromUtf8(s.utf8, encoding, out) || CFIndex(out.size()) >= bufferSize)
        return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding) {
    const String& s = string(str, "CFStringGetCStringPtr");
    if (encoding == kCFStringEncodingUTF8) return s.utf8.c_str();
    // Only ASCII text has the same bytes in UTF-8 and in Latin-1, so the stored bytes can be lent
    // for either encoding.
    if ((encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingISOLatin1) && isAscii(s.utf8))
        return s.utf8.c_str();
    return nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units. The terminating zero is not included, so a buffer for CFStringGetCString needs one
    // more byte.
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

CFStringRef __CFStringMakeConstantString(const char* cStr) {
    if (cStr == nullptr) fail("CFSTR", "NULL C string");
    static std::mutex lock;
    static auto* interned = new std::unordered_map<std::string, String*>;  // lives as long as the process
    std::lock_guard<std::mutex> hold(lock);
    // The lookup inserts a null entry for new text, filled on the next line. If that allocation
    // throws, the null stays and a later call tries again. Equal text gives the same object.
    String*& entry = (*interned)[cStr];
    if (entry == nullptr) entry = new String(cStr, true);
    return handOut<CFStringRef>(entry);
}
