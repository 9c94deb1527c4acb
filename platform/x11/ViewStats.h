#pragma once

#include <cstdint>

namespace zur::x11 {

// What tests read of an editor window: how often the panel was drawn and polled, and whether the poll
// timer is running.
struct ViewStats {
    uint64_t draws = 0;
    uint64_t polls = 0;
    bool timerRunning = false;
    uint64_t timerStarts = 0;  // times the poll timer was started (each map of the window)
    double backingScale = 0;   // pixels per view unit in use
};

}  // namespace zur::x11
