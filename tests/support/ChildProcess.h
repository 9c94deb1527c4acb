#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// A program started by a test with the test's own environment; its standard output is captured.
class ChildProcess {
  public:
    // args[0] is the program's path.
    explicit ChildProcess(const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads the output to its end and reaps the child: its exit code, or 128 + signal number, or -1 when it
    // could not be started.
    int wait();
    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

}  // namespace testing_support
