/*
 * Looks files up with stat, so two paths are compared by what they lead to and not by their text.
 */
#include "audio/FileIdentity.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace vostral {

std::optional<FileIdentity> FileIdentity::of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileIdentity id;
    id.device_ = st.st_dev;
    id.inode_ = st.st_ino;
    // Keeps the permission, set-id and sticky bits without the file type; equality ignores them.
    id.mode_ = st.st_mode & 07777;
    return id;
}

bool FileIdentity::wouldReplace(const std::string& output, const std::string& input) {
    const std::optional<FileIdentity> in = of(input), out = of(output);
    return in && out && *in == *out;
}

std::string FileIdentity::replacementTarget(const std::string& path) {
    struct stat st;
    // Only a link is resolved, and one whose target cannot be resolved gives back `path`
    // unchanged.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace vostral
