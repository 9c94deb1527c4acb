// VST3 strings are UTF-16 in fixed arrays; the plug-in's are UTF-8. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zur::vst3 {

// `text` into `out` (`capacity` code units with the terminating zero), cut at a whole character.
void toUtf16(const char* text, int16_t* out, size_t capacity);

// Up to `capacity` code units of `text`, or to its zero; unpaired surrogates become U+FFFD.
std::string fromUtf16(const int16_t* text, size_t capacity);

}  // namespace zur::vst3
