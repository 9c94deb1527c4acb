#pragma once

#include <chrono>

namespace vostral {

// Waits, up to `limit`, until the process runs no thread but the calling one; true when it got there.
// The libraries the editor draws with finish some work on short-lived threads of their own (Pango
// matches fonts on one per new font request): the display commands let them end before the process
// tears down what they use.
bool waitForOtherThreads(std::chrono::milliseconds limit);

// Calls waitForOtherThreads when it goes, however the command that holds it ends.
class OtherThreadsSettle {
  public:
    OtherThreadsSettle() = default;
    ~OtherThreadsSettle();
    OtherThreadsSettle(const OtherThreadsSettle&) = delete;
    OtherThreadsSettle& operator=(const OtherThreadsSettle&) = delete;
};

}  // namespace vostral
