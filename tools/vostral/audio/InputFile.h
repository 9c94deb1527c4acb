#pragma once

#include <string>

namespace vostral {

// An input opened once and read from a descriptor that can seek, whatever the path names. A regular file
// is read in place. Standard input (`-`), a pipe, a FIFO or a device is read to its end into an unnamed
// temporary file first: the audio libraries seek back to the header and to the end, which a stream
// cannot do, and opening the path a second time would take bytes out of the stream instead.
class InputFile {
  public:
    // Throws UserError when the path is missing, a folder, or cannot be read to its end.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The name standard input is given on the command line.
    static bool isStandardInput(const std::string& path) { return path == "-"; }

    // Positioned at the start; the caller takes it over with `release` or leaves it to be closed here.
    int descriptor() const { return fd_; }
    int release();

  private:
    static int spool(int stream, const std::string& path);

    int fd_ = -1;
};

}  // namespace vostral
