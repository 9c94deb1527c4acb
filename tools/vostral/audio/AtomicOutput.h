#pragma once

#include <cstddef>
#include <string>

namespace vostral {

// A file that appears under its name only when it is complete: everything is written to a hidden
// temporary file beside the target, which `commit` renames over it. Destroyed without a commit (an
// error, an exception) or interrupted by SIGINT or SIGTERM, the temporary file is removed and the
// target is left as it was.
class AtomicOutput {
  public:
    // Creates the temporary file now, so an unwritable path fails before any work is done.
    explicit AtomicOutput(std::string path);
    // As above, and the finished file gets `mode`'s permissions (replacing a file in place keeps its own).
    AtomicOutput(std::string path, unsigned mode);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Makes `folder` and its parents where missing; throws UserError.
    static void makeFolder(const std::string& folder);

    const std::string& path() const { return path_; }
    // Open for writing until `commit`.
    int descriptor() const { return fd_; }
    void write(const void* bytes, size_t size);
    void commit();

  private:
    [[noreturn]] void fail(int error) const;

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int listed_ = -1;  // the slot in TemporaryFiles
    bool committed_ = false;
};

}  // namespace vostral
