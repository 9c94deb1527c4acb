/*
 * Fills a temporary file in the target's folder and renames it over the target at the end. The
 * constructor sorts the path: streams are opened as they stand, folders, sockets and block devices
 * are refused, and other targets get a mkstemp file. Callers then send bytes through write() or
 * the bare descriptor and call commit() once, last; the destructor unlinks a temporary file that
 * was not committed.
 */
#include "audio/AtomicOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "UserError.h"
#include "audio/TemporaryFiles.h"

namespace vostral {

namespace {

// The temporary file goes in this folder because rename works only within one file system.
// "out/a.wav" gives "out", "/a.wav" gives "/", "a.wav" gives ".".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp makes the file private; the finished file gets the permissions any new file would get.
mode_t newFileMode() {
    // umask can be read only by setting it, so the old value is put straight back. A mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool isStandardOutput(const std::string& path) {
    return path == "-";
}

// An open descriptor by name (/dev/stdout, /dev/fd/3): whatever it leads to is written in place, since a
// rename would replace the name itself, a link in /dev.
bool namesDescriptor(const std::string& path) {
    return path == "/dev/stdout" || path == "/dev/stderr" || path.rfind("/dev/fd/", 0) == 0 ||
           path.rfind("/proc/self/fd/", 0) == 0;
}

}  // namespace

bool AtomicOutput::namesStream(const std::string& path) {
    struct stat info;
    if (isStandardOutput(path) || namesDescriptor(path)) return true;
    // stat follows links, so a link to a FIFO is a stream too. A path that does not exist yet is
    // not.
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

AtomicOutput::AtomicOutput(std::string path) : AtomicOutput(std::move(path), newFileMode()) {}

AtomicOutput::AtomicOutput(std::string path, unsigned mode) : path_(std::move(path)) {
    struct stat info;
    if (path_.empty() || path_.back() == '/') fail(EISDIR);
    if (namesStream(path_)) {
        openStream();
        return;
    }
    if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail(EISDIR);
    if (::stat(path_.c_str(), &info) == 0 && (S_ISSOCK(info.st_mode) || S_ISBLK(info.st_mode)))
        throw UserError("Cannot write " + path_ + ": it is a " +
                        (S_ISSOCK(info.st_mode) ? "socket" : "block device") +
                        "; OUT may be a file, a FIFO, a character device or - for standard output.");
    // For out/a.wav this is out/.a.wav.XXXXXX; mkstemp replaces the X's in place, so it needs a
    // writable, null-terminated copy.
    std::string pattern = directoryOf(path_) + "/." + fileNameOf(path_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        // Creating and listing share one hold, so no signal can fall between them and leave a file
        // the list does not know.
        const TemporaryFiles::SignalsHeld held;
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) fail(errno);
        listed_ = TemporaryFiles::add(name.data());
    }
    temporary_ = name.data();
    ::fchmod(fd_, static_cast<mode_t>(mode));
}

void AtomicOutput::openStream() {
    streamed_ = true;
    if (isStandardOutput(path_)) {
        if (::isatty(STDOUT_FILENO))
            throw UserError(
                "Standard output is a terminal; send the audio to a pipe or a file instead "
                "(vostral render IN - > out.wav).");
        // A duplicate, so that closing fd_ does not close the process's own standard output.
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        // A FIFO's open waits here for its reader, before any work is done.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd_ < 0) fail(errno);
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) ::close(fd_);
    // Unlinked before it leaves the list, so a signal in between still finds it there.
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    TemporaryFiles::remove(listed_);
}

void AtomicOutput::fail(int error) const {
    const std::string name = isStandardOutput(path_) ? "standard output" : path_;
    // What `ulimit -f` sets: the process ignores SIGXFSZ, so the write fails with EFBIG instead.
    const std::string reason = error == EFBIG ? "file size limit reached" : std::strerror(error);
    throw UserError("Cannot write " + name + ": " + reason + ".");
}

void AtomicOutput::makeFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder))
        throw UserError("Cannot make the folder " + folder + ": " +
                        (error ? error.message() : std::string("a file is in the way")) + ".");
}

void AtomicOutput::write(const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    // write may take only part: if it accepts 100 of 300 bytes, the loop goes on with the other
    // 200. A return of 0 becomes EIO, as retrying could loop forever.
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void AtomicOutput::commit() {
    const int fd = fd_;
    // Cleared first, so that the destructor does not close the same number again when a failed
    // close throws.
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (streamed_) {
        committed_ = true;
        return;
    }
    // If this fails, committed_ is still false and the destructor removes the temporary file.
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
    committed_ = true;
    TemporaryFiles::remove(listed_);
    listed_ = -1;
}

}  // namespace vostral
