#pragma once

#include <cstddef>
#include <string>

namespace vostral {

// A file that appears under its name only when it is complete: everything is written to a hidden
// temporary file beside the target, which `commit` renames over it. Destroyed without a commit (an
// error, an exception), the temporary file is removed and the target is left as it was.
class AtomicOutput {
  public:
    // Creates the temporary file now, so an unwritable path fails before any work is done.
    explicit AtomicOutput(std::string path);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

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
    bool committed_ = false;
};

}  // namespace vostral
