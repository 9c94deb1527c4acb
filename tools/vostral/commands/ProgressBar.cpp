/*
 * Draws a progress line on stderr by returning to the first column and overwriting it. percent_
 * holds the latest progress and shown_ the percentage on screen, -1 while no bar is there, so
 * clearing twice writes nothing the second time.
 */
#include "commands/ProgressBar.h"

#include <unistd.h>

#include <algorithm>

namespace vostral {

namespace {
constexpr int kWidth = 40;
constexpr double kWorthShowingSeconds = 5.0;
}  // namespace

ProgressBar::ProgressBar(bool enabled, std::string label) : enabled_(enabled), label_(std::move(label)) {}

ProgressBar::~ProgressBar() {
    clear();
}

bool ProgressBar::onTerminal() {
    return ::isatty(STDERR_FILENO);
}

bool ProgressBar::wanted(double audioSeconds) {
    return audioSeconds > kWorthShowingSeconds && onTerminal();
}

void ProgressBar::update(double fraction) {
    if (!enabled_) return;
    // Whole percents limit the redraws: 0.421 and 0.429 both give 42, so the second writes
    // nothing.
    percent_ = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    if (percent_ != shown_) draw();
}

void ProgressBar::setNote(std::string note) {
    if (note == note_) return;
    note_ = std::move(note);
    if (enabled_) draw();
}

void ProgressBar::printAbove(std::FILE* stream, const std::string& line) {
    clear();
    std::fprintf(stream, "%s\n", line.c_str());
    // Flushed before the bar returns; a line still buffered could otherwise land on top of it.
    std::fflush(stream);
    if (enabled_) draw();
}

void ProgressBar::draw() {
    shown_ = percent_;
    // 42 percent gives 42 * 40 / 100 = 16 marks and 24 dots.
    const int filled = percent_ * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%%s%s\033[K", label_.c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent_,
                 note_.empty() ? "" : "  ", note_.c_str());
    std::fflush(stderr);
}

void ProgressBar::clear() {
    if (!enabled_ || shown_ < 0) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = -1;
}

}  // namespace vostral
