#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

// A private Xvfb on a free display number, made this process's DISPLAY for its lifetime. `ready()` is
// false, with `why()` saying so, when Xvfb is missing or does not start.
class DisplayServer {
  public:
    explicit DisplayServer(int width = 2400, int height = 1400);
    ~DisplayServer();
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    bool ready() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

// True when `program` is on PATH.
bool onPath(const std::string& program);

}  // namespace testing_support
