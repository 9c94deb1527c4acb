/*
 * Turns a path into one descriptor that can seek. The constructor duplicates standard input or
 * opens the path, keeps that descriptor if it is a regular file at offset zero, and otherwise
 * drains it into an unlinked temporary file and keeps the copy. Whichever descriptor ends up in
 * `fd_` is closed by the destructor unless `release` handed it out first.
 */
#include "audio/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UserError.h"
#include "audio/TemporaryFiles.h"

namespace vostral {

namespace {

constexpr size_t kCopyBytes = 1 << 16;

[[noreturn]] void cannotRead(const std::string& path, int error) {
    throw UserError("Cannot read " + path + ": " + std::strerror(error) + ".");
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file with no name, so nothing is left behind whichever way the process ends.
int unnamedFile() {
    const std::string folder = temporaryFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean unnamed files are not supported here; a kernel that does not know the flag
    // sees a folder opened for writing and reports EISDIR. Other errors would stop a named file
    // too, so they go back to the caller.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // File systems without unnamed files: a named one, unlinked at once with the signals held.
    std::string pattern = folder + "/.vostral-input.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const TemporaryFiles::SignalsHeld held;
    fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.data());
    return fd;
}

bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may take only part of the buffer: if 40000 of 65536 bytes went out, the next
        // round sends the remaining 25536.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Read in place only when the descriptor can seek and starts at the beginning of the file.
bool readableInPlace(int fd) {
    struct stat info;
    // On a pipe lseek fails with -1. A regular file already read up to byte 100 is refused as
    // well, and spooling then copies it from byte 100 on.
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0;
}

}  // namespace

InputFile::InputFile(const std::string& path) {
    int fd = -1;
    if (isStandardInput(path)) {
        // A duplicate, so closing `fd_` later leaves the process's own standard input open.
        fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) cannotRead(path, errno);
        // Opening a directory read-only succeeds, so it has to be caught before the open.
        if (S_ISDIR(info.st_mode)) throw UserError("Cannot read " + path + ": it is a directory.");
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) cannotRead(path, errno);
    if (readableInPlace(fd)) {
        fd_ = fd;
        return;
    }
    const int copy = spool(fd, path);
    ::close(fd);
    fd_ = copy;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

int InputFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int InputFile::spool(int stream, const std::string& path) {
    const int copy = unnamedFile();
    if (copy < 0)
        throw UserError("Cannot read " + path + ": no temporary file for the stream in " + temporaryFolder() +
                        " (" + std::strerror(errno) + ").");
    std::vector<char> buffer(kCopyBytes);
    for (;;) {
        const ssize_t n = ::read(stream, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? errno : 0;
        if (n < 0 || !writeAll(copy, buffer.data(), static_cast<size_t>(n))) {
            // Taken before close, which may overwrite errno.
            const int failed = n < 0 ? error : errno;
            ::close(copy);
            if (n < 0) cannotRead(path, failed);
            throw UserError("Cannot read " + path + ": the temporary copy of the stream in " +
                            temporaryFolder() + " failed (" + std::strerror(failed) + ").");
        }
    }
    ::lseek(copy, 0, SEEK_SET);
    return copy;
}

}  // namespace vostral
