#pragma once

#include <cstddef>
#include <string>

namespace vostral {

// A file that appears under its name only when it is complete: everything is written to a hidden
// temporary file beside the target, which `commit` renames over it. Destroyed without a commit (an
// error, an exception) or interrupted by SIGINT, SIGTERM, SIGHUP or SIGQUIT, the temporary file is
// removed and the target is left as it was.
//
// A target that is not a regular file cannot be replaced that way: `-` (standard output), a descriptor
// named by path (/dev/stdout, /dev/fd/N), a FIFO or a character device is opened and written directly as
// a stream, and stays what it was. Sockets and block
// devices are refused.
class AtomicOutput {
  public:
    // Creates the temporary file (or opens the stream) now, so an unwritable path fails before any work
    // is done.
    explicit AtomicOutput(std::string path);
    // As above, and the finished file gets `mode`'s permissions (replacing a file in place keeps its own).
    AtomicOutput(std::string path, unsigned mode);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Makes `folder` and its parents where missing; throws UserError.
    static void makeFolder(const std::string& folder);

    // Whether `path` names a stream target (see above); what it names is not opened.
    static bool namesStream(const std::string& path);

    const std::string& path() const { return path_; }
    // Written directly, with no seeking back: the format must be one that can be streamed.
    bool streamed() const { return streamed_; }
    // Open for writing until `commit`.
    int descriptor() const { return fd_; }
    void write(const void* bytes, size_t size);
    void commit();
    // Throws the sentence for a failed write with `error` (an errno value) on this output.
    [[noreturn]] void fail(int error) const;

  private:
    void openStream();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int listed_ = -1;  // the slot in TemporaryFiles
    bool committed_ = false;
    bool streamed_ = false;
};

}  // namespace vostral
