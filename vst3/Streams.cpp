/*
 * Moves whole byte strings through a host's stream by looping, since one call may handle fewer
 * bytes than it was asked to.
 */
#include "vst3/Streams.h"

#include <algorithm>
#include <limits>

namespace zur::vst3 {

namespace {

constexpr int32_t kChunk = 4096;

}  // namespace

bool readAll(v3_bstream** stream, std::string& bytes, size_t limit) {
    if (stream == nullptr || *stream == nullptr) return false;
    char chunk[kChunk];
    for (;;) {
        int32_t n = 0;
        if (v3_cpp_obj(stream)->read(stream, chunk, kChunk, &n) != V3_OK || n < 0) return false;
        // An OK result with no bytes marks the end.
        if (n == 0) return true;
        bytes.append(chunk, static_cast<size_t>(std::min(n, kChunk)));
        // Bytes already in the string count too; exactly `limit` is accepted.
        if (bytes.size() > limit) return false;
    }
}

bool writeAll(v3_bstream** stream, const std::string& bytes) {
    if (stream == nullptr || *stream == nullptr) return false;
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(left, std::numeric_limits<int32_t>::max()));
        int32_t n = 0;
        // Accepting nothing is a failure, or the loop would not end.
        if (v3_cpp_obj(stream)->write(stream, const_cast<char*>(at), piece, &n) != V3_OK || n <= 0)
            return false;
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zur::vst3
