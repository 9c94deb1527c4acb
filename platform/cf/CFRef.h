/*
 * Gives a Core Foundation reference a move-only owner that releases it on destruction, and
 * converts strings to std::string. Construction takes over the caller's reference without
 * retaining it, so a borrowed one needs a CFRetain first.
 */
#pragma once

#include <string>

#include "platform/cf/CoreFoundation.h"

namespace zur {

// Owns one Core Foundation reference (the create-and-copy rule: whatever we were handed, we release).
template <class Ref>
class CFRef {
  public:
    CFRef() = default;
    explicit CFRef(Ref ref) : ref_(ref) {}
    ~CFRef() { reset(); }
    CFRef(CFRef&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
    CFRef& operator=(CFRef&& other) noexcept {
        // Without this test a self-move would release the reference and end up null.
        if (this != &other) {
            reset();
            ref_ = other.ref_;
            other.ref_ = nullptr;
        }
        return *this;
    }
    CFRef(const CFRef&) = delete;
    CFRef& operator=(const CFRef&) = delete;

    // The result stays owned here and must not be released by the caller.
    Ref get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    void reset() {
        if (ref_) CFRelease(ref_);
        ref_ = nullptr;
    }

  private:
    Ref ref_ = nullptr;
};

// The text of a string, empty for none.
inline std::string toStdString(CFStringRef s) {
    if (s == nullptr) return {};
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string text(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(s, text.data(), size, kCFStringEncodingUTF8)) return {};
    // Trims the worst-case buffer to the text before the terminator.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

}  // namespace zur
