/*
 * Draws a labelled bar on stderr by returning to the start of the line and printing over it. The
 * destructor erases the line, but only if something was drawn.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>

namespace vostral {

namespace {
constexpr int kWidth = 40;
constexpr double kWorthShowingSeconds = 5.0;
}  // namespace

ProgressBar::ProgressBar(bool enabled, std::string label) : enabled_(enabled), label_(std::move(label)) {}

ProgressBar::~ProgressBar() {
    if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r\033[K");
}

bool ProgressBar::wanted(double audioSeconds) {
    return audioSeconds > kWorthShowingSeconds && ::isatty(STDERR_FILENO);
}

void ProgressBar::update(double fraction) {
    if (!enabled_) return;
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    // Callers may update after every block; drawing happens only when the whole percentage
    // changes.
    if (percent == shown_) return;
    shown_ = percent;
    // Integer division rounds down: 33% fills 13 of 40 cells.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent);
    std::fflush(stderr);
}

}  // namespace vostral
