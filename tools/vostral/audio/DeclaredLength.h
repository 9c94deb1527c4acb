#pragma once

#include <cstddef>
#include <optional>

namespace vostral {

// The length a WAV or AIFF header states for its audio. libsndfile quietly trims that to what the file
// holds, so a file cut off in a copy or a crash would otherwise pass for a complete short one.
class DeclaredLength {
  public:
    // Frames the header of the file open on `fd` claims, read without moving its offset; nothing for
    // other containers, for a header that gives no length (a stream written before its length was
    // known) or one that cannot be read.
    static std::optional<size_t> framesOf(int fd, int fileFormat);

  private:
    class Cursor;
    static std::optional<size_t> wavFrames(Cursor& file);
    static std::optional<size_t> aiffFrames(Cursor& file);
};

}  // namespace vostral
