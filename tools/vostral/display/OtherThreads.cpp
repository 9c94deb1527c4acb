/*
 * Polls the kernel's list of this process's threads every 2 ms until one is left or the limit
 * passes. The destructor runs the same wait with a 500 ms limit and ignores its result.
 */
#include "display/OtherThreads.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace vostral {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(2);
constexpr auto kSettleLimit = std::chrono::milliseconds(500);

// Threads of this process, as the kernel lists them; 1 when it cannot tell.
size_t threadCount() {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    // A listing that fails counts as one thread, so the wait ends at once instead of running to
    // its limit.
    return error || count == 0 ? 1 : count;
}

}  // namespace

bool waitForOtherThreads(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (threadCount() > 1) {
        // The count comes before the deadline, so a limit of zero still checks once.
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

OtherThreadsSettle::~OtherThreadsSettle() {
    waitForOtherThreads(kSettleLimit);
}

}  // namespace vostral
