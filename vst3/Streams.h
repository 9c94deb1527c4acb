// A host's byte stream read to its end or written whole. Main thread.
#pragma once

#include <travesty/bstream.h>

#include <string>

namespace zur::vst3 {

// False on a read error or past `limit` bytes.
bool readAll(v3_bstream** stream, std::string& bytes, size_t limit);
bool writeAll(v3_bstream** stream, const std::string& bytes);

}  // namespace zur::vst3
