// Replacing a small file so that readers only ever see the old or the new version whole.
#pragma once

#include <filesystem>
#include <string>

#include "platform/MacTypes.h"

namespace zur {

// Writes `bytes` to a file beside `file`, flushes it to disk and renames it over `file`, which then has
// the permissions `mode`; on failure the temporary file is removed, `file` is as it was and errno tells
// why.
ZUR_EXPORT bool replaceFile(const std::filesystem::path& file, const std::string& bytes,
                            unsigned mode = 0600);

// The absolute folder an environment variable names; empty when it is unset, empty or relative (the XDG
// rule: a relative path is ignored).
ZUR_EXPORT std::filesystem::path absoluteFolderFromEnvironment(const char* name);

}  // namespace zur
