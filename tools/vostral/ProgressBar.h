#pragma once

#include <cstdio>
#include <string>

namespace vostral {

// A one-line bar on stderr, redrawn in place; silent unless `enabled`. Clears itself when done.
class ProgressBar {
  public:
    ProgressBar(bool enabled, std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(double fraction);

    // Whether a bar is worth showing: stderr is a terminal and the job is long enough to wait for.
    static bool wanted(double audioSeconds);

  private:
    bool enabled_;
    std::string label_;
    int shown_ = -1;
};

}  // namespace vostral
