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
    // Text shown after the percentage from the next update on ("3 of 8 done").
    void setNote(std::string note);
    // Prints a line to `stream` without tearing the bar: the bar is cleared first and drawn again after.
    void printAbove(std::FILE* stream, const std::string& line);

    // Whether a bar is worth showing: stderr is a terminal and the job is long enough to wait for.
    static bool wanted(double audioSeconds);
    static bool onTerminal();

  private:
    bool enabled_;
    void draw();
    void clear();

    std::string label_;
    std::string note_;
    int percent_ = 0;
    int shown_ = -1;
};

}  // namespace vostral
