/*
 * Converts text in both directions one character at a time, with a 32-bit code point as the middle
 * step. A broken sequence or an unpaired surrogate becomes U+FFFD and the conversion goes on after
 * it.
 */
#include "vst3/Utf16.h"

namespace zur::vst3 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One character from UTF-8 at `at`, which moves past it; a malformed byte reads as U+FFFD.
char32_t decodeUtf8(const unsigned char*& at) {
    const unsigned char lead = *at++;
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) return kReplacement;
    // Keeps the lead byte's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F, so c goes
    // 0x2, 0x82, 0x20AC.
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The terminating zero fails this test too, so a sequence cut short by the end of the text
        // is not read past. The byte that did not fit is left for the next call.
        if ((*at & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (*at++ & 0x3F);
    }
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void toUtf16(const char* text, int16_t* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    size_t n = 0;
    const auto* at = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*at) {
        const char32_t c = decodeUtf8(at);
        const size_t units = c >= 0x10000 ? 2 : 1;
        // Keeps one unit for the zero and never splits a pair: with capacity 4 and n at 2, a
        // single unit fits but a pair does not.
        if (n + units >= capacity) break;
        if (units == 2) {
            // U+1F600 leaves 0xF600 after the subtraction, which gives D83D and DE00.
            out[n++] = static_cast<int16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<int16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<int16_t>(c);
        }
    }
    out[n] = 0;
}

std::string fromUtf16(const int16_t* text, size_t capacity) {
    std::string out;
    if (text == nullptr) return out;
    for (size_t i = 0; i < capacity && text[i] != 0; ++i) {
        const auto unit = static_cast<uint16_t>(text[i]);
        char32_t c = unit;
        // A high surrogate in the array's last unit has nothing to pair with and falls through to
        // the replacement below.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < capacity) {
            const auto low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (unit >= 0xD800 && unit < 0xE000) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace zur::vst3
