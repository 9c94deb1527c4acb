#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace vostral {

// The length a WAV or AIFF header states for its audio. libsndfile quietly trims that to what the file
// holds, so a file cut off in a copy or a crash would otherwise pass for a complete short one.
class DeclaredLength {
  public:
    // Frames the header of `path` claims; nothing for other containers, for a header that gives no
    // length (a stream written before its length was known) or one that cannot be read.
    static std::optional<size_t> framesOf(const std::string& path, int fileFormat);

  private:
    static std::optional<size_t> wavFrames(std::FILE* file);
    static std::optional<size_t> aiffFrames(std::FILE* file);
};

}  // namespace vostral
