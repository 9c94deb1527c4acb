#pragma once

#include <optional>
#include <vector>

namespace vostral {

// The header of a WAV file written where nothing can seek back to fill in its lengths (a pipe, a
// terminal's standard output, a device): the RIFF and data sizes are 0xFFFFFFFF, which readers take
// as "up to the end of the stream". The samples follow as little-endian raw data.
class WavStreamHeader {
  public:
    // The header for `subtype` (a libsndfile sample format); nothing for an encoding a streamed WAV
    // does not carry (only plain integer and floating-point samples).
    static std::optional<std::vector<unsigned char>> bytes(int subtype, unsigned channels, int sampleRate);
};

}  // namespace vostral
