/*
 * Replaces a file by writing a temporary one and renaming it over the target, and reads folder
 * paths from the environment.
 */
#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zur {

namespace {

// A write may take only part of the data, so the loop advances by what was accepted and retries
// after a signal.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool replaceFile(const std::filesystem::path& file, const std::string& bytes, unsigned mode) {
    // Staying in the target's folder keeps the rename on one filesystem, where it is atomic.
    std::string temp = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const bool written =
        writeAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, mode_t(mode)) == 0 && ::fsync(fd) == 0;
    // Saved now because close and unlink can overwrite errno.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp.c_str(), file.c_str()) == 0) return true;
    const int error = written ? errno : writeError;
    ::unlink(temp.c_str());
    errno = error;
    return false;
}

// An unset, empty or relative value gives an empty path.
std::filesystem::path absoluteFolderFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path folder(value);
    return folder.is_absolute() ? folder : std::filesystem::path();
}

}  // namespace zur
